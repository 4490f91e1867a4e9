#!/usr/bin/env bash
# The channel checks: 2,000 channels spread over 200 loopback hosts of the
# local origin tests/peers/chaines.py (fast, dead, slow, geo-blocked and
# HTML-answering channels), checked with the program's own limits (4 at a
# time, one request a second per host); the time taken against the least
# those rules allow, the verdicts, threads, resident memory and processor
# time. Builds nothing: build banc_verification first.
#   bench/verification.sh [DOSSIER_DE_CONSTRUCTION] [CHAINES] [INTERVALLE_MS]
#   (build/, 2000, 1000: about a quarter of an hour; 2000 250 for a short run)
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
construction="${1:-$racine/build}"
chaines="${2:-2000}"
intervalle="${3:-1000}"
hotes=200
banc="$construction/bench/banc_verification"
if [ ! -x "$banc" ]; then
  echo "introuvable : $banc (construisez d'abord la cible banc_verification)" >&2
  exit 1
fi
tmp="$(mktemp -d)"
origine=""
fin() {
  [ -n "$origine" ] && kill "$origine" 2>/dev/null && wait "$origine" 2>/dev/null
  rm -rf "$tmp"
}
trap fin EXIT

adresses="$(/usr/bin/python3 -c "print(','.join('127.0.1.%d' % i for i in range(1, $hotes + 1)))")"
/usr/bin/python3 "$racine/tests/peers/chaines.py" "$tmp/origine" --hotes "$adresses" --muet \
  > "$tmp/origine.txt" 2>&1 &
origine=$!
for _ in $(seq 300); do
  grep -q '^port ' "$tmp/origine.txt" && break
  kill -0 "$origine" 2>/dev/null || { cat "$tmp/origine.txt" >&2; exit 1; }
  sleep 0.1
done
port="$(sed -n 's/^port //p' "$tmp/origine.txt")"
# A port where nothing listens: the dead servers.
ferme="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

echo "== Vérification de $chaines chaînes (origine locale, $hotes hôtes) =="
"$banc" "$port" "$hotes" "$ferme" "$chaines" "$intervalle"
