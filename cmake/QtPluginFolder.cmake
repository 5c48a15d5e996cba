# Qt reads the metadata of every plugin in a category's folder when it first needs one of that
# category, and to read any image it loads every image-format plugin. The application's own plugin
# folder holds only the platforms it uses, and links whole the categories that users extend (input
# methods, platform themes, styles, icon engines, Wayland parts). The image formats it uses lie in
# a second folder, added once the first window has painted: the first images (the style's icons)
# are formats Qt reads itself. main.cpp points Qt at them when they lie beside the executable.
set(CVL_QT_PLUGIN_FOLDER "lib/corvelssh/qt6-plugins")
set(CVL_QT_IMAGE_PLUGIN_FOLDER "lib/corvelssh/qt6-image-plugins")
set(cvl_qt_plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
if(NOT EXISTS "${cvl_qt_plugins}/platforms")
  message(FATAL_ERROR "Qt's plugin folder was not found at ${cvl_qt_plugins}")
endif()
set(CVL_QT_PLUGIN_LINKS
    platforms/libqxcb.so platforms/libqwayland-egl.so platforms/libqwayland-generic.so platforms/libqoffscreen.so
    platforminputcontexts platformthemes styles iconengines xcbglintegrations wayland-shell-integration
    wayland-decoration-client wayland-graphics-integration-client wayland-inputdevice-integration tls
    networkinformation printsupport generic)
set(CVL_QT_IMAGE_PLUGIN_LINKS imageformats/libqtiff.so)
include("${CMAKE_CURRENT_LIST_DIR}/LinkQtPlugins.cmake")
cvl_link_qt_plugins("${CMAKE_BINARY_DIR}/${CVL_QT_PLUGIN_FOLDER}" "${cvl_qt_plugins}" "" ${CVL_QT_PLUGIN_LINKS})
cvl_link_qt_plugins("${CMAKE_BINARY_DIR}/${CVL_QT_IMAGE_PLUGIN_FOLDER}" "${cvl_qt_plugins}" ""
                    ${CVL_QT_IMAGE_PLUGIN_LINKS})
# Installed as links relative to where they will lie, made in a folder of their own (one per
# install, which may run beside another) and installed from there like any file, so the install
# manifest lists them.
get_filename_component(cvl_qt_plugin_parent "${CVL_QT_PLUGIN_FOLDER}" DIRECTORY)
get_filename_component(cvl_qt_plugin_grandparent "${cvl_qt_plugin_parent}" DIRECTORY)
install(CODE "
  include(\"${CMAKE_CURRENT_LIST_DIR}/LinkQtPlugins.cmake\")
  string(RANDOM LENGTH 12 cvl_links)
  set(cvl_links \"${CMAKE_BINARY_DIR}/install-links/\${cvl_links}\")
  cvl_link_qt_plugins(\"\${cvl_links}/${CVL_QT_PLUGIN_FOLDER}\" \"${cvl_qt_plugins}\"
                      \"\${CMAKE_INSTALL_PREFIX}/${CVL_QT_PLUGIN_FOLDER}\" ${CVL_QT_PLUGIN_LINKS})
  cvl_link_qt_plugins(\"\${cvl_links}/${CVL_QT_IMAGE_PLUGIN_FOLDER}\" \"${cvl_qt_plugins}\"
                      \"\${CMAKE_INSTALL_PREFIX}/${CVL_QT_IMAGE_PLUGIN_FOLDER}\" ${CVL_QT_IMAGE_PLUGIN_LINKS})
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${cvl_qt_plugin_grandparent}\" TYPE DIRECTORY
       FILES \"\${cvl_links}/${cvl_qt_plugin_parent}\")
  file(REMOVE_RECURSE \"\${cvl_links}\")
")
foreach(entry IN LISTS CVL_QT_PLUGIN_LINKS)
  get_filename_component(folder "${CVL_QT_PLUGIN_FOLDER}/${entry}" DIRECTORY)
  cvl_install_folder("${folder}")
endforeach()
foreach(entry IN LISTS CVL_QT_IMAGE_PLUGIN_LINKS)
  get_filename_component(folder "${CVL_QT_IMAGE_PLUGIN_FOLDER}/${entry}" DIRECTORY)
  cvl_install_folder("${folder}")
endforeach()
