# Every way out: hang-up without SIGHUP, each fatal signal, a stalled
# terminal, late kitty key reports, where the shell's prompt lands.
maze_add_e2e_test(exits_e2e_test ${CMAKE_CURRENT_LIST_DIR}/exits_e2e_test.cpp)
