# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (GCC, POSIX threads).
# Used by tools/setup.sh for GLFW, raylib and GoogleTest, and by the game's Windows build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORRINDEL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORRINDEL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORRINDEL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VORRINDEL_MINGW}-windres)

# Libraries and headers only from the MinGW tree and the prefixes given on the command line
# (appended, so that -DCMAKE_FIND_ROOT_PATH=... is kept); programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VORRINDEL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
