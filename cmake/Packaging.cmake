# What `cmake --install` puts beside the binary, where a distribution would, and the Debian
# package CPack builds from it (`make package`).
include(GNUInstallDirs)
set(CVL_APP_DIR "${CMAKE_SOURCE_DIR}/CorvelSSH")
# The licence of our own code, as COPYING holds it.
set(CVL_PROJECT_LICENSE "GPL-3.0-only")
# The package's maintainer ("Name <address>"); empty takes Debian's DEBFULLNAME and DEBEMAIL, then
# git's user.name and user.email, as the one building the package.
set(CVL_PACKAGE_MAINTAINER "" CACHE STRING "Maintainer of the Debian package")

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
cvl_install_folder("${CMAKE_INSTALL_DATADIR}/applications")

# The product's addresses, when the build has them (an empty one leaves its element out).
set(CVL_METAINFO_URLS "")
if(CVL_WEBSITE_URL)
  string(APPEND CVL_METAINFO_URLS "\n  <url type=\"homepage\">${CVL_WEBSITE_URL}</url>")
endif()
if(CVL_SOURCE_CODE_URL)
  string(APPEND CVL_METAINFO_URLS "\n  <url type=\"vcs-browser\">${CVL_SOURCE_CODE_URL}</url>")
endif()
set(CVL_SCREENSHOT_URL "" CACHE STRING "Address of a screenshot of the main window (PNG), for the metainfo")
if(CVL_SCREENSHOT_URL)
  string(APPEND CVL_METAINFO_URLS "
  <screenshots>
    <screenshot type=\"default\">
      <caption>The host library beside a terminal session</caption>
      <image>${CVL_SCREENSHOT_URL}</image>
    </screenshot>
  </screenshots>")
endif()
configure_file("${CVL_APP_DIR}/CorvelSSH.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/share/metainfo/${CVL_BUNDLE_IDENTIFIER}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/share/metainfo/${CVL_BUNDLE_IDENTIFIER}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
cvl_install_folder("${CMAKE_INSTALL_DATADIR}/metainfo")

# The icon set in the hicolor theme, named by the identifier as the desktop entry asks.
file(GLOB cvl_icon_sizes RELATIVE "${CVL_APP_DIR}/icons/hicolor" "${CVL_APP_DIR}/icons/hicolor/*")
foreach(size ${cvl_icon_sizes})
  file(GLOB icon "${CVL_APP_DIR}/icons/hicolor/${size}/apps/*")
  get_filename_component(extension "${icon}" LAST_EXT)
  install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps"
          RENAME "${CVL_BUNDLE_IDENTIFIER}${extension}")
  cvl_install_folder("${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps")
endforeach()

# The app lock's PAM service, in the folder the first install step chose (CMakeLists.txt).
install(CODE "file(INSTALL \"${CVL_APP_DIR}/pam/corvelssh\" DESTINATION \"\${cvl_pam_dir}\")")

# The package's documents: the copyright file in Debian's machine-readable form, naming our code
# and every library linked in statically with its notice; the changelog; the manual page.
function(cvl_copyright_text notice out)
  file(READ "${notice}" text)
  # A notice written as a C comment loses its comment marks.
  string(REGEX REPLACE "(^|\n)[ ]?/?\\*+/?[ ]?" "\\1" text "${text}")
  string(REGEX REPLACE "^\n+" "" text "${text}")
  string(REGEX REPLACE "[ \n]+$" "" text "${text}")
  string(REGEX MATCHALL "Copyright \\([cC]\\) [^\n]*" holders "${text}")
  list(TRANSFORM holders REPLACE "^Copyright \\([cC]\\) " "")
  list(JOIN holders "\n " holders)
  string(REGEX REPLACE "\n" "\n " text "${text}")
  string(REGEX REPLACE "\n[ ]+\n" "\n .\n" text "${text}")
  string(REGEX REPLACE "\n[ ]+\n" "\n .\n" text "${text}")
  set(${out}_HOLDERS "${holders}" PARENT_SCOPE)
  set(${out}_TEXT "${text}" PARENT_SCOPE)
endfunction()

set(cvl_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: CorvelSSH
")
if(CVL_SOURCE_CODE_URL)
  string(APPEND cvl_copyright "Source: ${CVL_SOURCE_CODE_URL}\n")
endif()
string(REGEX REPLACE "^© ?" "" cvl_holder "${CVL_COPYRIGHT}")
string(APPEND cvl_copyright "
Files: *
Copyright: ${cvl_holder}
License: ${CVL_PROJECT_LICENSE}
")
set(cvl_license_paragraphs "
License: ${CVL_PROJECT_LICENSE}
 This program is free software: you can redistribute it and/or modify it under the terms of
 the GNU General Public License as published by the Free Software Foundation, version 3.
 .
 This program is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY;
 without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.
 See the GNU General Public License for more details.
 .
 On Debian systems, the complete text of the GNU General Public License version 3 can be
 found in /usr/share/common-licenses/GPL-3.
")
foreach(entry IN LISTS CVL_STATIC_LICENSES)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 library)
  list(GET entry 1 spdx)
  list(GET entry 3 notice)
  cvl_copyright_text("${notice}" notice)
  string(APPEND cvl_copyright "
Files: ${library}/*
Copyright: ${notice_HOLDERS}
License: ${spdx}
Comment: ${library} is linked into /usr/bin/corvelssh statically, with CorvelSSH's patches.
")
  string(APPEND cvl_license_paragraphs "
License: ${spdx}
 ${notice_TEXT}
")
endforeach()
# nlohmann-json is header-only: its code is compiled in. Its holders and licence come from the
# copyright file of the headers' package.
set(cvl_json_copyright "/usr/share/doc/nlohmann-json3-dev/copyright")
if(NOT EXISTS "${cvl_json_copyright}")
  message(FATAL_ERROR "${cvl_json_copyright} was not found (nlohmann-json3-dev)")
endif()
file(READ "${cvl_json_copyright}" cvl_json_text)
string(REGEX MATCH "\nFiles: \\*\nCopyright: ([^\n]*)\nLicense: ([^\n]*)\n" cvl_json_files "${cvl_json_text}")
set(cvl_json_holders "${CMAKE_MATCH_1}")
set(cvl_json_license "${CMAKE_MATCH_2}")
string(REGEX MATCH "\nLicense: ${cvl_json_license}\n( [^\n]*\n)+" cvl_json_license_text "${cvl_json_text}")
if(NOT cvl_json_holders OR NOT cvl_json_license_text)
  message(FATAL_ERROR "${cvl_json_copyright} names no holders or licence for Files: *")
endif()
string(APPEND cvl_copyright "
Files: nlohmann-json/*
Copyright: ${cvl_json_holders}
License: ${cvl_json_license}
Comment: nlohmann-json's headers are compiled into /usr/bin/corvelssh.
")
string(REGEX REPLACE "\n+$" "\n" cvl_json_license_text "${cvl_json_license_text}")
string(APPEND cvl_license_paragraphs "${cvl_json_license_text}")
# Written only when changed, so a configure run beside a packaging run never rewrites it under it.
function(cvl_write_if_changed path text)
  file(WRITE "${path}.new" "${text}")
  configure_file("${path}.new" "${path}" COPYONLY)
  file(REMOVE "${path}.new")
endfunction()
cvl_write_if_changed("${CMAKE_BINARY_DIR}/packaging/copyright" "${cvl_copyright}${cvl_license_paragraphs}")
set(CVL_PACKAGE_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/corvelssh")
install(FILES "${CMAKE_BINARY_DIR}/packaging/copyright" DESTINATION "${CVL_PACKAGE_DOC_DIR}")
cvl_install_folder("${CVL_PACKAGE_DOC_DIR}")

if(NOT CVL_PACKAGE_MAINTAINER AND DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(CVL_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
if(NOT CVL_PACKAGE_MAINTAINER)
  execute_process(COMMAND git config user.name WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                  OUTPUT_VARIABLE cvl_git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND git config user.email WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                  OUTPUT_VARIABLE cvl_git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(cvl_git_name AND cvl_git_email)
    set(CVL_PACKAGE_MAINTAINER "${cvl_git_name} <${cvl_git_email}>")
  endif()
endif()

# Compressed as Debian does (gzip -9n: no name or time in the header), so the package is
# reproducible.
find_program(CVL_GZIP gzip REQUIRED)
function(cvl_install_gzipped source name destination)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/${name}.gz"
                     COMMAND ${CVL_GZIP} -9nc "${source}" > "${CMAKE_BINARY_DIR}/packaging/${name}.gz"
                     DEPENDS "${source}")
  add_custom_target(cvl_doc_${name} ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/${name}.gz")
  install(FILES "${CMAKE_BINARY_DIR}/packaging/${name}.gz" DESTINATION "${destination}")
  cvl_install_folder("${destination}")
endfunction()
# The changelog's trailer names the maintainer and the release date of the metainfo.
set(CVL_CHANGELOG_MAINTAINER "${CVL_PACKAGE_MAINTAINER}")
if(NOT CVL_CHANGELOG_MAINTAINER)
  set(CVL_CHANGELOG_MAINTAINER "The CorvelSSH developers")
endif()
configure_file("${CMAKE_SOURCE_DIR}/docs/changelog.in" "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
cvl_install_gzipped("${CMAKE_BINARY_DIR}/packaging/changelog" changelog "${CVL_PACKAGE_DOC_DIR}")
cvl_install_gzipped("${CMAKE_SOURCE_DIR}/docs/corvelssh.1" corvelssh.1 "${CMAKE_INSTALL_MANDIR}/man1")
# libssh2 is built in with our patch series on top of its release; Debian's own libssh2 package
# lacks those fixes, so the embedded copy stays.
install(FILES "${CMAKE_SOURCE_DIR}/cmake/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME corvelssh)
cvl_install_folder("${CMAKE_INSTALL_DATADIR}/lintian/overrides")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvelssh)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "CorvelSSH")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal client for SSH, Mosh, Telnet and serial lines")
# The extended description under the summary line (CPack indents it).
set(CPACK_PACKAGE_DESCRIPTION
    "CorvelSSH keeps a library of hosts with their keys, known hosts and
certificates, and opens sessions over SSH, Mosh, Telnet, serial lines and
local shells. It browses remote files over SFTP, runs snippets on many hosts,
records sessions, splits the window into workspaces, locks itself, and
backs up and syncs its data end-to-end encrypted.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installs with DESTDIR under /usr, so the PAM file reaches /etc/pam.d.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CVL_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CVL_PACKAGE_MAINTAINER}")
else()
  # CPack refuses a package without one; cmake/CPackProject.cmake says how to name one.
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "")
  message(STATUS "No package maintainer: `make package` needs -DCVL_PACKAGE_MAINTAINER=\"Name <address>\" "
                 "(or DEBFULLNAME and DEBEMAIL, or git's user.name and user.email)")
endif()
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CVL_WEBSITE_URL}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The executable is stripped; its debugging information (the release is compiled with -g) goes
# to a corvelssh-dbgsym package beside it, under /usr/lib/debug/.build-id/ (a debug link in the
# executable names it).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# libssh2 and libvterm from .deps/ are linked in statically; the shared libraries the binary
# links come from dpkg-shlibdeps. Qt loads its platform plugins at run time: xcb ships with
# libqt6gui6, Wayland's comes with qt6-wayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
# Passwords and keys need a Secret Service; the desktop's browser and file manager are opened
# through xdg-open; the symbols come from the Adwaita icon theme; images dropped as TIFF need Qt's
# TIFF reader. Dictation needs the US English model beside its engine. The libraries opened at
# run time come from their table, each in the field it names.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring | keepassxc | kwalletmanager, xdg-utils, adwaita-icon-theme, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pocketsphinx-en-us")
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/run-time-libraries" cvl_run_time_libraries REGEX "^[^#]")
foreach(line IN LISTS cvl_run_time_libraries)
  string(REGEX MATCH "^([^ ]+) +([^ ]+) +(Recommends|Suggests) " row "${line}")
  if(NOT row)
    message(FATAL_ERROR "cmake/run-time-libraries: cannot read \"${line}\"")
  endif()
  string(TOUPPER "${CMAKE_MATCH_3}" field)
  string(APPEND CPACK_DEBIAN_PACKAGE_${field} ", ${CMAKE_MATCH_2}")
endforeach()
cvl_write_if_changed("${CMAKE_BINARY_DIR}/packaging/conffiles" "/etc/pam.d/corvelssh\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/packaging/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_CVL_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebugSymbolsPackage.cmake")
include(CPack)

# The last install step: an install that keeps a record adds what it put in place to it (the
# manifest names the files without DESTDIR).
get_property(cvl_install_folders GLOBAL PROPERTY CVL_INSTALL_FOLDERS)
list(JOIN cvl_install_folders "\n" cvl_install_folders)
cvl_write_if_changed("${CMAKE_BINARY_DIR}/install-folders.txt" "${cvl_install_folders}\n")
install(CODE "
  if(DEFINED ENV{CVL_INSTALL_RECORD})
    include(\"${CMAKE_SOURCE_DIR}/cmake/InstallRecord.cmake\")
    list(TRANSFORM CMAKE_INSTALL_MANIFEST_FILES PREPEND \"\$ENV{DESTDIR}\" OUTPUT_VARIABLE cvl_installed)
    cvl_add_to_record(\"\$ENV{CVL_INSTALL_RECORD}-files.txt\" \${cvl_installed})
  endif()
")
