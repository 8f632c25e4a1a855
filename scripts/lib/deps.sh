# Debian packages that building, testing, the demo and the benchmarks need.
FTPPX_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libglib2.0-dev libgtk-3-dev libssl-dev libgtest-dev libgmock-dev
  vsftpd python3 python3-pyftpdlib
  xvfb xdotool imagemagick x11-utils openbox
  curl wget lftp time iproute2 util-linux
)
# Only for the fuzz targets (clang's libFuzzer, in libclang-rt-14-dev on
# Debian 12; llvm for llvm-symbolizer's stack traces). Without them the
# rest still builds and runs.
FTPPX_FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)

# Installs the packages that are missing, with apt-get, when running as root.
# A missing fuzz package is reported but fails nothing.
install_dependencies() {
  local missing=() optional=() p
  for p in "${FTPPX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  for p in "${FTPPX_FUZZ_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || optional+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    if [ ${#optional[@]} -gt 0 ]; then
      echo "missing Debian packages for the fuzz targets (install them as root): ${optional[*]}" >&2
    fi
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "missing Debian packages (install them as root): ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]} ${optional[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Servers are started by the tests themselves; keep the packages' own
  # services from starting during the install.
  local policy=/usr/sbin/policy-rc.d created=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod +x "$policy" && created=1
  fi
  local failed=0
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || failed=1
  fi
  if [ ${#optional[@]} -gt 0 ] && ! apt-get install -y -qq --no-install-recommends "${optional[@]}" >/dev/null; then
    echo "could not install the fuzz targets' packages: ${optional[*]}" >&2
  fi
  if [ "$created" = 1 ]; then rm -f "$policy"; fi
  return $failed
}

# What the Windows build and its tests under Wine need (scripts/build-windows).
FTPPX_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64 wine wine64 fonts-wine xvfb xdotool imagemagick x11-utils openbox
  cmake ninja-build ccache googletest
)

# Installs the Windows packages that are missing; answers 1 (and says why)
# when they are missing and cannot be installed.
install_windows_dependencies() {
  local missing=() p
  for p in "${FTPPX_WINDOWS_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "missing Debian packages for the Windows build (install them as root): ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; then
    echo "could not install the Windows build's packages: ${missing[*]}" >&2
    return 1
  fi
}
