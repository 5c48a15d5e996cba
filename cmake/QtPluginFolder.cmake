# Qt reads the metadata of every plugin in a category's folder when it first needs one of that
# category, and to read an image it loads every image-format plugin. The application's own plugin
# folder holds only the platforms and image formats it uses, and links whole the categories that
# users extend (input methods, platform themes, styles, icon engines, Wayland parts). main.cpp
# points Qt at it when it lies beside the executable.
set(CVL_QT_PLUGIN_FOLDER "lib/corvelssh/qt6-plugins")
set(cvl_qt_plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
if(NOT EXISTS "${cvl_qt_plugins}/platforms")
  message(FATAL_ERROR "Qt's plugin folder was not found at ${cvl_qt_plugins}")
endif()
set(CVL_QT_PLUGIN_LINKS
    platforms/libqxcb.so platforms/libqwayland-egl.so platforms/libqwayland-generic.so platforms/libqoffscreen.so
    imageformats/libqtiff.so
    platforminputcontexts platformthemes styles iconengines xcbglintegrations wayland-shell-integration
    wayland-decoration-client wayland-graphics-integration-client wayland-inputdevice-integration tls
    networkinformation printsupport generic)
include("${CMAKE_CURRENT_LIST_DIR}/LinkQtPlugins.cmake")
cvl_link_qt_plugins("${CMAKE_BINARY_DIR}/${CVL_QT_PLUGIN_FOLDER}" "${cvl_qt_plugins}" "")
install(CODE "
  set(CVL_QT_PLUGIN_LINKS \"${CVL_QT_PLUGIN_LINKS}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/LinkQtPlugins.cmake\")
  cvl_link_qt_plugins(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CVL_QT_PLUGIN_FOLDER}\" \"${cvl_qt_plugins}\"
                      \"\${CMAKE_INSTALL_PREFIX}/${CVL_QT_PLUGIN_FOLDER}\")
")
