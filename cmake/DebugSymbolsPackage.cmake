# Run by cpack once it has built the packages: packs the -dbgsym package again as Debian's own
# are. CPack's names its file in md5sums by the staging folder's absolute path, keeps the
# executable's mode on the .debug file and has no documents; the same files go in again with
# md5sums relative to the root, mode 644, the documents folder a link to the main package's (whose
# copyright file and changelog cover it: the -dbgsym package depends on that very version, as
# dh_strip makes it) and the dates of the other files.
set(cvl_ddebs "")
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(folder "${file}" DIRECTORY)
  file(GLOB found "${folder}/*-dbgsym_*.ddeb")
  list(APPEND cvl_ddebs ${found})
endforeach()
list(REMOVE_DUPLICATES cvl_ddebs)

function(cvl_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(NOT failed EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${error}")
  endif()
endfunction()

foreach(ddeb IN LISTS cvl_ddebs)
  set(root "${CPACK_TOPLEVEL_DIRECTORY}/cvl-dbgsym-root")
  file(REMOVE_RECURSE "${root}")
  cvl_run(dpkg-deb --raw-extract "${ddeb}" "${root}")
  file(STRINGS "${root}/DEBIAN/control" package REGEX "^Package: ")
  string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" main "${package}")

  file(CHMOD_RECURSE "${root}/usr" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                             WORLD_EXECUTE)
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK "${main}" "${root}/usr/share/doc/${main}-dbgsym" SYMBOLIC)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/usr/*")
  list(SORT files)
  set(sums "")
  foreach(path IN LISTS files)
    if(NOT IS_SYMLINK "${root}/${path}")
      file(MD5 "${root}/${path}" sum)
      string(APPEND sums "${sum}  ${path}\n")
    endif()
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${sums}")
  file(CHMOD "${root}/DEBIAN/md5sums" "${root}/DEBIAN/control" FILE_PERMISSIONS OWNER_READ OWNER_WRITE
       GROUP_READ WORLD_READ)

  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    cvl_run(find "${root}" -exec touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +)
  endif()
  set(compression "${CPACK_DEBIAN_COMPRESSION_TYPE}")
  if(NOT compression)
    set(compression gzip)
  endif()
  cvl_run(dpkg-deb --root-owner-group -Z${compression} --build "${root}" "${ddeb}")
  file(REMOVE_RECURSE "${root}")
endforeach()
