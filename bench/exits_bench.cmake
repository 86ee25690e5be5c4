# Time from a hang-up (no SIGHUP) or a signal on a stalled terminal to the
# game's end. Runs the real game through the end-to-end harness.
if(TARGET e2e_harness)
  add_executable(exits_bench ${CMAKE_CURRENT_LIST_DIR}/exits_bench.cpp)
  target_link_libraries(exits_bench PRIVATE e2e_harness)
  add_dependencies(exits_bench maze)
endif()
