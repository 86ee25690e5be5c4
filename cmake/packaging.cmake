# The Debian package that tools/package makes with CPack: the game, its tune,
# the manual page and the package's documents, and the package's control
# data. `cmake --install` installs the same files.
find_program(MAZE_GZIP gzip REQUIRED)

# Debian wants manual pages and changelogs compressed with gzip -9, and
# without a time stamp (-n), so that the package is the same each build.
function(maze_gzip SOURCE OUTPUT)
  add_custom_command(
    OUTPUT ${OUTPUT}
    COMMAND ${MAZE_GZIP} -9 -n -c ${SOURCE} > ${OUTPUT}
    DEPENDS ${SOURCE}
    COMMENT "Compressing ${SOURCE}")
endfunction()

set(MAZE_DOC_DIR ${PROJECT_SOURCE_DIR}/doc)
configure_file(${MAZE_DOC_DIR}/maze.6.in ${CMAKE_BINARY_DIR}/doc/maze.6 @ONLY)
maze_gzip(${CMAKE_BINARY_DIR}/doc/maze.6 ${CMAKE_BINARY_DIR}/doc/maze.6.gz)
maze_gzip(${MAZE_DOC_DIR}/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_target(maze_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/maze.6.gz
                                        ${CMAKE_BINARY_DIR}/doc/changelog.gz)

# The changelog's newest entry names the version being packaged.
file(STRINGS ${MAZE_DOC_DIR}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^maze \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "doc/changelog does not start with an entry for maze ${PROJECT_VERSION}")
endif()

# The changelog's entries are signed, and the copyright names its contact,
# as the maintainer that the package and --version name.
file(STRINGS ${MAZE_DOC_DIR}/changelog changelog_signatures REGEX "^ -- ")
foreach(signature IN LISTS changelog_signatures)
  string(FIND "${signature}" " -- ${MAZE_MAINTAINER}  " at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "doc/changelog has an entry not signed by ${MAZE_MAINTAINER}: ${signature}")
  endif()
endforeach()
file(STRINGS ${MAZE_DOC_DIR}/copyright copyright_contact REGEX "^Upstream-Contact: ")
if(NOT copyright_contact STREQUAL "Upstream-Contact: ${MAZE_MAINTAINER}")
  message(FATAL_ERROR "doc/copyright names another contact than ${MAZE_MAINTAINER}")
endif()

install(FILES ${CMAKE_BINARY_DIR}/doc/maze.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${MAZE_DOC_DIR}/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/maze)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME maze)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_MAZE_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_comment.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MAZE_MAINTAINER}")
# The Depends line comes from the libraries the stripped game links: the C
# library alone. The music plays through SDL and the held keys are read
# from the X server, both loaded when present.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libsdl2-2.0-0)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS libx11-6)
# The synopsis, then the long description: CPack indents its lines and
# marks the blank line between paragraphs as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "single-player maze game for the text terminal, in Korean")
set(CPACK_PACKAGE_DESCRIPTION
    "Type your name, read the rules, and steer a heart through a fixed 22 by 22
maze with the arrow keys, to the goal near the bottom-right corner. A wall
sends the heart back to the start. Every finished game is appended to a
score file in the current directory, which is then shown in full as a score
board.

All of the game's messages are in Korean; the terminal's locale may be UTF-8
or code page 949. A tune of the game's own loops in the background through
SDL, when it is installed; without it, or with no sound system, the game
plays on in silence.")
include(CPack)
