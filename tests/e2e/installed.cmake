# The installed game away from the build tree: a moved install, and the
# Debian package unpacked. The package's test needs the package, so the
# test command runs it after tools/package (MAZE_DEB names the package);
# CTest runs the rest.
add_executable(installed_e2e_test ${CMAKE_CURRENT_LIST_DIR}/installed_e2e_test.cpp)
target_link_libraries(installed_e2e_test PRIVATE e2e_harness GTest::gtest_main)
target_compile_definitions(installed_e2e_test PRIVATE MAZE_CMAKE_COMMAND="${CMAKE_COMMAND}"
                                                      MAZE_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(installed_e2e_test maze maze_installed maze_music_file maze_docs)
gtest_discover_tests(installed_e2e_test TEST_FILTER "-DebianPackage.*"
                     PROPERTIES TIMEOUT 120 DISCOVERY_TIMEOUT 30)
