# The score board over a large score file, through the real console.
add_executable(board_bench ${CMAKE_CURRENT_SOURCE_DIR}/board_bench.cpp)
target_link_libraries(board_bench PRIVATE maze_scores maze_console)
