# The end-to-end harness: the real maze binary in a pseudo-terminal whose
# screen is libvterm. maze_add_e2e_test(NAME source...) builds one gtest
# program on top of it and registers its tests.
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)

add_library(e2e_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/harness.cpp)
target_include_directories(e2e_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${MAZE_SOURCE_DIR}
                                                 ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(e2e_harness PRIVATE MAZE_BINARY_PATH="$<TARGET_FILE:maze>")
target_link_libraries(e2e_harness PUBLIC PkgConfig::VTERM util)

function(maze_add_e2e_test NAME)
  add_executable(${NAME} ${ARGN})
  target_link_libraries(${NAME} PRIVATE e2e_harness GTest::gtest_main)
  add_dependencies(${NAME} maze)
  gtest_discover_tests(${NAME} PROPERTIES TIMEOUT 120 DISCOVERY_TIMEOUT 30)
endfunction()

maze_add_e2e_test(harness_test ${CMAKE_CURRENT_LIST_DIR}/harness_test.cpp)
