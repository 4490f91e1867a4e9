# Shared set-up of the two README commands: installs what is missing,
# then configures and builds into build/. Sourced, not run.
set -euo pipefail
RACINE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$RACINE"

# Debian packages the build, the tests and the benchmarks need.
PAQUETS=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libboost1.81-dev libboost-program-options1.81-dev libssl-dev libfltk1.3-dev
  libsqlite3-dev libexpat1-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  curl openssl python3 xdg-utils
  ffmpeg nginx wrk stress-ng  # stress-ng: load beside the tests, to prove them
  fluid xvfb xauth xdotool imagemagick x11-utils  # fluid: FLTK's CMake package wants it
  nodejs chromium iproute2 util-linux
  g++-mingw-w64-x86-64-posix
)

installer_paquets() {
  local manquants=()
  for p in "${PAQUETS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
  done
  # npm comes with some nodejs packages (NodeSource), apart in Debian's.
  command -v npm >/dev/null || manquants+=(npm)
  if ((${#manquants[@]})); then
    echo "Installation des paquets manquants : ${manquants[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${manquants[@]}"
  fi
  if [ -f package-lock.json ]; then
    [ -d node_modules ] && [ node_modules -nt package-lock.json ] || npm ci --no-audit --no-fund
  fi
}

construire() {
  cmake -S . -B build -G Ninja "$@" >/dev/null
  cmake --build build
}
