# Read by cpack before it packs. The files of the packages carry the last commit's time, as
# Debian's builds do with SOURCE_DATE_EPOCH, unless the one packing gives a time of their own.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY "${CPACK_CVL_SOURCE_DIR}"
                  OUTPUT_VARIABLE cvl_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE cvl_git_failed)
  if(cvl_git_failed EQUAL 0 AND cvl_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${cvl_epoch}")
  endif()
endif()
