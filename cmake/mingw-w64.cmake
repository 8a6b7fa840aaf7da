# Cross-builds the Windows x64 form with Debian's mingw-w64 (posix threads: std::thread and
# libgomp need them). Tests run under Wine through the emulator below.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TENDRILLA_MINGW x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${TENDRILLA_MINGW}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TENDRILLA_MINGW}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TENDRILLA_MINGW}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${TENDRILLA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine (scripts/wine_run.sh keeps the prefix inside the build tree).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine_run.sh)
