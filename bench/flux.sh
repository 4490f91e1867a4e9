#!/usr/bin/env bash
# Live streams through the relay "/p" beside the same origin read directly,
# both at once: paced origins at 128 kbit/s (a radio), 240 kbit/s (a small
# raw TS), 2 and 8 Mbit/s; the time to the first byte and the longest gap
# between two arrivals, for each reader (bench/flux_mesure.py). Builds
# nothing: build the kova-iptv target first. About a minute.
#   bench/flux.sh [DOSSIER_DE_CONSTRUCTION]     (build/ by default)
#   DUREE=20 bench/flux.sh build                 (seconds per rate, 10 by default)
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
construction="${1:-$racine/build}"
DUREE="${DUREE:-10}"
source "$racine/bench/relais_commun.sh" python3

mkdir -p "$tmp/donnees"
port_relais=$(port_libre)
XDG_DATA_HOME="$tmp/donnees" "$programme" --port "$port_relais" --sans-navigateur --sans-fenetre \
  >/dev/null 2>&1 & pids+=($!)
attendre_port "$port_relais"
python3 "$racine/bench/flux_mesure.py" "$port_relais" "$DUREE" 128 240 2000 8000
