# Unit tests of the Windows console layer's pure parts (text conversion, key
# records) and of finding the tune, run under wine.
add_executable(console_windows_test ${CMAKE_CURRENT_LIST_DIR}/windows_text_test.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/windows_keys_test.cpp
                                    ${MAZE_SOURCE_DIR}/console/music_windows.cpp)
target_link_libraries(console_windows_test PRIVATE maze_console_core test_console winmm
                                                   GTest::gtest_main)
gtest_discover_tests(console_windows_test)
