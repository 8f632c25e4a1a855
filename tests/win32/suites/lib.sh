# shellcheck shell=bash
# What the Wine test scripts share: a log of their own in the artifact
# folder, the bounded waits, the whole-run site and program.
. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/scripts/lib/site.sh"

# test_log <artifact folder> <name>: the folder made, <name>.log in it
# emptied and kept in $log.
test_log() {
  mkdir -p "$1"
  log=$1/$2.log
  : >"$log"
}
# A line to the screen and the log.
say() { echo "$*" | tee -a "$log"; }

# serve_installer <installer.exe>: an anonymous pyftpdlib server on
# 127.0.0.2:21 whose root holds the installer as setup.exe and the mirror
# list naming it on 127.0.0.2; sets $site (its folder). stop_serving ends it.
serve_installer() {
  site=$(mktemp -d /tmp/ftppx-site-XXXXXX)
  make_site "$site" "$1" 127.0.0.2 setup.exe
  serve_site "$site" 127.0.0.2 21 "$log"
}
stop_serving() {
  stop_site
  rm -rf "$site"
}

# whole_run_program <build folder>: builds (or finds up to date) the
# ftpPX.exe of the whole-run tests in <build folder>-whole-run: test hosts,
# the digest of app_installer.exe; also ftpPX_no_code_page.exe, the same
# program without the manifest's UTF-8 code page. Sets $run_dir.
whole_run_program() {
  run_dir=$1-whole-run
  build_for_site windows "$run_dir" 127.0.0.2 127.0.0.3 21 "$(sha256sum "$1/bin/app_installer.exe" | cut -d' ' -f1)" \
    ftpPX ftpPX_no_code_page >>"$log" 2>&1
}

# The program's folder below the temporary folder, named after the user's
# SID: under Wine always that of its one user.
private='ftpPX-S-1-5-21-0-0-0-1000'
# cab_left: "left" when px_cab.exe is still in that folder below Wine's
# %TEMP%, else "gone".
cab_left() {
  local temp
  temp=$(wine cmd /c echo %TEMP% 2>/dev/null </dev/null | tr -d '\r')
  wine cmd /c "if exist $temp\\$private\\px_cab.exe (echo left) else (echo gone)" 2>/dev/null </dev/null | tr -d '\r'
}

# pinned_run_program <build folder> <pin>: builds (or finds up to date) the
# ftpPX.exe that pins a publisher, in <build folder>-pinned-run: test hosts,
# no digest, the pin as FTPPX_INSTALLER_SIGNERS. Sets $pinned_dir.
pinned_run_program() {
  pinned_dir=$1-pinned-run
  FTPPX_SITE_SETTING="-DFTPPX_INSTALLER_SIGNERS=$2" build_for_site windows "$pinned_dir" 127.0.0.2 127.0.0.3 21 "" \
    ftpPX >>"$log" 2>&1
}
# signer_subject <folder of signed_installers.sh> <name>: the subject of
# that certificate as openssl prints it.
signer_subject() { awk -F'|' -v name="$2" '$1 == name { print $2 }' "$1/cases.txt"; }

# test_certificate <folder> <password>: a throwaway code-signing certificate
# (self-signed, two days) made with openssl: <folder>/cert.pem and the key
# with it in <folder>/key.p12 under the password.
test_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=ftpPX test publisher" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$1/key.pem" -out "$1/cert.pem" >/dev/null 2>&1 &&
    openssl pkcs12 -export -inkey "$1/key.pem" -in "$1/cert.pem" -out "$1/key.p12" -passout "pass:$2" >/dev/null 2>&1
}
