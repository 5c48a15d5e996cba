# What `make install` puts in place, kept so `make uninstall` can take it away again: the files
# and links the install manifest lists and the folders the install made. Installs name the
# record in CVL_INSTALL_RECORD (the Makefile does); CPack's and the tests' installs keep none.

# A folder files are installed into (relative to the prefix, or absolute); every install rule's
# destination is named here.
function(cvl_install_folder folder)
  set_property(GLOBAL APPEND PROPERTY CVL_INSTALL_FOLDERS "${folder}")
endfunction()

# Install time, before the first file: the named folders and their parents that do not exist yet
# are added to the record's folder list.
function(cvl_record_new_folders record prefix)
  set(missing "")
  foreach(folder IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${folder}")
      set(folder "${prefix}/${folder}")
    endif()
    set(path "$ENV{DESTDIR}${folder}")
    cmake_path(NORMAL_PATH path)
    string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
    while(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
      list(APPEND missing "${path}")
      get_filename_component(path "${path}" DIRECTORY)
    endwhile()
  endforeach()
  cvl_add_to_record("${record}-folders.txt" ${missing})
endfunction()

# Adds lines to a record file, each once.
function(cvl_add_to_record file)
  set(lines "")
  if(EXISTS "${file}")
    file(STRINGS "${file}" lines)
  endif()
  list(APPEND lines ${ARGN})
  list(REMOVE_DUPLICATES lines)
  list(SORT lines)
  list(JOIN lines "\n" text)
  get_filename_component(folder "${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  if(lines)
    file(WRITE "${file}" "${text}\n")
  endif()
endfunction()
