# Placeholder until the music lands.
target_sources(maze_console PRIVATE ${CMAKE_CURRENT_LIST_DIR}/music.cpp)
