#!/usr/bin/env bash
# The stream relay "/p" under load and against faulty upstreams, loopback only,
# each phase bounded in time:
#   1. 64 connections for 30 s on relayed 2 MB segments (wrk): no error;
#   2. a soak that zaps once a second across 20 local channels (HLS lists and
#      their segments, and a raw TS stream cut after a second), then checks
#      that the relay's threads, descriptors and resident memory are back at
#      their baseline and that no upstream socket is left open (ss);
#   3. upstreams that are silent, trickle, reset mid-body, send a broken chunk
#      size or an endless list, all at once: each ends its own request only,
#      while a good segment still comes through.
# Builds nothing: build the kova-iptv target first.
#   bench/charge.sh [DOSSIER_DE_CONSTRUCTION]      (build/ by default)
#   CHARGE=30s ZAPPING=600 bench/charge.sh         (the defaults)
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
construction="${1:-$racine/build}"
CHARGE="${CHARGE:-30s}"    # phase 1
ZAPPING="${ZAPPING:-600}"  # phase 2, in seconds (one zap per second)
source "$racine/bench/relais_commun.sh" nginx wrk curl python3 ss
encoder() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="-._~"))' "$1"; }

# ---- 20 channels: an HLS list of 3 segments each (200 KB), and one raw TS stream
mkdir -p "$tmp/www" "$tmp/donnees" "$tmp/nginx/logs"
head -c 2000000 /dev/urandom > "$tmp/www/seg.ts"
for c in $(seq -w 1 20); do
  mkdir -p "$tmp/www/c$c"
  printf '#EXTM3U\n#EXT-X-TARGETDURATION:2\n' > "$tmp/www/c$c/index.m3u8"
  for s in 1 2 3; do
    head -c 200000 /dev/urandom > "$tmp/www/c$c/s$s.ts"
    printf '#EXTINF:2,\ns%s.ts\n' "$s" >> "$tmp/www/c$c/index.m3u8"
  done
done
port_origine=$(port_libre)
cat > "$tmp/nginx/nginx.conf" <<CONF
daemon off;
user root;
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }
  server { listen 127.0.0.1:$port_origine backlog=1024; location / { root $tmp/www; } }
}
CONF
nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" & pids+=($!)

# The scripted origin of the tests, for the raw stream and the faults.
python3 - "$tmp/scenario.json" <<PY
import json, sys
tete = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n"
liste = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n\r\n#EXTM3U\n"
json.dump({
  "/flux.ts": [["envoyer", tete + "\r\n"]] + [["repeter", "G" * 188, 5000], ["pause", 0.2]] * 50,
  "/muet": [["pause", 60]],
  "/goutte": [["envoyer", tete + "Content-Length: 100000\r\n\r\n"], ["goutte", "x" * 600, 0.1]],
  "/rst": [["envoyer", tete + "Content-Length: 1000000\r\n\r\n"], ["repeter", "x", 300000], ["couper"]],
  "/morceau": [["envoyer", tete + "Transfer-Encoding: chunked\r\n\r\n10000\r\n"], ["repeter", "x", 65536],
               ["envoyer", "\r\nzz\r\n"]],
  "/sans-fin.m3u8": [["envoyer", liste], ["repeter", "#EXTINF:1,\nx.ts\n", 2000000]],
}, open(sys.argv[1], "w"))
PY
mkdir -p "$tmp/recu"
python3 "$racine/tests/peers/origine.py" "$tmp/scenario.json" "$tmp/recu" > "$tmp/port_pair" & pids+=($!)

port_relais=$(port_libre)
XDG_DATA_HOME="$tmp/donnees" "$programme" --port "$port_relais" --sans-navigateur --sans-fenetre \
  >/dev/null 2>"$tmp/erreurs" & pid_relais=$!; pids+=($pid_relais)
attendre_port "$port_origine"; attendre_port "$port_relais"
for _ in $(seq 100); do [ -s "$tmp/port_pair" ] && break; sleep 0.05; done
port_pair=$(head -1 "$tmp/port_pair")
direct() { echo "http://127.0.0.1:$port_origine/$1"; }
relais_de() { echo "http://127.0.0.1:$port_relais/p?u=$(encoder "$1")"; }

