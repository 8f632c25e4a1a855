#!/usr/bin/env bash
# What a publisher ships, checked without Wine:
# - reproducible: the sources copied into two folders of different names
#   and depths, each built by scripts/build-windows in a build folder of its
#   own (only the ftpPX.exe target), give the same SHA-256;
# - hardened: the PE header's DllCharacteristics has high-entropy ASLR,
#   dynamic base, NX and terminal-server awareness; the header's checksum
#   is right after the load configuration's patch; relocations are kept; the load configuration asks
#   for System32 for the DLLs' own imports (DependentLoadFlags); the stack
#   protector's runtime is in;
# - imports only system DLLs that Windows never takes from the program's
#   folder (KnownDLLs, and comctl32 through the manifest), under 2 MiB;
# - a FTPPX_VERSION that Windows would not take in the manifest (not four
#   numbers of 0-65535) is refused at configure time;
# - signed: scripts/build-windows --sign with a throwaway certificate; the
#   signature verifies (osslsigncode verify), and fails once a byte of the
#   signed program is changed.
# The signed program's run under Wine is in tests/win32/suites/whole_run.sh.
# Usage: release_test.sh <artifact folder>
set -uo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
artifacts=$(realpath -m "$1")
. "$top/tests/win32/suites/lib.sh"
test_log "$artifacts" release
work=$(mktemp -d /tmp/ftppx-release-XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0

# The sources as a clean clone has them: the files git knows, or without
# git everything but build folders and artifacts.
copy_sources() {
  mkdir -p "$1"
  if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$1")
  else
    (cd "$top" && tar --exclude='./build*' --exclude=./artifacts -cf - .) | tar -xf - -C "$1"
  fi
}
builds=("$work/a/src" "$work/second/folder/ftppx-sources")
outs=(out build-release-two)
sums=()
for i in 0 1; do
  copy_sources "${builds[$i]}"
  if ! FTPPX_WINDOWS_BUILD_DIR="${builds[$i]}/${outs[$i]}" "${builds[$i]}/scripts/build-windows" -DFTPPX_TESTS=OFF \
      -DFTPPX_INSTALLER_SHA256="$(printf '%064d' 0)" \
      >>"$log" 2>&1; then
    say "FAIL: scripts/build-windows in ${builds[$i]}"
    exit 1
  fi
  sums+=("$(sha256sum "${builds[$i]}/${outs[$i]}/bin/ftpPX.exe" | cut -d' ' -f1)")
done
program=${builds[0]}/${outs[0]}/bin/ftpPX.exe
if [ "${sums[0]}" = "${sums[1]}" ]; then
  say "ok: reproducible: ${builds[0]} and ${builds[1]} both give SHA-256 ${sums[0]}"
else
  say "FAIL: not reproducible: ${builds[0]} gives ${sums[0]}, ${builds[1]} gives ${sums[1]}"
  cmp -l "$program" "${builds[1]}/${outs[1]}/bin/ftpPX.exe" | head -20 | tee -a "$log"
  status=1
fi

# The header's fields, read from the file itself.
read -r characteristics dll_characteristics load_flags checksum_ok < <(python3 - "$program" <<'PY'
import struct, sys
image = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", image, 0x3C)[0]
characteristics = struct.unpack_from("<H", image, pe + 22)[0]
optional = pe + 24
dll = struct.unpack_from("<H", image, optional + 70)[0]
rva, size = struct.unpack_from("<II", image, optional + 112 + 8 * 10)
flags = -1
sections = struct.unpack_from("<H", image, pe + 6)[0]
table = optional + struct.unpack_from("<H", image, pe + 20)[0]
for i in range(sections):
    vsize, va, raw_size, raw = struct.unpack_from("<IIII", image, table + 40 * i + 8)
    if size >= 80 and va <= rva < va + max(vsize, raw_size):
        flags = struct.unpack_from("<H", image, raw + rva - va + 78)[0]
# The checksum as the system computes it, its own field counted as zero.
field = optional + 64
data = image[:field] + bytes(4) + image[field + 4:]
if len(data) % 2:
    data += bytes(1)
total = 0
for (word,) in struct.iter_unpack("<H", data):
    total = (total + word) & 0xFFFFFFFF
    total = (total & 0xFFFF) + (total >> 16)
total = (total & 0xFFFF) + (total >> 16)
checksum_ok = int(struct.unpack_from("<I", image, field)[0] == total + len(image))
print(characteristics, dll, flags, checksum_ok)
PY
)
say "  $(x86_64-w64-mingw32-objdump -p "$program" | grep -m1 DllCharacteristics)"
for flag in 0x20:HIGH_ENTROPY_VA 0x40:DYNAMIC_BASE 0x100:NX_COMPAT 0x8000:TERMINAL_SERVER_AWARE; do
  if (( dll_characteristics & ${flag%%:*} )); then
    say "ok: DllCharacteristics has ${flag#*:}"
  else
    say "FAIL: DllCharacteristics lacks ${flag#*:} ($(printf '0x%04x' "$dll_characteristics"))"
    status=1
  fi
done
if [ "$checksum_ok" = 1 ]; then
  say "ok: the PE header's checksum is the image's"
else
  say "FAIL: the PE header's checksum is not the image's (stale after the load configuration's patch)"
  status=1
fi
for version in 1.2.3 1.0.0.65536 1.0.0.0-beta 1.0.0.0; do
  if cmake -DFTPPX_VERSION="$version" -P "$top/cmake/version_check.cmake" >>"$log" 2>&1; then
    verdict=taken
  else
    verdict=refused
  fi
  expected=refused
  [ "$version" = 1.0.0.0 ] && expected=taken
  if [ "$verdict" = "$expected" ]; then
    say "ok: FTPPX_VERSION $version is $verdict at configure time"
  else
    say "FAIL: FTPPX_VERSION $version is $verdict at configure time, not $expected"
    status=1
  fi
done
if (( characteristics & 0x1 )); then
  say "FAIL: the relocations are stripped (no ASLR)"
  status=1
fi
if [ "$load_flags" = 2048 ]; then
  say "ok: the load configuration's DependentLoadFlags is LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800)"
else
  say "FAIL: DependentLoadFlags is $load_flags, not 0x800 (-1: no load configuration)"
  status=1
fi
if grep -qa 'stack smashing detected' "$program"; then
  say "ok: the stack protector's runtime is linked in"
else
  say "FAIL: no stack protector runtime in the program"
  status=1
fi
# No test seam in the program nor in the layer's release library it is
# linked with (the program is stripped; the library keeps its symbols).
if "$top/tests/support/scripts/no_test_seams.sh" x86_64-w64-mingw32-nm "$program" \
    "${builds[0]}/${outs[0]}/platform/libpxplatform_release.a" >"$work/seams.out" 2>&1; then
  say "ok: no test seam in the program or its platform library"
else
  sed 's/^/  /' "$work/seams.out" | tee -a "$log"
  say "FAIL: the release build holds test seams"
  status=1
fi

# The KnownDLLs of Windows 10 and 11 (HKLM\SYSTEM\CurrentControlSet\
# Control\Session Manager\KnownDLLs, without the wow64 ones), and comctl32,
# which the manifest binds to the system's side-by-side copy.
known=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt normaliz"
known+=" nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32 ws2_32 comctl32 "
imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
foreign=""
for name in $imports; do
  [[ $known == *" ${name%.dll} "* ]] || foreign+="$name "
done
size=$(stat -c %s "$program")
if [ -z "$foreign" ] && [ "$size" -lt $((2 * 1024 * 1024)) ]; then
  say "ok: imports only $imports($size bytes)"
else
  say "FAIL: imports ${foreign:-nothing} outside the KnownDLLs; $size bytes"
  status=1
fi

# Signing with a throwaway certificate.
password=test-$$-password
test_certificate "$work" "$password" || { say "FAIL: openssl cannot make the test certificate"; exit 1; }
if ! FTPPX_SIGN_PASSWORD=$password FTPPX_WINDOWS_BUILD_DIR="${builds[0]}/${outs[0]}" \
    "${builds[0]}/scripts/build-windows" --sign "$work/key.p12" >"$work/sign.out" 2>&1; then
  cat "$work/sign.out" >>"$log"
  say "FAIL: scripts/build-windows --sign"
  exit 1
fi
cat "$work/sign.out" >>"$log"
signed=${builds[0]}/${outs[0]}/bin/signed/ftpPX.exe
if osslsigncode verify -CAfile "$work/cert.pem" -in "$signed" >"$artifacts/release_verify.out" 2>&1; then
  say "ok: osslsigncode verify: $(grep -E '^Signature verification' "$artifacts/release_verify.out")"
else
  say "FAIL: the signed program does not verify"
  sed 's/^/  /' "$artifacts/release_verify.out" | tee -a "$log"
  status=1
fi
# One byte of the code changed after signing.
altered=$work/altered.exe
cp "$signed" "$altered"
python3 - "$altered" <<'PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    image = f.read()
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    table = pe + 24 + struct.unpack_from("<H", image, pe + 20)[0]
    for i in range(struct.unpack_from("<H", image, pe + 6)[0]):
        if image[table + 40 * i:table + 40 * i + 8].rstrip(b"\0") == b".text":
            offset = struct.unpack_from("<I", image, table + 40 * i + 20)[0] + 4096
            f.seek(offset)
            f.write(bytes([image[offset] ^ 0xFF]))
PY
if osslsigncode verify -CAfile "$work/cert.pem" -in "$altered" >"$artifacts/release_verify_altered.out" 2>&1; then
  say "FAIL: a signed then altered program still verifies"
  status=1
else
  say "ok: a signed then altered program fails: $(grep -m1 -iE 'mismatch|failed' "$artifacts/release_verify_altered.out")"
fi
# The wrong password signs nothing.
if FTPPX_SIGN_PASSWORD=wrong FTPPX_WINDOWS_BUILD_DIR="${builds[0]}/${outs[0]}" \
    "${builds[0]}/scripts/build-windows" --sign "$work/key.p12" >>"$log" 2>&1; then
  say "FAIL: signing with a wrong password succeeded"
  status=1
else
  say "ok: signing with a wrong password fails"
fi
exit $status
