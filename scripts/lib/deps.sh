# Debian packages that building, testing, the demo and the benchmarks need.
FTPPX_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libglib2.0-dev libgtk-3-dev libssl-dev libgtest-dev libgmock-dev
  vsftpd python3 python3-pyftpdlib
  xvfb xdotool imagemagick x11-utils
  curl wget lftp time iproute2 util-linux
)

# Installs the packages that are missing, with apt-get, when running as root.
install_dependencies() {
  local missing=() p
  for p in "${FTPPX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "missing Debian packages (install them as root): ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Servers are started by the tests themselves; keep the packages' own
  # services from starting during the install.
  local policy=/usr/sbin/policy-rc.d created=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod +x "$policy" && created=1
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  if [ "$created" = 1 ]; then rm -f "$policy"; fi
}
