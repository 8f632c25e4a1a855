#!/bin/sh
# The installer that the program's tests serve: it notes how it was started
# and ends with the exit code the test asks for.
# APP_INSTALLER_SIGNAL: it ends by that signal instead.
# APP_INSTALLER_DETAILS set: it also notes its arguments and its current
# directory.
# ftpPX starts the very file it checked, through its open descriptor: the
# shell then reads this script as /dev/fd/N, and the file's path is where
# that descriptor leads.
self=$0
case $self in
  /dev/fd/*) self=$(readlink "/proc/$$/fd/${self#/dev/fd/}") ;;
esac
if [ -n "$APP_INSTALLER_LOG" ]; then
  printf 'started %s %s\n' "$self" "$(stat -c %a "$self")" >> "$APP_INSTALLER_LOG"
fi
# Asked for: each argument on a line of its own, and the current directory.
if [ -n "$APP_INSTALLER_LOG" ] && [ -n "$APP_INSTALLER_DETAILS" ]; then
  for argument in "$@"; do printf 'argument %s\n' "$argument" >> "$APP_INSTALLER_LOG"; done
  printf 'directory %s\n' "$(pwd)" >> "$APP_INSTALLER_LOG"
fi
if [ -n "$APP_INSTALLER_WAIT_FOR" ]; then
  # Bounded like every wait of the tests, so that a test that failed first
  # leaves no installer behind.
  left=$(( ${APP_INSTALLER_WAIT_MS:-60000} / 50 ))
  while [ ! -e "$APP_INSTALLER_WAIT_FOR" ] && [ "$left" -gt 0 ]; do
    sleep 0.05
    left=$((left - 1))
  done
fi
if [ -n "$APP_INSTALLER_LOG" ]; then
  printf 'ended\n' >> "$APP_INSTALLER_LOG"
fi
if [ -n "$APP_INSTALLER_SIGNAL" ]; then
  kill -"$APP_INSTALLER_SIGNAL" $$
fi
exit "${APP_INSTALLER_EXIT:-0}"
