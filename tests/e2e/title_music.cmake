# The title screen, the two key waits and the start of the music, Ctrl+C at
# each stage, and silence when there is no sound.
maze_add_e2e_test(title_music_e2e_test ${CMAKE_CURRENT_LIST_DIR}/title_music_e2e_test.cpp)
