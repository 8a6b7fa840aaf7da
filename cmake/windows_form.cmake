# The plug-in module of the Windows form: a DLL named zamber_Ivy.gup whose entry is DllMain (the
# C run time builds the static objects first) and whose strings are a real resource. One module
# per host version, each with its own LibVersion word: the main one in plugins/, the others in
# plugins-<year>/. Only the version word differs, so only the plug-in folder is compiled again.
set(TENDRILLA_PLUGIN_RC ${CMAKE_SOURCE_DIR}/plugin/zamber_ivy.rc)
file(GLOB TENDRILLA_PLUGIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugin/*.cpp)

function(tendrilla_windows_module target year outdir)
  # The module's build note on its own: the layers it links carry the main version's word.
  add_library(${target}_info OBJECT ${CMAKE_SOURCE_DIR}/plugin/module_info.c)
  target_compile_definitions(${target}_info PRIVATE TENDRILLA_HOST_VERSION=${year})
  add_library(${target} MODULE $<TARGET_OBJECTS:${target}_info> ${TENDRILLA_PLUGIN_RC})
  if(year STREQUAL TENDRILLA_HOST_VERSION)
    target_link_libraries(${target} PRIVATE ivy_core)
  else()
    add_library(ivy_plugin_${year} STATIC ${TENDRILLA_PLUGIN_SOURCES})
    tendrilla_layer_includes(ivy_plugin_${year} plugin)
    target_link_libraries(ivy_plugin_${year} PUBLIC tendrilla_host)
    target_compile_definitions(ivy_plugin_${year} PRIVATE TENDRILLA_HOST_VERSION=${year})
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,ivy_script>"
      "$<LINK_LIBRARY:WHOLE_ARCHIVE,ivy_plugin_${year}>")
  endif()
  # The resource compiler finds the string ids as the sources do ("plugin/resource.h").
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/layers/plugin)
  target_link_libraries(${target} PRIVATE tendrilla_host OpenMP::OpenMP_CXX)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME zamber_Ivy SUFFIX ".gup"
    LIBRARY_OUTPUT_DIRECTORY ${outdir} LINKER_LANGUAGE CXX)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

tendrilla_windows_module(zamber_Ivy ${TENDRILLA_HOST_VERSION} ${CMAKE_BINARY_DIR}/plugins)
foreach(year 2018 2020 2021)
  if(NOT year STREQUAL TENDRILLA_HOST_VERSION)
    tendrilla_windows_module(zamber_Ivy_${year} ${year} ${CMAKE_BINARY_DIR}/plugins-${year})
  endif()
endforeach()

# The compiler's run-time DLLs next to the programs, so that the build tree runs as it is.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libgomp-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}")
    find_file(path_${dll} ${dll} PATHS /usr/${TENDRILLA_MINGW}/lib /usr/${TENDRILLA_MINGW}/bin NO_DEFAULT_PATH)
    set(path "${path_${dll}}")
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "the mingw-w64 run time ${dll} is missing (scripts/deps.sh test installs it)")
  endif()
  file(COPY ${path} DESTINATION ${CMAKE_BINARY_DIR}/bin)
endforeach()
