# Writes the settings source of the Windows test build and the settings file
# the tests read (run by cmake -P at build time, once the installer is
# linked). Variables: TARGET, INSTALLER, PORT, TEMPLATE, OUT, SETTINGS.
file(SHA256 ${INSTALLER} digest)
string(TOUPPER "${digest}" digest_upper)
string(REPEAT "0" 64 other)
set(FTPPX_TARGET ${TARGET})
set(FTPPX_PRIMARY_HOST_C 127.0.0.2)
set(FTPPX_FALLBACK_HOST_C 127.0.0.3)
set(FTPPX_ANONYMOUS_EMAIL_C tester@paginex.example)
set(FTPPX_MANUAL_INSTALL_ADDRESS_C http://www.paginex.example/client/newuser/)
set(FTPPX_FTP_PORT_C ${PORT})
# Written as a list would be by hand: another digest first, blanks, and the
# installer's in upper case.
set(FTPPX_INSTALLER_SHA256_C "${other}; ${digest_upper} ")
# No pinned publisher: the installer is accepted by its digest.
set(FTPPX_INSTALLER_SIGNERS_C "")
configure_file(${TEMPLATE} ${OUT} @ONLY)
file(WRITE ${SETTINGS}
     "primary=127.0.0.2\nfallback=127.0.0.3\nport=${PORT}\nemail=tester@paginex.example\n"
     "address=http://www.paginex.example/client/newuser/\ninstaller=${INSTALLER}\n")
