# Debian packages that building, testing, the demo and the benchmarks need.
FTPPX_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libglib2.0-dev libgtk-3-dev libssl-dev libgtest-dev libgmock-dev
  vsftpd python3 python3-pyftpdlib
  dante-server squid tinyproxy nftables
  xvfb xdotool imagemagick x11-utils openbox
  fonts-noto-cjk fonts-noto-core fonts-dejavu-core
  curl wget lftp aria2 bc time iproute2 util-linux procps
  dpkg-dev desktop-file-utils nftables
)
# The fuzz targets (clang's libFuzzer, in libclang-rt-14-dev on Debian 12;
# llvm for llvm-symbolizer's stack traces). scripts/test requires them like
# the others; the demo does not need them.
FTPPX_FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)

# apt-get waits this long (seconds) for another apt-get or dpkg to let go
# of the package lock instead of giving up at once.
FTPPX_APT_LOCK_TIMEOUT=${FTPPX_APT_LOCK_TIMEOUT:-900}
apt_get() { apt-get -o DPkg::Lock::Timeout="$FTPPX_APT_LOCK_TIMEOUT" "$@"; }

# Prints the packages of the given names that are not installed.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# install_packages <required...> [-- <optional...>]: installs the packages
# that are missing, with apt-get, when running as root. Answers 1 (and says
# why) when a required one is missing and cannot be installed; a missing
# optional one is reported but fails nothing.
install_packages() {
  local required=() optional_wanted=() missing optional
  while [ $# -gt 0 ] && [ "$1" != -- ]; do required+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  optional_wanted=("$@")
  mapfile -t missing < <(missing_packages "${required[@]}" | sort -u)
  mapfile -t optional < <(missing_packages "${optional_wanted[@]}")
  [ ${#missing[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    if [ ${#optional[@]} -gt 0 ]; then
      echo "missing optional Debian packages (install them as root): ${optional[*]}" >&2
    fi
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "missing Debian packages (install them as root): ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]} ${optional[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq || { echo "apt-get update failed" >&2; return 1; }
  # Servers are started by the tests themselves; keep the packages' own
  # services from starting during the install.
  local policy=/usr/sbin/policy-rc.d created=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod +x "$policy" && created=1
  fi
  local failed=0
  if [ ${#missing[@]} -gt 0 ] && ! apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    echo "could not install: ${missing[*]}" >&2
    failed=1
  fi
  if [ ${#optional[@]} -gt 0 ] && ! apt_get install -y -qq --no-install-recommends "${optional[@]}" >/dev/null; then
    echo "could not install the optional packages: ${optional[*]}" >&2
  fi
  if [ "$created" = 1 ]; then rm -f "$policy"; fi
  return $failed
}

# install_dependencies [fuzz] [windows]: what building and testing need;
# with "fuzz" the fuzz targets' packages, with "windows" the Windows build's,
# all in the same install, so that a package that cannot be had fails the
# run in seconds.
install_dependencies() {
  local wanted=("${FTPPX_PACKAGES[@]}") part
  for part in "$@"; do
    case $part in
      fuzz) wanted+=("${FTPPX_FUZZ_PACKAGES[@]}") ;;
      windows) wanted+=("${FTPPX_WINDOWS_PACKAGES[@]}") ;;
      *) echo "install_dependencies: unknown part $part" >&2; return 1 ;;
    esac
  done
  install_packages "${wanted[@]}"
}

# What the Windows build, its signing and its tests under Wine need
# (scripts/build-windows; python3 patches the load configuration).
FTPPX_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64 wine wine64 fonts-wine xvfb xdotool imagemagick x11-utils openbox
  cmake ninja-build ccache googletest python3 python3-pyftpdlib osslsigncode openssl
)

# The Windows build's packages alone (scripts/build-windows, the Windows demo).
install_windows_dependencies() { install_packages "${FTPPX_WINDOWS_PACKAGES[@]}"; }
