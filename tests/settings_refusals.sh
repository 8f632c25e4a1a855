#!/usr/bin/env bash
# Settings that can never work are refused by the configure step, with
# their reason: each case configures one scratch build folder again (the
# compiler is found once) and must fail with its reason; a sound
# configuration must pass. With a toolchain file the Windows build is
# configured the same way.
# Usage: tests/settings_refusals.sh CMAKE SOURCE SCRATCH [TOOLCHAIN]
set -uo pipefail
cmake=$1 source=$2 scratch=$3 toolchain=${4:-}
digest=$(printf '%064d' 0)
good=(-DFTPPX_TESTS=OFF -DFTPPX_BENCH=OFF -DFTPPX_FUZZ=OFF "-DFTPPX_INSTALLER_SHA256=$digest"
      -DFTPPX_PRIMARY_HOST=ftp.paginex.example -DFTPPX_VERSION=1.0.0.0 -DFTPPX_FTP_PORT=21
      -DFTPPX_INSTALLER_SIGNERS=)
[ -n "$toolchain" ] && good+=("-DCMAKE_TOOLCHAIN_FILE=$toolchain")
status=0

# configure <expected reason or "ok"> <cmake arguments...>
configure() {
  local expected=$1; shift
  local output
  output=$("$cmake" -S "$source" -B "$scratch" -G Ninja "${good[@]}" "$@" 2>&1)
  local rc=$?
  # CMake folds a message's lines: compare without line breaks and runs of blanks.
  local flat
  flat=$(printf '%s' "$output" | tr '\n' ' ' | tr -s ' ')
  if [ "$expected" = ok ]; then
    if [ $rc -eq 0 ]; then echo "ok: configured with $*"; return; fi
    echo "FAIL: not configured with $*:"; printf '%s\n' "$output" | tail -20
  else
    if [ $rc -ne 0 ] && [[ "$flat" == *"$expected"* ]]; then echo "ok: refused $*: $expected"; return; fi
    echo "FAIL: $* gave exit $rc, not the refusal \"$expected\":"; printf '%s\n' "$output" | tail -20
  fi
  status=1
}

configure ok
configure ok "-DFTPPX_INSTALLER_SHA256= $digest ; ;${digest^^} "
configure "no FTPPX_INSTALLER_SHA256" -DFTPPX_INSTALLER_SHA256=
configure "no FTPPX_INSTALLER_SHA256" "-DFTPPX_INSTALLER_SHA256= ; "
configure "FTPPX_INSTALLER_SHA256: \"xyz\" is not a SHA-256 digest (64 hex digits)" "-DFTPPX_INSTALLER_SHA256=$digest;xyz"
configure "FTPPX_INSTALLER_SHA256: \"${digest:1}\" has 63 hex digits, a SHA-256 digest has 64" "-DFTPPX_INSTALLER_SHA256=${digest:1}"
configure "FTPPX_PRIMARY_HOST is empty" -DFTPPX_PRIMARY_HOST=
configure "FTPPX_PRIMARY_HOST is empty" "-DFTPPX_PRIMARY_HOST= "
configure "FTPPX_VERSION \"1.2.3\" is not four numbers joined by dots" -DFTPPX_VERSION=1.2.3
configure "FTPPX_VERSION \"1.0.0.65536\": 65536 is above 65535" -DFTPPX_VERSION=1.0.0.65536
configure "FTPPX_FTP_PORT \"70000\" is not a port number" -DFTPPX_FTP_PORT=70000
if [ -n "$toolchain" ]; then
  # Windows takes a signer instead of a digest.
  configure ok -DFTPPX_INSTALLER_SHA256= "-DFTPPX_INSTALLER_SIGNERS=subject:Paginex Ltd"
  configure "no FTPPX_INSTALLER_SHA256 and no FTPPX_INSTALLER_SIGNERS" -DFTPPX_INSTALLER_SHA256=
fi
# A development build goes on without a digest (its tests use their own).
configure ok -DFTPPX_INSTALLER_SHA256= -DFTPPX_BENCH=ON
exit $status
