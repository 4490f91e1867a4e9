#!/usr/bin/env bash
# Proves that no test depends on an idle machine: every test of the test
# command but the packages and the fuzzers (see lancer_tests) runs FOIS times
# in a row while `stress-ng --cpu 2` keeps both cores busy beside them.
# Stops at the first failure. Builds nothing: run scripts/tester.sh once
# first, which makes build/, build-asan/ and build-tsan/.
#   scripts/sous_charge.sh [FOIS]            (3 by default)
#   scripts/sous_charge.sh --simples [FOIS]  only the plain build's tests (build/)
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"
passe=lancer_tests
dossiers=(build build-asan build-tsan)
if [ "${1:-}" = --simples ]; then
  passe="tests_du_dossier build"
  dossiers=(build)
  shift
fi
fois="${1:-3}"
for dossier in "${dossiers[@]}"; do
  [ -d "$dossier" ] || { echo "introuvable : $dossier (lancez d'abord scripts/tester.sh)" >&2; exit 1; }
done
command -v stress-ng >/dev/null || { echo "outil absent : stress-ng" >&2; exit 1; }

stress-ng --cpu 2 --quiet & charge=$!
trap 'kill "$charge" 2>/dev/null; wait "$charge" 2>/dev/null' EXIT

for tour in $(seq "$fois"); do
  debut=$SECONDS
  echo "==== Tour $tour sur $fois, à côté de stress-ng --cpu 2 ===="
  $passe
  echo "==== Tour $tour réussi en $(( (SECONDS - debut) / 60 )) min $(( (SECONDS - debut) % 60 )) s ===="
done
