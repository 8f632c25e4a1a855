#!/bin/sh
# The installer that the program's tests serve: it notes how it was started
# and ends with the exit code the test asks for.
if [ -n "$APP_INSTALLER_LOG" ]; then
  printf 'started %s %s\n' "$0" "$(stat -c %a "$0")" >> "$APP_INSTALLER_LOG"
fi
if [ -n "$APP_INSTALLER_WAIT_FOR" ]; then
  while [ ! -e "$APP_INSTALLER_WAIT_FOR" ]; do sleep 0.05; done
fi
if [ -n "$APP_INSTALLER_LOG" ]; then
  printf 'ended\n' >> "$APP_INSTALLER_LOG"
fi
exit "${APP_INSTALLER_EXIT:-0}"
