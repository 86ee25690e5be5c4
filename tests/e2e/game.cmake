# What a player sees of the game in a terminal: the board, moves, restart,
# the win, the ways out.
maze_add_e2e_test(game_e2e_test ${CMAKE_CURRENT_LIST_DIR}/game_e2e_test.cpp)
