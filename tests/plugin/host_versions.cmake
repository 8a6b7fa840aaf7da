# Builds the plug-in module for every host version and checks the version word each reports.
# The version the main build targets is checked on its own module; the others get build trees of
# their own under BINARY_DIR/host-versions/<year>, where only the module is built.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DMAIN_VERSION=2021 -DPROBE=.../plugin_probe [-DJOBS=4] -P host_versions.cmake
foreach(var SOURCE_DIR BINARY_DIR MAIN_VERSION PROBE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "host_versions.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED JOBS)
  set(JOBS 4)
endif()

set(word_2018 0x4E203200)
set(word_2020 0x55F03700)
set(word_2021 0x59D83900)

set(failures "")
foreach(year 2018 2020 2021)
  if(year STREQUAL MAIN_VERSION)
    set(module ${BINARY_DIR}/plugins/zamber_Ivy.gup)
  else()
    set(dir ${BINARY_DIR}/host-versions/${year})
    execute_process(
      COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -DCMAKE_BUILD_TYPE=Release -DTENDRILLA_HOST_VERSION=${year}
              -DTENDRILLA_APP=OFF -DTENDRILLA_BENCH=OFF
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      list(APPEND failures "${year}: configure failed:\n${out}")
      continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target zamber_Ivy --parallel ${JOBS}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      list(APPEND failures "${year}: build failed:\n${out}")
      continue()
    endif()
    set(module ${dir}/plugins/zamber_Ivy.gup)
  endif()
  execute_process(COMMAND ${PROBE} ${module} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCH "version (0x[0-9A-F]+)" found "${out}")
  set(word "${CMAKE_MATCH_1}")
  if(NOT rc EQUAL 0 OR NOT word STREQUAL word_${year})
    list(APPEND failures "${year}: expected LibVersion ${word_${year}}, the module at ${module} reported '${word}' (probe exit ${rc})\n${out}${err}")
  elseif(NOT out MATCHES "ZB_Ivy after load: present")
    list(APPEND failures "${year}: ZB_Ivy is not registered after loading ${module}\n${out}")
  else()
    message(STATUS "${year}: LibVersion ${word}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
