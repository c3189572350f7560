# Shared by scripts/run-demo and scripts/run-tests: install what is missing,
# configure and build.  Sourced, not run.

QB_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QB_BUILD="${QB_BUILD:-$QB_ROOT/build}"

# Debian 12 packages the build, the tests and the demo need.
QB_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgmime-3.0-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-aiosmtpd dovecot-imapd openssl curl
)

qb_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs only the packages not installed yet, so a second run is quick.
qb_install_missing() {
  local missing=() p
  for p in "${QB_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    qb_as_root apt-get update -qq
    qb_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi
}

qb_build() {
  # A compiler cache, when the machine has one, makes rebuilds of other
  # checkouts of the tree quick; CI builds without it.
  local launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$QB_ROOT" -B "$QB_BUILD" -G Ninja -DQB_WERROR=ON "${launcher[@]}" >/dev/null
  cmake --build "$QB_BUILD"
}
