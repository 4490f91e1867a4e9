# Shared by the README commands and the scripts beside them: installs what
# is missing, configures and builds into build/, runs the tests. Sourced, not run.
set -euo pipefail
RACINE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$RACINE"

# What building and running the program need (scripts/lancer.sh).
PAQUETS_PROGRAMME=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libboost-json1.81-dev libboost-program-options1.81-dev libssl-dev ca-certificates
  libfltk1.3-dev fluid  # fluid: FLTK's CMake package wants it
  libsqlite3-dev libexpat1-dev zlib1g-dev
  xdg-utils nodejs
)
# What the tests, the packages and the benchmarks add (scripts/tester.sh).
PAQUETS_TESTS=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  curl openssl python3
  ffmpeg nginx wrk tinyproxy stress-ng  # stress-ng: load beside the tests, to prove them
  xvfb xauth xdotool imagemagick x11-utils
  chromium iproute2 util-linux
  g++-mingw-w64-x86-64-posix
  dpkg-dev file lintian desktop-file-utils
)
# Debian starts these as system services when it installs them; the tests
# only want the programs and start their own instances.
SERVICES_TESTS=(nginx tinyproxy)

est_installe() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# $1: "programme" (build and run) or "tests" (everything).
installer_paquets() {
  local usage="$1" paquets=("${PAQUETS_PROGRAMME[@]}") manquants=() p
  [ "$usage" = tests ] && paquets+=("${PAQUETS_TESTS[@]}")
  for p in "${paquets[@]}"; do
    est_installe "$p" || manquants+=("$p")
  done
  # npm comes with some nodejs packages (NodeSource), apart in Debian's.
  command -v npm >/dev/null || manquants+=(npm)
  if ((${#manquants[@]})); then
    echo "Installation des paquets manquants : ${manquants[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${manquants[@]}"
    arreter_services "$sudo" "${manquants[@]}"
  fi
  installer_modules_npm "$usage"
}

# Stops and disables the services of the packages just installed (never one
# that was there before: it may be the user's own).
arreter_services() {
  local sudo="$1" s p; shift
  for s in "${SERVICES_TESTS[@]}"; do
    for p in "$@"; do
      [ "$p" = "$s" ] || continue
      if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
        $sudo systemctl disable --now "$s" >/dev/null 2>&1 || true
      else
        $sudo service "$s" stop >/dev/null 2>&1 || true
        $sudo update-rc.d "$s" disable >/dev/null 2>&1 || true
      fi
    done
  done
}

# The player's libraries for running; the development ones (the browser
# driver) for the tests. A marker tells which kind of tree is there, so that
# a tree installed without the development packages never passes for a full one.
installer_modules_npm() {
  local usage="$1" marque=node_modules/.kova-npm
  [ -f package-lock.json ] || return 0
  if [ -f "$marque" ] && [ "$marque" -nt package-lock.json ] &&
     { [ "$usage" = programme ] || [ "$(cat "$marque")" = complet ]; }; then
    return 0
  fi
  if [ "$usage" = tests ]; then
    npm ci --no-audit --no-fund && echo complet > "$marque"
  else
    npm ci --omit=dev --no-audit --no-fund && echo programme > "$marque"
  fi
}

construire() {
  cmake -S . -B build -G Ninja "$@" >/dev/null
  cmake --build build
}

# Every test but the packages and the fuzzers, on the builds already made
# (build/, build-asan/, build-tsan/): the unit, integration and black-box
# tests, the same under AddressSanitizer + UndefinedBehaviorSanitizer and
# under ThreadSanitizer, then the browser tests. Stops at the first failure.
#
# The window test drives a real X server and its pointer: it runs alone.
# Every test runs once: one that fails only on a busy machine is a fault to
# find. Under the sanitizers, the test that starves the program of
# descriptors (40 in all) stays out, since the sanitizer runtime needs
# descriptors of its own.
tests_du_dossier() {
  local dossier="$1"; shift
  ctest --test-dir "$dossier" --output-on-failure --no-tests=error -j2 -E '^fenetre$' "$@"
  ctest --test-dir "$dossier" --output-on-failure --no-tests=error -R '^fenetre$'
}

lancer_tests() {
  echo "== Tests =="
  tests_du_dossier build
  echo "== Tests sous AddressSanitizer + UndefinedBehaviorSanitizer =="
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    tests_du_dossier build-asan -E '^(fenetre|Descripteurs\..*)$'
  echo "== Tests sous ThreadSanitizer =="
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    tests_du_dossier build-tsan -E '^(fenetre|Descripteurs\..*)$'
  echo "== Navigateur =="
  scripts/navigateur.sh
}
