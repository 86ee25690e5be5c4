# Cross build of the game for 64-bit Windows with Debian's mingw-w64 (the
# posix thread model, which libstdc++'s threads need). Programs built here
# run under wine, so tests and build-time tools can run on this machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MAZE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MAZE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MAZE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MAZE_MINGW_PREFIX}-windres)

# Headers and libraries of the target only; build-time programs are ours.
set(CMAKE_FIND_ROOT_PATH /usr/${MAZE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in: the game needs only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables and build-time tools run through wine, in a prefix that
# the caller has prepared (tools/build-windows); without one wine would make
# its own in the home folder on the first run. Wine here has no preloader to
# reserve its fixed addresses before the kernel lays out the process, and the
# kernel puts the heap at random anywhere in the gigabyte above wine64's
# image: in one wine process in a few thousand it covers the shared user
# data's address (0x7ffe0000), and the process dies at once ("failed to map
# the shared user data: c0000018"). setarch -R keeps the heap right after
# the image.
find_program(MAZE_WINE NAMES wine64 wine REQUIRED)
find_program(MAZE_SETARCH setarch REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MAZE_SETARCH} ${CMAKE_HOST_SYSTEM_PROCESSOR} -R ${MAZE_WINE})
