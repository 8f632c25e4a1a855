// The one list of the values fixed when ftpPX is built. Each line makes a
// member of TSettings (app/Settings.h), a CMake cache variable of the Linux
// and the Windows build with its default and help (cmake/settings.cmake),
// and the value the test builds compile in (cmake/settings.cmake, also for
// the Windows test program made at build time). A new setting is one line.
//
// SETTING(member, kind, variable, default, test value, platforms, help)
//   kind:      text (a C string) or port (a number from 0 to 65535); these
//              C strings the configure step checks too: host (not empty),
//              digests (SHA-256 digests, 64 hex digits each, separated by
//              semicolons) and version (four numbers of 0 to 65535 joined
//              by dots, as Windows takes it)
//   platforms: every, posix or windows; a setting given a value other than
//              its default on a platform that does not take it fails the
//              configuration
// CMake reads this list line by line: one SETTING per line, each column
// but the first three in double quotes, no quote inside a column.
#pragma once

// clang-format off
#define FTPPX_SETTINGS(SETTING)                                                                                      \
  SETTING(PrimaryHost, host, FTPPX_PRIMARY_HOST, "ftp.paginex.example", "127.0.0.2", "every", "FTP server that serves the mirror list") \
  SETTING(FallbackHost, text, FTPPX_FALLBACK_HOST, "ftp2.paginex.example", "127.0.0.3", "every", "FTP server used when no mirror can be taken") \
  SETTING(AnonymousEmail, text, FTPPX_ANONYMOUS_EMAIL, "anonymous@paginex.example", "tester@paginex.example", "every", "Password of the anonymous login") \
  SETTING(ManualInstallAddress, text, FTPPX_MANUAL_INSTALL_ADDRESS, "http://www.paginex.example/client/newuser/", "http://www.paginex.example/client/newuser/", "every", "Web page quoted in the failure message") \
  SETTING(FtpPort, port, FTPPX_FTP_PORT, "21", "21021", "every", "Port of every FTP connection") \
  SETTING(InstallerSha256, digests, FTPPX_INSTALLER_SHA256, "", "", "every", "Accepted SHA-256 digests of the installer, hex, separated by semicolons") \
  SETTING(InstallerSigners, text, FTPPX_INSTALLER_SIGNERS, "", "", "windows", "Publishers whose signed installer is accepted: subject:<name> or key:<SHA-256 of the key>, separated by semicolons") \
  SETTING(InstallerQuietArguments, text, FTPPX_INSTALLER_QUIET_ARGUMENTS, "", "/S /NORESTART", "every", "Arguments the installer gets in an unattended run (its silent switch)") \
  SETTING(Version, version, FTPPX_VERSION, "1.0.0.0", "1.2.3.4", "every", "Version of the program, four numbers (--version, the log, the version resource)")
// clang-format on
