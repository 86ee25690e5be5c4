# Installs the build under a staging directory and checks that the tune is
# installed in the data directory and that the installed game looks for it
# there. Run with -DBUILD_DIR, -DSTAGE, -DBIN_DIR, -DDATA_DIR (both full).
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed: ${result}")
endif()
set(tune ${STAGE}${DATA_DIR}/maze/maze.wav)
set(game ${STAGE}${BIN_DIR}/maze)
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
list(FIND paths "${DATA_DIR}/maze/maze.wav" found)
if(found LESS 0)
  message(FATAL_ERROR "the installed game looks for its music at '${paths}'")
endif()
file(REMOVE_RECURSE ${STAGE})
