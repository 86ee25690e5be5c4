# The background music: the player in maze_console, the program that
# composes the tune, the tune itself (written at build time) and where the
# game looks for it.
find_package(Threads REQUIRED)
pkg_check_modules(MAZE_AUDIO REQUIRED IMPORTED_TARGET sdl2 SDL2_mixer alsa)

target_sources(maze_console PRIVATE ${CMAKE_CURRENT_LIST_DIR}/music.cpp)
target_link_libraries(maze_console PUBLIC PkgConfig::MAZE_AUDIO Threads::Threads)

# The tune is composed by our own program, so the sources hold no sound file.
set(MAZE_MUSIC_FILE ${CMAKE_BINARY_DIR}/maze.wav CACHE INTERNAL "The composed tune")
add_executable(maze_compose_tune ${CMAKE_CURRENT_LIST_DIR}/compose_tune.cpp)
target_include_directories(maze_compose_tune PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_custom_command(
  OUTPUT ${MAZE_MUSIC_FILE}
  COMMAND maze_compose_tune ${MAZE_MUSIC_FILE}
  DEPENDS maze_compose_tune
  COMMENT "Composing maze.wav")
add_custom_target(maze_music_file ALL DEPENDS ${MAZE_MUSIC_FILE})
install(FILES ${MAZE_MUSIC_FILE} DESTINATION ${MAZE_INSTALL_TUNEDIR})

# Each executable links one of these: the game run from the build tree plays
# MUSIC_FILE_PATH, the installed game the installed file, found from its own
# executable.
set(MUSIC_FILE_PATH ${MAZE_MUSIC_FILE} CACHE FILEPATH
    "Music file of the game built in the build tree")
add_library(maze_music_path OBJECT ${CMAKE_CURRENT_LIST_DIR}/music_path.cpp)
target_compile_definitions(maze_music_path PRIVATE MAZE_MUSIC_FILE_PATH="${MUSIC_FILE_PATH}")
add_library(maze_music_path_installed OBJECT ${CMAKE_CURRENT_LIST_DIR}/music_path_installed.cpp)
target_compile_definitions(maze_music_path_installed
                           PRIVATE MAZE_MUSIC_FROM_GAME="${MAZE_TUNE_FROM_GAME}")
add_dependencies(maze_console maze_music_file)
