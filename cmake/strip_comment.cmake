# Run by CPack once the package's files are staged and stripped: a plain
# strip keeps the compilers' .comment section, which Debian's own packages
# drop (lintian: binary-has-unneeded-section).
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/games/*")
if(NOT staged)
  message(FATAL_ERROR "no game staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program ${staged})
  execute_process(COMMAND ${CPACK_MAZE_OBJCOPY} --remove-section=.comment ${program}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy failed on ${program}")
  endif()
endforeach()
