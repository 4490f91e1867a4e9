#!/usr/bin/env bash
# The local server against nginx serving the same files on the same machine,
# both measured in this run: bursts of connections, idle connections held and
# closed, maximal request heads, quitting under load, then requests per
# second and CPU per request with wrk. Builds nothing: build kova-iptv first.
#   bench/serveur.sh [DOSSIER_DE_CONSTRUCTION]     (build/ by default)
# Takes about three minutes (idle connections wait out the 60 s limit).
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
construction="${1:-$racine/build}"
programme="$construction/kova-iptv"
if [ ! -x "$programme" ]; then
  echo "introuvable : $programme (construisez d'abord la cible kova-iptv)" >&2
  exit 1
fi
for outil in nginx wrk curl; do
  command -v "$outil" >/dev/null || [ -x "/usr/sbin/$outil" ] || { echo "outil absent : $outil" >&2; exit 1; }
done
tmp="$(mktemp -d)"
chmod 755 "$tmp"  # nginx's workers run as another user
trap 'rm -rf "$tmp"' EXIT
# Many idle connections at once on the client side too.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
/usr/bin/python3 "$racine/bench/serveur.py" "$programme" "$construction/www" "$tmp"
