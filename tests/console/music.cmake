# The background music: the composed tune, playback on SDL's disk device,
# silence on failure, signals and exit.
add_executable(music_test ${CMAKE_CURRENT_LIST_DIR}/music_test.cpp)
target_link_libraries(music_test PRIVATE maze_console maze_music_path GTest::gtest_main)
target_compile_definitions(music_test PRIVATE MAZE_TEST_MUSIC_FILE="${MAZE_MUSIC_FILE}")
add_dependencies(music_test maze_music_file)
gtest_discover_tests(music_test)
