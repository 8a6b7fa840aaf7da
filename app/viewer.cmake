# The viewer: an HTTP server (cpp-httplib, Debian's shared build) and its page, with three.js
# copied from node_modules at build time into share/tendrilla/viewer beside bin/, the place the
# command looks in, in the build tree as in an installation.
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(tendrilla_app PUBLIC nlohmann_json::nlohmann_json PRIVATE PkgConfig::HTTPLIB)

add_custom_target(viewer_page ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DDEST=${CMAKE_BINARY_DIR}/share/tendrilla/viewer
          -P ${PROJECT_SOURCE_DIR}/web/copy_page.cmake
  COMMENT "Viewer page and three.js"
  VERBATIM)
add_dependencies(tendrilla viewer_page)
