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

lancer_tests
echo "== Paquets =="
scripts/paquet.sh
echo "== Fuzzing =="
ctest --test-dir build-fuzz --output-on-failure --no-tests=error
