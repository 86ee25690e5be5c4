# The Windows build's benchmark: what a frame costs the console layer. It
# needs a console, so tools/bench runs it under wine in a terminal.
add_executable(console_windows_bench ${CMAKE_CURRENT_LIST_DIR}/console_windows_bench.cpp)
set_target_properties(console_windows_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(console_windows_bench PRIVATE maze_game maze_console_unpaced)
