# Installs the build under a prefix, moves the installed tree elsewhere and
# checks its layout: the game in games/, the tune, as built, in
# share/games/maze/, and the game looking for it at TUNE_FROM_GAME from its
# own directory, the only way the moved game can find it. Run with
# -DBUILD_DIR, -DSTAGE and -DTUNE_FROM_GAME.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}/first
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed: ${result}")
endif()
file(RENAME ${STAGE}/first ${STAGE}/moved)
set(tune ${STAGE}/moved/share/games/maze/maze.wav)
set(game ${STAGE}/moved/games/maze)
if(NOT EXISTS ${tune})
  message(FATAL_ERROR "no tune at ${tune}")
endif()
file(SHA256 ${tune} installed)
file(SHA256 ${BUILD_DIR}/maze.wav built)
if(NOT installed STREQUAL built)
  message(FATAL_ERROR "the installed tune differs from the built one")
endif()
if(NOT EXISTS ${game})
  message(FATAL_ERROR "no game at ${game}")
endif()
file(STRINGS ${game} paths REGEX "maze\\.wav")
if(NOT paths STREQUAL TUNE_FROM_GAME)
  message(FATAL_ERROR "the installed game looks for its music at '${paths}'")
endif()
file(REMOVE_RECURSE ${STAGE})
