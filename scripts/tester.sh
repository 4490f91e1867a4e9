#!/usr/bin/env bash
# Installs what is missing, builds, then runs every test: the unit,
# integration and black-box tests, then each fuzzer for a short fixed time.
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"
installer_paquets
construire -DKOVA_TESTS=ON -DKOVA_BENCH=ON
"$RACINE/scripts/verifier_windows.sh"

# Fuzzers need clang's libFuzzer; they get a build of their own.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKOVA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz

echo "== Tests =="
ctest --test-dir build --output-on-failure --no-tests=error -j2
echo "== Navigateur =="
scripts/navigateur.sh
echo "== Fuzzing =="
ctest --test-dir build-fuzz --output-on-failure --no-tests=error
