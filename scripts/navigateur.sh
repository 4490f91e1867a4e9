#!/usr/bin/env bash
# Browser tests of the web player: Debian's chromium, driven by
# playwright-core, against the built program (build/kova-iptv).
# Run alone after a build, or from tester.sh. Extra arguments go to node --test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

[ -x build/kova-iptv ] || { echo "build/kova-iptv manque : construisez d'abord." >&2; exit 1; }
[ -f build/www/lib/hls.min.js ] || { echo "build/www/lib/ manque : lancez « npm ci » puis reconstruisez." >&2; exit 1; }

tests=(node --test --test-concurrency=1 "$@" tests/browser/)
# In a network namespace of its own the whole run (program, origin, browser)
# sees only loopback: nothing can reach the internet, and the channel list
# comes from the shipped snapshot.
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "${tests[@]}"
fi
echo "Avertissement : pas d'espace réseau isolé (root et unshare requis) ; les tests tournent sur le réseau de la machine." >&2
exec "${tests[@]}"
