# The Windows console (the platform layer behind console.h), the title screen
# and winmm's music. The key state and the text conversions are pure and form
# maze_console_core, which the unit tests link without a console.
add_library(maze_console_core STATIC ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/text_format.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/wide_chars.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/windows_keys.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/windows_text.cpp)
target_include_directories(maze_console_core PUBLIC ${MAZE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})

add_library(maze_console STATIC ${CMAKE_CURRENT_LIST_DIR}/console_windows.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/title.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/music_windows.cpp)
target_include_directories(maze_console PUBLIC ${MAZE_SOURCE_DIR})
target_compile_definitions(maze_console PRIVATE MAZE_FRAME_MS=${MAZE_FRAME_MS})
target_link_libraries(maze_console PUBLIC maze_console_core winmm)

# The tune, composed at build time by our own program (run through the
# emulator) and shipped beside maze.exe, where the game looks for it.
set(MAZE_MUSIC_FILE ${CMAKE_BINARY_DIR}/maze.wav CACHE INTERNAL "The composed tune")
add_executable(maze_compose_tune ${CMAKE_CURRENT_LIST_DIR}/compose_tune.cpp)
target_include_directories(maze_compose_tune PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_custom_command(
  OUTPUT ${MAZE_MUSIC_FILE}
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:maze_compose_tune> maze.wav
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS maze_compose_tune
  COMMENT "Composing maze.wav")
add_custom_target(maze_music_file ALL DEPENDS ${MAZE_MUSIC_FILE})
add_dependencies(maze_console maze_music_file)

# The same layer without the frame wait, for the benchmark of what a frame
# costs.
add_library(maze_console_unpaced STATIC ${CMAKE_CURRENT_LIST_DIR}/console_windows.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/title.cpp)
target_include_directories(maze_console_unpaced PUBLIC ${MAZE_SOURCE_DIR})
target_compile_definitions(maze_console_unpaced PRIVATE MAZE_FRAME_MS=0)
target_link_libraries(maze_console_unpaced PUBLIC maze_console_core winmm)
