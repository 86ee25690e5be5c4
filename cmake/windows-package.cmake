# The Windows release: maze.exe (stripped in Release), the composed tune beside it,
# README.txt and LICENSE.txt, zipped as maze-<version>-win64.zip at the top of
# the build tree by cmake/windows-zip.cmake, the same bytes from every build
# of the same sources.
set(MAZE_ZIP_NAME maze-${PROJECT_VERSION}-win64)
set(MAZE_ZIP ${CMAKE_BINARY_DIR}/${MAZE_ZIP_NAME}.zip)
add_custom_command(
  OUTPUT ${MAZE_ZIP}
  COMMAND
    ${CMAKE_COMMAND} -DNAME=${MAZE_ZIP_NAME} -DZIP=${MAZE_ZIP} -DSTAGE=${CMAKE_BINARY_DIR}/package
    -DEXE=$<TARGET_FILE:maze> -DTUNE=${MAZE_MUSIC_FILE}
    -DREADME=${CMAKE_CURRENT_LIST_DIR}/windows-README.txt -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
    -P ${CMAKE_CURRENT_LIST_DIR}/windows-zip.cmake
  DEPENDS maze ${MAZE_MUSIC_FILE} ${CMAKE_CURRENT_LIST_DIR}/windows-README.txt
          ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/windows-zip.cmake
  COMMENT "Packing ${MAZE_ZIP_NAME}.zip")
add_custom_target(maze_package ALL DEPENDS ${MAZE_ZIP})
