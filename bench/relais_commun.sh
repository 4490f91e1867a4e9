# Shared by the relay's benches (relais.sh, charge.sh): tools, the program,
# a scratch folder whose processes end with the script, free ports. Sourced
# after `racine` and `construction` are set; $@: the tools the bench needs.
programme="$construction/kova-iptv"
for outil in "$@"; do
  command -v "$outil" >/dev/null || { echo "outil absent : $outil" >&2; exit 1; }
done
[ -x "$programme" ] || { echo "introuvable : $programme (construisez la cible kova-iptv)" >&2; exit 1; }

tmp="$(mktemp -d)"
pids=()
arreter() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap arreter EXIT

port_libre() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
attendre_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "le port $1 ne répond pas" >&2; exit 1
}
