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
  libgtest-dev libgmock-dev libbenchmark-dev
  curl openssl python3 xdg-utils iproute2 util-linux nginx wrk
)

installer_paquets() {
  local manquants=()
  for p in "${PAQUETS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
  done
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
