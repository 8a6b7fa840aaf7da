# The export macro's Windows form: the plug-in header compiled by the mingw-w64 compiler marks the
# library entries for export (an -export directive in the object), and nothing else.
file(WRITE ${WORK_DIR}/windows_export_probe.cpp
  "#include \"plugin/zamber_ivy.h\"\nextern \"C\" const MCHAR* LibDescription() { return nullptr; }\nint notExported() { return 0; }\n")
execute_process(COMMAND ${MINGW_CXX} -std=c++17 -c -I${BINARY_DIR}/layers/host -I${BINARY_DIR}/layers/plugin
                        -I${SOURCE_DIR}/host ${WORK_DIR}/windows_export_probe.cpp -o ${WORK_DIR}/windows_export_probe.o
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the plug-in header does not compile for Windows:\n${err}")
endif()
execute_process(COMMAND ${MINGW_OBJDUMP} -s -j .drectve ${WORK_DIR}/windows_export_probe.o OUTPUT_VARIABLE dump)
string(REGEX REPLACE "[^\n]*  " "" text "${dump}")
string(REPLACE "\n" "" text "${text}")
if(NOT text MATCHES "-export:\"LibDes")
  message(FATAL_ERROR "LibDescription is not exported:\n${dump}")
endif()
if(text MATCHES "notExp")
  message(FATAL_ERROR "an unmarked function is exported:\n${dump}")
endif()
