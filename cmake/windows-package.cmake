# The Windows release: maze.exe, the composed tune beside it, README, LICENSE,
# zipped as maze-<version>-win64.zip at the top of the build tree.
set(MAZE_ZIP_NAME maze-${PROJECT_VERSION}-win64)
set(MAZE_ZIP ${CMAKE_BINARY_DIR}/${MAZE_ZIP_NAME}.zip)
set(MAZE_ZIP_STAGE ${CMAKE_BINARY_DIR}/package/${MAZE_ZIP_NAME})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
add_custom_command(
  OUTPUT ${MAZE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${MAZE_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MAZE_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:maze> ${MAZE_MUSIC_FILE}
          ${CMAKE_CURRENT_LIST_DIR}/windows-README.txt ${MAZE_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -E rename ${MAZE_ZIP_STAGE}/windows-README.txt
          ${MAZE_ZIP_STAGE}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${MAZE_ZIP_STAGE}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E tar cf ${MAZE_ZIP} --format=zip ${MAZE_ZIP_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  DEPENDS maze ${MAZE_MUSIC_FILE} ${CMAKE_CURRENT_LIST_DIR}/windows-README.txt
          ${PROJECT_SOURCE_DIR}/LICENSE
  COMMENT "Packing ${MAZE_ZIP_NAME}.zip")
add_custom_target(maze_package ALL DEPENDS ${MAZE_ZIP})
