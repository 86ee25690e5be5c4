# End-to-end tests of the score file and the score board after a game.
maze_add_e2e_test(scores_e2e_test ${CMAKE_CURRENT_LIST_DIR}/scores_e2e_test.cpp)
