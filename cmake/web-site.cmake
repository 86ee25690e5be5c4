# The site that serves the web edition (tools/build-web): the page and its
# script, the game compiled to WebAssembly, the tune and xterm.js, all in
# site/ of the build tree so that nothing is fetched from elsewhere.
set(MAZE_XTERM_DIR "" CACHE PATH "The @xterm/xterm package (holding lib/xterm.js)")
if(NOT EXISTS "${MAZE_XTERM_DIR}/lib/xterm.js")
  message(FATAL_ERROR "MAZE_XTERM_DIR must name the @xterm/xterm package (tools/build-web)")
endif()

set(MAZE_SITE_DIR ${CMAKE_BINARY_DIR}/site)
set(MAZE_PAGE_FILES ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/page.js
                    ${CMAKE_SOURCE_DIR}/web/page.css)
add_custom_target(
  maze_site ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MAZE_SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${MAZE_PAGE_FILES} $<TARGET_FILE:maze>
          ${CMAKE_BINARY_DIR}/maze.wasm ${MAZE_MUSIC_FILE} ${MAZE_XTERM_DIR}/lib/xterm.js
          ${MAZE_XTERM_DIR}/css/xterm.css ${MAZE_SITE_DIR}
  DEPENDS maze maze_music_file ${MAZE_PAGE_FILES}
  COMMENT "Laying out the site in ${MAZE_SITE_DIR}")
