#!/usr/bin/env bash
# Installs what is missing, builds, then runs every test: the unit,
# integration and black-box tests, the same again built with
# AddressSanitizer + UndefinedBehaviorSanitizer and with ThreadSanitizer,
# then the browser tests, the packages, and each fuzzer for a short fixed time.
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"
installer_paquets tests
construire -DKOVA_TESTS=ON -DKOVA_BENCH=ON
"$RACINE/scripts/verifier_windows.sh"

# Fuzzers need clang's libFuzzer; they get a build of their own.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKOVA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz

# Sanitizer builds: build types of their own, in folders of their own.
for type in Asan Tsan; do
  dossier="build-${type,,}"
  cmake -S . -B "$dossier" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DKOVA_BENCH=OFF >/dev/null
  cmake --build "$dossier"
done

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
echo "== Paquets =="
scripts/paquet.sh
echo "== Fuzzing =="
ctest --test-dir build-fuzz --output-on-failure --no-tests=error
