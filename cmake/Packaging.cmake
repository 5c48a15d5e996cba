# What `cmake --install` puts beside the binary, where a distribution would, and the Debian
# package CPack builds from it (`make package`).
include(GNUInstallDirs)
set(CVL_APP_DIR "${CMAKE_SOURCE_DIR}/CorvelSSH")
set(CVL_PROJECT_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX expression of the project's licence (AppStream)")
set(CVL_PACKAGE_MAINTAINER "The CorvelSSH developers <corvelssh@localhost>" CACHE STRING "Maintainer of the Debian package")

# The desktop entry names the application by its identifier; the URL scheme of the sign-in
# redirect is the OAuth client identifier with its labels reversed, once the build sets one.
set(CVL_DESKTOP_MIME_TYPES "")
if(CVL_GOOGLE_OAUTH_CLIENT_ID)
  string(REPLACE "." ";" labels "${CVL_GOOGLE_OAUTH_CLIENT_ID}")
  list(REVERSE labels)
  list(JOIN labels "." scheme)
  set(CVL_DESKTOP_MIME_TYPES "MimeType=x-scheme-handler/${scheme};")
endif()
configure_file("${CVL_APP_DIR}/CorvelSSH.desktop.in"
               "${CMAKE_BINARY_DIR}/share/applications/${CVL_BUNDLE_IDENTIFIER}.desktop" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/share/applications/${CVL_BUNDLE_IDENTIFIER}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

configure_file("${CVL_APP_DIR}/CorvelSSH.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/share/metainfo/${CVL_BUNDLE_IDENTIFIER}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/share/metainfo/${CVL_BUNDLE_IDENTIFIER}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The icon set in the hicolor theme, named by the identifier as the desktop entry asks.
file(GLOB cvl_icon_sizes RELATIVE "${CVL_APP_DIR}/icons/hicolor" "${CVL_APP_DIR}/icons/hicolor/*")
foreach(size ${cvl_icon_sizes})
  file(GLOB icon "${CVL_APP_DIR}/icons/hicolor/${size}/apps/*")
  get_filename_component(extension "${icon}" LAST_EXT)
  install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps"
          RENAME "${CVL_BUNDLE_IDENTIFIER}${extension}")
endforeach()

# Device-owner authentication of the app lock runs through this PAM service. PAM reads /etc/pam.d,
# so an install into /usr puts it there; other prefixes keep it under their own etc/. Decided
# when installing, since CPack installs with its own prefix.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(cvl_pam_dir /etc/pam.d)
  else()
    set(cvl_pam_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}/pam.d\")
  endif()
  file(INSTALL \"${CVL_APP_DIR}/pam/corvelssh\" DESTINATION \"\${cvl_pam_dir}\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvelssh)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "CorvelSSH")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Terminal client for SSH, Mosh, Telnet, serial lines and local shells")
set(CPACK_PACKAGE_DESCRIPTION
    "A host library with keys, known hosts and certificates; sessions over SSH, Mosh, Telnet, serial lines and local shells; SFTP, snippets, recording, workspaces, an app lock and encrypted sync.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installs with DESTDIR under /usr, so the PAM file reaches /etc/pam.d.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CVL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# libssh2 and libvterm from .deps/ are linked in statically; the shared libraries the binary
# links come from dpkg-shlibdeps. Qt loads its platform plugins at run time: xcb ships with
# libqt6gui6, Wayland's comes with qt6-wayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
# Passwords and keys need a Secret Service; the desktop's browser and file manager are opened
# through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc | kwalletmanager, xdg-utils")
file(WRITE "${CMAKE_BINARY_DIR}/packaging/conffiles" "/etc/pam.d/corvelssh\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/packaging/conffiles")
include(CPack)
