# The Linux release: what cmake --install puts where, and the .deb that
# cpack builds from the same rules.
#
#   <prefix>/bin/ftpPX                         the program
#   <prefix>/lib/ftpPX/ftpPX_gtk3.so           its window, found from the program's folder
#   <prefix>/share/applications/ftpPX.desktop  the menu entry
#
# The module's folder is the one the program looks in
# (kViewModuleFolder, framework/posix/forms_view_module.h), read from there.
file(STRINGS ${PROJECT_SOURCE_DIR}/framework/posix/forms_view_module.h FTPPX_VIEW_MODULE_LINE
     REGEX "kViewModuleFolder = \"\\.\\./[^\"]*/\";")
string(REGEX REPLACE ".*\"\\.\\./([^\"]*)/\".*" "\\1" FTPPX_VIEW_MODULE_DESTINATION "${FTPPX_VIEW_MODULE_LINE}")
if(NOT FTPPX_VIEW_MODULE_DESTINATION MATCHES "^lib/")
  message(FATAL_ERROR "cannot read the view module's folder (kViewModuleFolder) from forms_view_module.h")
endif()

set(FTPPX_DESKTOP_TEMPLATE ${PROJECT_SOURCE_DIR}/resources/linux/ftpPX.desktop.in)
install(CODE "set(FTPPX_DESKTOP_TEMPLATE \"${FTPPX_DESKTOP_TEMPLATE}\")")
install(TARGETS ftpPX RUNTIME DESTINATION bin)
install(TARGETS ftpPX_gtk3 LIBRARY DESTINATION ${FTPPX_VIEW_MODULE_DESTINATION})
# The menu entry, written when installing, where the prefix is known (cpack
# installs with DESTDIR, so it is /usr there).
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/linux-desktop-entry.cmake)

set(FTPPX_PACKAGE_CONTACT "Paginex packages <packages@paginex.example>" CACHE STRING
    "The .deb's maintainer field: the publisher's name and address")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ftppx)
set(CPACK_PACKAGE_VERSION ${FTPPX_VERSION})
set(CPACK_PACKAGE_CONTACT ${FTPPX_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "downloads, checks and starts the Paginex viewer's installer")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the program and its module link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
include(CPack)
