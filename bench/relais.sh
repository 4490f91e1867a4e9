#!/usr/bin/env bash
# The stream relay "/p" against two peers measured in this same run: the
# origin itself (nginx serving files) and nginx as a plain reverse proxy that
# opens a new upstream connection per request, as the relay does.
#   - one 1 GiB body (curl), with the relay's resident memory while it flows;
#   - 2 MB segments at 1, 16 and 64 connections (wrk, three rounds);
#   - the time to the first byte of a segment on a fresh connection (curl);
#   - CPU seconds per GB moved, for the relay and for the proxy's workers.
# Builds nothing: build the kova-iptv target first. A few minutes at most.
#   bench/relais.sh [DOSSIER_DE_CONSTRUCTION]     (build/ by default)
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
construction="${1:-$racine/build}"
DUREE="${DUREE:-5s}"  # each wrk run
source "$racine/bench/relais_commun.sh" nginx wrk curl python3

# ---- the files, the origin, the proxy, the relay
mkdir -p "$tmp/www" "$tmp/donnees"
truncate -s 1G "$tmp/www/grand.bin"
cat "$tmp/www/grand.bin" > /dev/null  # into the page cache, for every peer alike
head -c 2000000 /dev/urandom > "$tmp/www/seg.ts"

port_origine=$(port_libre)
port_proxy=$(port_libre)
port_relais=$(port_libre)
nginx_conf() {  # $1: name, $2: port, $3: location body
  mkdir -p "$tmp/$1/logs"
  cat > "$tmp/$1/nginx.conf" <<CONF
daemon off;
user root;
worker_processes auto;
pid $tmp/$1/nginx.pid;
error_log $tmp/$1/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $tmp/$1/body;
  proxy_temp_path $tmp/$1/proxy;
  server {
    listen 127.0.0.1:$2 backlog=1024;
    location / { $3 }
  }
}
CONF
}
nginx_conf origine "$port_origine" "root $tmp/www;"
nginx_conf proxy "$port_proxy" "proxy_pass http://127.0.0.1:$port_origine;"
nginx -p "$tmp/origine" -c "$tmp/origine/nginx.conf" & pids+=($!)
nginx -p "$tmp/proxy" -c "$tmp/proxy/nginx.conf" & pid_proxy=$!; pids+=($pid_proxy)
XDG_DATA_HOME="$tmp/donnees" "$programme" --port "$port_relais" --sans-navigateur --sans-fenetre \
  >/dev/null 2>&1 & pid_relais=$!; pids+=($pid_relais)
attendre_port "$port_origine"; attendre_port "$port_proxy"; attendre_port "$port_relais"

encoder() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="-._~"))' "$1"; }
direct() { echo "http://127.0.0.1:$port_origine/$1"; }
proxy() { echo "http://127.0.0.1:$port_proxy/$1"; }
relais() { echo "http://127.0.0.1:$port_relais/p?u=$(encoder "$(direct "$1")")"; }

# CPU seconds (user + system) used so far by these processes.
tck=$(getconf CLK_TCK)
cpu() {
  local total=0
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat")))
  done
  echo "$total"
}
travailleurs_proxy() { pgrep -P "$pid_proxy" | tr '\n' ' '; }

resultats="$tmp/resultats"
: > "$resultats"
noter() { echo "$*" >> "$resultats"; }

# Every measure is taken twice, the peers taking turns, and the better of the
# two kept: the machine is shared, and a busy moment should not decide.
# ---- one large body
curl -s -o /dev/null "$(relais seg.ts)"  # warm-up (page cache, first connection)
for _ in 1 2; do for cible in direct proxy relais; do
  url=$($cible grand.bin)
  if [ "$cible" = relais ]; then
    rss_avant=$(awk '/VmRSS/{print $2}' "/proc/$pid_relais/status")
    ( max=0; while kill -0 "$pid_relais" 2>/dev/null; do
        r=$(awk '/VmRSS/{print $2}' "/proc/$pid_relais/status"); [ "$r" -gt "$max" ] && max=$r
        echo "$max" > "$tmp/rss_max"; sleep 0.05; done ) & echantillonneur=$!
  fi
  avant_r=$(cpu "$pid_relais"); avant_p=$(cpu $(travailleurs_proxy))
  debit=$(curl -s -o /dev/null -w '%{speed_download} %{size_download}' "$url")
  apres_r=$(cpu "$pid_relais"); apres_p=$(cpu $(travailleurs_proxy))
  [ "$cible" = relais ] && { kill "$echantillonneur"; wait "$echantillonneur" 2>/dev/null || true; }
  noter "grand $cible $debit $((apres_r - avant_r)) $((apres_p - avant_p))"
done; done
noter "rss $rss_avant $(cat "$tmp/rss_max")"

