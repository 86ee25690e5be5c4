# Time from the key that starts the music to the maze on screen, with slow
# and absent audio systems. Runs the real game through the end-to-end harness.
if(TARGET e2e_harness)
  add_executable(music_bench ${CMAKE_CURRENT_LIST_DIR}/music_bench.cpp)
  target_link_libraries(music_bench PRIVATE e2e_harness)
  add_dependencies(music_bench maze)
endif()
