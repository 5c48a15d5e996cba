# Read by cpack before it packs. A package needs a maintainer: without one, say how to name one
# in the project's own settings before CPack asks for its variables.
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  message(FATAL_ERROR "No package maintainer: configure the release tree with "
                      "-DCVL_PACKAGE_MAINTAINER=\"Name <address>\", or set DEBFULLNAME and DEBEMAIL "
                      "(or git's user.name and user.email) for `make package`.")
endif()
# The files of the packages carry the last commit's time, as
# Debian's builds do with SOURCE_DATE_EPOCH, unless the one packing gives a time of their own.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY "${CPACK_CVL_SOURCE_DIR}"
                  OUTPUT_VARIABLE cvl_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE cvl_git_failed)
  if(cvl_git_failed EQUAL 0 AND cvl_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${cvl_epoch}")
  endif()
endif()
