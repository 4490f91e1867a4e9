#!/usr/bin/env bash
# A flood of idle local connections (20 000 by default, none sending a byte)
# against the built program: its threads and resident memory stay bounded,
# and the player's own requests (the page, the channel list) are still
# answered meanwhile. Prints the figures as ratios to the same program
# measured without the flood in the same run.
#   bench/oisifs.sh [DOSSIER_DE_CONSTRUCTION]     (build/ by default)
#   OISIFS=20000 bench/oisifs.sh
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
construction="${1:-$racine/build}"
OISIFS="${OISIFS:-20000}"
source "$racine/bench/relais_commun.sh" curl python3

port=$(port_libre)
mkdir -p "$tmp/donnees"
XDG_DATA_HOME="$tmp/donnees" "$programme" --port "$port" --sans-navigateur --sans-fenetre \
  >/dev/null 2>&1 &
kova=$!
pids+=("$kova")
attendre_port "$port"

mesure() {  # threads, resident KiB
  awk '/^Threads:/ {t=$2} /^VmRSS:/ {r=$2} END {print t, r}' "/proc/$kova/status"
}
# The player's requests: the page and the channel list, 20 times; total seconds.
joueur() {
  local debut fin
  debut=$(date +%s.%N)
  for _ in $(seq 20); do
    curl -sf -o /dev/null --max-time 30 "http://127.0.0.1:$port/" || { echo ECHEC; return; }
    curl -sf -o /dev/null --max-time 30 "http://127.0.0.1:$port/api/playlist" || { echo ECHEC; return; }
  done
  fin=$(date +%s.%N)
  python3 -c "print(f'{$fin - $debut:.3f}')"
}

joueur >/dev/null  # the list's first answer (cache, snapshot) out of the way
read -r fils0 rss0 < <(mesure)
seul=$(joueur)

# The flood, held open while we measure.
cat > "$tmp/oisifs.py" <<'PY'
import resource, socket, sys, time
n, port, signal = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
dur = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (dur, dur))
clients = []
for i in range(n):
    s = socket.socket()
    s.connect(("127.0.0.1", port))
    clients.append(s)
open(signal, "w").write(str(len(clients)))
time.sleep(3600)
PY
# In groups of 5 000: a process may hold no more descriptors than its limit.
groupes=$(( (OISIFS + 4999) / 5000 ))
flot=()
for g in $(seq "$groupes"); do
  n=$(( g < groupes ? 5000 : OISIFS - 5000 * (groupes - 1) ))
  python3 "$tmp/oisifs.py" "$n" "$port" "$tmp/prets.$g" &
  pids+=($!); flot+=($!)
done
pic_fils=0; pic_rss=0
while [ "$(ls "$tmp" | grep -c '^prets\.')" -lt "$groupes" ]; do
  for p in "${flot[@]}"; do kill -0 "$p" 2>/dev/null || { echo "un groupe de clients a échoué" >&2; exit 1; }; done
  read -r f r < <(mesure)
  (( f > pic_fils )) && pic_fils=$f
  (( r > pic_rss )) && pic_rss=$r
  sleep 0.2
done
pendant=$(joueur)
read -r f r < <(mesure)
(( f > pic_fils )) && pic_fils=$f
(( r > pic_rss )) && pic_rss=$r

echo "== $OISIFS connexions oisives =="
echo "fils : $fils0 sans elles, $pic_fils au plus pendant (×$(python3 -c "print(round($pic_fils/$fils0,1))"))"
echo "mémoire résidente : $((rss0/1024)) Mio sans elles, $((pic_rss/1024)) Mio au plus pendant (×$(python3 -c "print(round($pic_rss/$rss0,1))"))"
if [ "$pendant" = ECHEC ] || [ "$seul" = ECHEC ]; then
  echo "lecteur : ÉCHEC d'une requête (seul : $seul, pendant : $pendant)"; exit 1
fi
echo "lecteur (20 × page et liste) : ${seul} s seul, ${pendant} s pendant (×$(python3 -c "print(round($pendant/$seul,2))"))"
