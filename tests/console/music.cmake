# The background music: the composed tune, playback on SDL's disk device,
# silence on failure, signals and exit.
add_executable(music_test ${CMAKE_CURRENT_LIST_DIR}/music_test.cpp)
target_link_libraries(music_test PRIVATE maze_console maze_music_path GTest::gtest_main)
target_compile_definitions(music_test PRIVATE MAZE_TEST_MUSIC_FILE="${MAZE_MUSIC_FILE}")
add_dependencies(music_test maze_music_file)
gtest_discover_tests(music_test)

# The install: the game in games/, the tune in share/games/maze/, where the
# installed game looks for it from its own directory, wherever the tree is.
add_test(NAME MusicInstall.TuneWhereTheInstalledGameLooks
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -DSTAGE=${CMAKE_CURRENT_BINARY_DIR}/install-stage
                 -DTUNE_FROM_GAME=../share/games/maze/maze.wav
                 -P ${CMAKE_CURRENT_LIST_DIR}/music_install_check.cmake)
