# maze.exe of the Windows build (tools/build-windows), played under wine in a
# pseudo-terminal. Only when that build is named: -DMAZE_WINDOWS_EXE=...
set(MAZE_WINDOWS_EXE "" CACHE FILEPATH "maze.exe to play under wine, from tools/build-windows")
if(MAZE_WINDOWS_EXE)
  find_program(MAZE_WINE_PROGRAM wine REQUIRED)
  get_filename_component(MAZE_WINDOWS_BUILD ${MAZE_WINDOWS_EXE} DIRECTORY)
  maze_add_e2e_test(windows_e2e_test ${CMAKE_CURRENT_LIST_DIR}/windows_e2e_test.cpp)
  target_compile_definitions(
    windows_e2e_test PRIVATE MAZE_WINE="${MAZE_WINE_PROGRAM}" MAZE_WINDOWS_EXE="${MAZE_WINDOWS_EXE}"
                             MAZE_WINEPREFIX="${MAZE_WINDOWS_BUILD}/wineprefix")
endif()
