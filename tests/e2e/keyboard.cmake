# The keyboard as the game reads it: a kitty-protocol terminal's press,
# repeat and release, control keys, focus, suspend and resume, and terminals
# that answer no query.
maze_add_e2e_test(keyboard_e2e_test ${CMAKE_CURRENT_LIST_DIR}/keyboard_e2e_test.cpp)
