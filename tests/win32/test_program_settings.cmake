# Writes the settings of the Windows test build from the list in
# app/SettingsList.h (the test values, and the digest of the installer,
# linked by now) and the settings file the tests read; run by cmake -P at
# build time. Variables: TARGET, INSTALLER, OUT, SETTINGS.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/settings.cmake)
ftppx_settings_accept_test_installer(${INSTALLER})
set(FTPPX_SETTINGS_INFO_EXTRA "installer=${INSTALLER}\n")
ftppx_settings_write(${TARGET} ${OUT} ${SETTINGS} windows TEST)