# ---- 2 MB segments: three rounds, the peers taking turns within each, so
# that a ratio compares runs a few seconds apart on the same machine.
for tour in 1 2 3; do
  for c in 1 16 64; do
    for cible in direct proxy relais; do
      avant_r=$(cpu "$pid_relais"); avant_p=$(cpu $(travailleurs_proxy))
      sortie=$(wrk -t1 -c"$c" -d"$DUREE" --timeout 10s "$($cible seg.ts)")
      apres_r=$(cpu "$pid_relais"); apres_p=$(cpu $(travailleurs_proxy))
      rps=$(awk '/Requests\/sec/{print $2}' <<<"$sortie")
      total=$(awk '/requests in/{print $1}' <<<"$sortie")
      erreurs=$(awk '/Non-2xx|Socket errors/{print}' <<<"$sortie" | tr '\n' ' ')
      noter "seg$c $cible $rps $total $((apres_r - avant_r)) $((apres_p - avant_p)) $tour $erreurs"
    done
  done
done

# ---- time to the first byte of a segment, fresh connection each time
for cible in direct proxy relais; do
  url=$($cible seg.ts)
  temps=$(for _ in $(seq 40); do curl -s -o /dev/null -w '%{time_starttransfer}\n' "$url"; done | tr '\n' ' ')
  noter "ttfb $cible $temps"
done

python3 - "$resultats" "$tck" <<'PY'
import statistics, sys
tck = float(sys.argv[2])
lignes = [l.split() for l in open(sys.argv[1])]


def meilleures(genre, rang):
    """Per peer, the better of its runs (by the value in column `rang`)."""
    m = {}
    for l in lignes:
        if l[0] == genre and (l[1] not in m or float(l[rang]) > float(m[l[1]][rang])):
            m[l[1]] = l
    return m


grand = meilleures("grand", 2)
Go = 1e9

def f(x):
    return f"{x:6.2f}"

print("== Un corps de 1 Gio (curl, un flux) ==")
vd = float(grand["direct"][2])
for cible in ("direct", "proxy", "relais"):
    v = float(grand[cible][2])
    print(f"  {cible:7} {v / 1e6:9.0f} Mo/s  {f(v / vd)} × direct")
octets = float(grand["relais"][3])
cpu_r = float(grand["relais"][4]) / tck / (octets / Go)
cpu_p = float(grand["proxy"][5]) / tck / (float(grand["proxy"][3]) / Go)
print(f"  relais / proxy nginx : {f(float(grand['relais'][2]) / float(grand['proxy'][2]))}")
print(f"  CPU par Go : relais {cpu_r:.2f} s, proxy nginx {cpu_p:.2f} s")
rss = next(l for l in lignes if l[0] == "rss")
print(f"  mémoire résidente du relais : {int(rss[1]) / 1024:.1f} Mio avant, "
      f"{int(rss[2]) / 1024:.1f} Mio au plus pendant le flux "
      f"(+{(int(rss[2]) - int(rss[1])) / 1024:.1f} Mio)")

print("== Segments de 2 Mo (wrk -t1, trois tours ; relais / proxy nginx par tour) ==")
print(f"  {'connexions':>10} {'tour':>4} {'direct r/s':>11} {'proxy r/s':>10} {'relais r/s':>11} "
      f"{'proxy×dir':>10} {'relais/proxy':>13} {'CPU/Go relais':>14} {'CPU/Go proxy':>13}")
for c in ("1", "16", "64"):
    tours = sorted({l[6] for l in lignes if l[0] == "seg" + c})
    rapports = []
    for tour in tours:
        d = {l[1]: l for l in lignes if l[0] == "seg" + c and l[6] == tour}
        r = {k: float(v[2]) for k, v in d.items()}
        go_r = float(d["relais"][3]) * 2e6 / Go
        go_p = float(d["proxy"][3]) * 2e6 / Go
        cr = float(d["relais"][4]) / tck / go_r if go_r else float("nan")
        cp = float(d["proxy"][5]) / tck / go_p if go_p else float("nan")
        rapports.append(r["relais"] / r["proxy"])
        print(f"  {c:>10} {tour:>4} {r['direct']:11.1f} {r['proxy']:10.1f} {r['relais']:11.1f} "
              f"{f(r['proxy'] / r['direct']):>10} {f(rapports[-1]):>13} {cr:13.2f}s {cp:12.2f}s")
        for v in d.values():
            if len(v) > 7:
                print("    ", v[1], " ".join(v[7:]))
    print(f"  {c:>10} relais / proxy par tour : " + ", ".join(f"{x:.2f}" for x in rapports) +
          f" (le plus bas {min(rapports):.2f})")

print("== Premier octet d'un segment, connexion neuve (médiane de 40, curl) ==")
t = {l[1]: statistics.median(map(float, l[2:])) * 1000 for l in lignes if l[0] == "ttfb"}
print(f"  direct {t['direct']:.2f} ms, proxy nginx {t['proxy']:.2f} ms (+{t['proxy'] - t['direct']:.2f}), "
      f"relais {t['relais']:.2f} ms (+{t['relais'] - t['direct']:.2f})")
PY
