# The site that serves the web edition (tools/build-web): the page and its
# script, the game compiled to WebAssembly, xterm.js, the page's font (a
# subset of the installed NanumGothicCoding, with its licence), its icon
# and manifest, and the service worker that keeps it all for offline play,
# all in site/ of the build tree so that nothing is fetched from elsewhere.
set(MAZE_XTERM_DIR "" CACHE PATH "The @xterm/xterm package (holding lib/xterm.js)")
if(NOT EXISTS "${MAZE_XTERM_DIR}/lib/xterm.js")
  message(FATAL_ERROR "MAZE_XTERM_DIR must name the @xterm/xterm package (tools/build-web)")
endif()
set(MAZE_FONT_FILE /usr/share/fonts/truetype/nanum/NanumGothicCoding.ttf CACHE FILEPATH
    "The font the page's font is cut from (fonts-nanum-coding)")
set(MAZE_FONT_COPYRIGHT /usr/share/doc/fonts-nanum-coding/copyright CACHE FILEPATH
    "Its copyright and licence")
# Debian's python, which has Debian's fonttools.
find_program(MAZE_FONT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(MAZE_WOFF2_COMPRESS woff2_compress REQUIRED)

set(MAZE_SITE_DIR ${CMAKE_BINARY_DIR}/site)
set(MAZE_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(MAZE_PAGE_FILES ${MAZE_WEB_DIR}/index.html ${MAZE_WEB_DIR}/page.js ${MAZE_WEB_DIR}/page.css
                    ${MAZE_WEB_DIR}/manifest.webmanifest ${MAZE_WEB_DIR}/icon.svg)

# The font holds what the game and the page show: the characters of their
# sources, and apart, for names, every other Hangul syllable.
file(GLOB_RECURSE MAZE_TEXT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp
     ${CMAKE_SOURCE_DIR}/src/*.h)
set(MAZE_FONT_BASE ${CMAKE_BINARY_DIR}/font/maze-font)
set(MAZE_FONT_OUTPUTS ${MAZE_FONT_BASE}.woff2 ${MAZE_FONT_BASE}-hangul.woff2
                      ${CMAKE_BINARY_DIR}/font/maze-font-LICENSE.txt)
add_custom_command(
  OUTPUT ${MAZE_FONT_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/font
  COMMAND ${MAZE_FONT_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/web-font.py ${MAZE_FONT_FILE}
          ${MAZE_FONT_COPYRIGHT} ${MAZE_FONT_BASE} ${CMAKE_BINARY_DIR}/font/maze-font-LICENSE.txt
          ${MAZE_TEXT_SOURCES} ${MAZE_WEB_DIR}/index.html ${MAZE_WEB_DIR}/page.js
  COMMAND ${MAZE_WOFF2_COMPRESS} ${MAZE_FONT_BASE}.ttf
  COMMAND ${MAZE_WOFF2_COMPRESS} ${MAZE_FONT_BASE}-hangul.ttf
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/web-font.py ${MAZE_TEXT_SOURCES} ${MAZE_WEB_DIR}/index.html
          ${MAZE_WEB_DIR}/page.js
  COMMENT "Cutting the page's font from ${MAZE_FONT_FILE}")

# The icons the manifest names, drawn by our own script.
set(MAZE_ICONS ${CMAKE_BINARY_DIR}/font/icon-192.png ${CMAKE_BINARY_DIR}/font/icon-512.png)
add_custom_command(
  OUTPUT ${MAZE_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/font
  COMMAND ${MAZE_FONT_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/web-icon.py ${MAZE_ICONS}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/web-icon.py
  COMMENT "Drawing the page's icons")

set(MAZE_SITE_FILES
    ${MAZE_PAGE_FILES} $<TARGET_FILE:maze> ${CMAKE_BINARY_DIR}/maze.wasm
    ${MAZE_XTERM_DIR}/lib/xterm.js ${MAZE_XTERM_DIR}/css/xterm.css ${MAZE_FONT_OUTPUTS}
    ${MAZE_ICONS})
# Laid out afresh each time, so that it holds nothing an older build left.
# The service worker names the site's files and a version made of their
# contents, so that a new build replaces what a browser keeps.
add_custom_target(
  maze_site ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${MAZE_SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MAZE_SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${MAZE_SITE_FILES} ${MAZE_SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -DSITE=${MAZE_SITE_DIR} -DTEMPLATE=${MAZE_WEB_DIR}/sw.js -P
          ${CMAKE_SOURCE_DIR}/cmake/web-sw.cmake
  DEPENDS maze ${MAZE_PAGE_FILES} ${MAZE_FONT_OUTPUTS} ${MAZE_ICONS} ${MAZE_WEB_DIR}/sw.js
          ${CMAKE_SOURCE_DIR}/cmake/web-sw.cmake
  COMMENT "Laying out the site in ${MAZE_SITE_DIR}")
