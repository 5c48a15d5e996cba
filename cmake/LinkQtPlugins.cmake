# Links each of the entries after `base` in `folder` to the same entry of Qt's `plugins`; with
# `base` (where `folder` will be seen once installed) the links are relative, so they hold in an
# unpacked package. An entry this Qt lacks gets no link, so none dangles. Used at configure and at
# install time.
function(cvl_link_qt_plugins folder plugins base)
  file(REMOVE_RECURSE "${folder}")
  foreach(entry IN LISTS ARGN)
    if(NOT EXISTS "${plugins}/${entry}")
      continue()
    endif()
    get_filename_component(parent "${folder}/${entry}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    set(target "${plugins}/${entry}")
    if(base)
      get_filename_component(seen_parent "${base}/${entry}" DIRECTORY)
      file(RELATIVE_PATH target "${seen_parent}" "${plugins}/${entry}")
    endif()
    file(CREATE_LINK "${target}" "${folder}/${entry}" SYMBOLIC)
  endforeach()
endfunction()
