# The game idling in the maze in a pseudo-terminal: CPU use, bytes per frame,
# frames per second, and the time from a key press to the heart's move.
# Built with the tests (it uses their terminal harness); run it by hand:
#   build/bench/maze_bench [--seconds N] [--presses N] [--kitty]
if(TARGET e2e_harness)
  add_executable(maze_bench ${CMAKE_CURRENT_SOURCE_DIR}/maze_bench.cpp)
  target_link_libraries(maze_bench PRIVATE e2e_harness)
  add_dependencies(maze_bench maze)
endif()