etat() {  # threads descriptors rss_kio upstream_sockets
  local fils fd rss amont
  fils=$(awk '/^Threads/{print $2}' "/proc/$pid_relais/status")
  fd=$(ls "/proc/$pid_relais/fd" | wc -l)
  rss=$(awk '/VmRSS/{print $2}' "/proc/$pid_relais/status")
  amont=$(ss -tnH state established "( dport = :$port_origine or dport = :$port_pair )" | wc -l)
  echo "$fils $fd $rss $amont"
}
# Settled state: waits until no upstream socket is left, at most 10 s.
etat_calme() {
  for _ in $(seq 100); do
    [ "$(etat | awk '{print $4}')" = 0 ] && break
    sleep 0.1
  done
  etat
}
afficher_etat() {  # $1: label, $2: "threads fds rss upstream"
  read -r f d r a <<<"$2"
  printf '  %-22s %3d fils, %3d descripteurs, %6.1f Mio résidents, %d socket(s) amont\n' \
    "$1" "$f" "$d" "$(echo "$r / 1024" | bc -l)" "$a"
}

echo "== 1. Charge : 64 connexions pendant $CHARGE sur des segments de 2 Mo relayés =="
curl -s -o /dev/null "$(relais_de "$(direct seg.ts)")"
base=$(etat_calme)
sortie=$(wrk -t2 -c64 -d"$CHARGE" --timeout 10s "$(relais_de "$(direct seg.ts)")")
awk '/Requests\/sec|requests in|Non-2xx|Socket errors|Latency/' <<<"$sortie" | sed 's/^/  /'
grep -qE 'Non-2xx|Socket errors' <<<"$sortie" && echo "  ERREURS pendant la charge" || echo "  aucune erreur"
afficher_etat "avant" "$base"
afficher_etat "après (au calme)" "$(etat_calme)"

echo "== 2. Zapping : une chaîne par seconde pendant $ZAPPING s, 20 chaînes =="
# Relay addresses made once: the loop below keeps to one zap per second.
listes=()
for c in $(seq -w 1 20); do listes+=("$(relais_de "$(direct "c$c/index.m3u8")")"); done
flux_relaye=$(relais_de "http://127.0.0.1:$port_pair/flux.ts")
base=$(etat_calme)
echecs=0
for i in $(seq 0 $((ZAPPING - 1))); do
  debut=$(date +%s.%N)
  n=$((i % 21))
  if [ "$n" = 20 ]; then
    # The raw stream: one second of it, then the viewer moves on.
    curl -s -o /dev/null --max-time 1 "$flux_relaye" || true
  else
    liste=$(curl -s -f "${listes[$n]}") || { echecs=$((echecs + 1)); continue; }
    premier=$(grep -m1 '^/p?u=' <<<"$liste") || { echecs=$((echecs + 1)); continue; }
    curl -s -f -o /dev/null "http://127.0.0.1:$port_relais$premier" || echecs=$((echecs + 1))
  fi
  reste=$(echo "1 - ($(date +%s.%N) - $debut)" | bc -l)
  [ "${reste:0:1}" = "-" ] || sleep "$reste"
done
echo "  $ZAPPING changements de chaîne, $echecs échec(s)"
afficher_etat "avant" "$base"
afficher_etat "après (au calme)" "$(etat_calme)"

echo "== 3. Serveurs fautifs, tous à la fois, pendant qu'un segment passe =="
fautes=()
for chemin in muet goutte rst morceau sans-fin.m3u8; do
  ( debut=$(date +%s.%N)
    code=$(curl -s -o /dev/null --max-time 40 -w '%{http_code} %{size_download}' \
      "$(relais_de "http://127.0.0.1:$port_pair/$chemin")") || true
    printf '  %-14s %-14s %5.1f s\n' "$chemin" "${code:-coupé}" "$(echo "$(date +%s.%N) - $debut" | bc -l)"
  ) & fautes+=($!)
done
sleep 1
bon=$(curl -s -o /dev/null --max-time 10 -w '%{http_code} %{size_download}' "$(relais_de "$(direct seg.ts)")")
echo "  segment pendant ce temps : $bon (attendu : 200 2000000)"
wait "${fautes[@]}" 2>/dev/null || true
kill -0 "$pid_relais" && echo "  le relais tourne toujours" || echo "  LE RELAIS S'EST ARRÊTÉ"
afficher_etat "après (au calme)" "$(etat_calme)"
[ -s "$tmp/erreurs" ] && { echo "  rapports d'échec du relais :"; grep -c -- '-----' "$tmp/erreurs" | sed 's/^/    lignes de cadre : /'; }
exit 0
