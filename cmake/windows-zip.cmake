# Packs the Windows zip (cmake -P, from cmake/windows-package.cmake): NAME/
# with maze.exe (a Release build is stripped as it is linked), maze.wav, README.txt and LICENSE.txt (CRLF line
# ends, for Notepad), in that order, each with fixed permissions and the
# same fixed time and nothing else of the file system, so that two builds of the same sources give the same
# bytes.
set(DIR ${STAGE}/${NAME})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${DIR})
file(COPY_FILE ${EXE} ${DIR}/maze.exe)
file(COPY_FILE ${TUNE} ${DIR}/maze.wav)
foreach(pair "${README}|README.txt" "${LICENSE}|LICENSE.txt")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${DIR}/${to} "${text}")
endforeach()
file(CHMOD ${DIR} ${DIR}/maze.exe PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${DIR}/maze.wav ${DIR}/README.txt ${DIR}/LICENSE.txt PERMISSIONS OWNER_READ OWNER_WRITE
           GROUP_READ WORLD_READ)
# Info-ZIP's zip without its extra fields (they would keep each file's
# access and change times, and its owner): a zip time is a local time, so
# the fixed one is set and read in UTC.
find_program(ZIP_PROGRAM zip REQUIRED)
set(FILES ${NAME}/maze.exe ${NAME}/maze.wav ${NAME}/README.txt ${NAME}/LICENSE.txt)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC touch -d "2000-01-01 00:00:00" ${FILES}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE failed)
file(REMOVE ${ZIP})
if(NOT failed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP_PROGRAM} -q -X -D ${ZIP} ${FILES}
                  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "cannot pack ${ZIP}")
endif()
