# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the package's staged files, after
# its own strip: removes the compilers' .comment section from the program as
# Debian's dh_strip does, which CPack's plain strip leaves in.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/bin/vidloom")
if(NOT programs)
  message(FATAL_ERROR "no bin/vidloom below ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_VIDLOOM_STRIP} --remove-section=.comment --remove-section=.note ${program}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_VIDLOOM_STRIP} failed on ${program} (${status})")
  endif()
endforeach()
