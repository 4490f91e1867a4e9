#!/usr/bin/env bash
# The packages as a user meets them: CPack builds the .deb and the .tar.gz
# from build/, lintian and desktop-file-validate check them, then the .deb is
# unpacked into a temporary root and the program started through its bin/
# link, with a temporary home, and asked for its page, the channel list and a
# relayed address from a local origin. Run after a build, or from tester.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
RACINE="$PWD"

[ -x build/kova-iptv ] || { echo "build/kova-iptv manque : construisez d'abord." >&2; exit 1; }
# In a network namespace of its own, the run sees only loopback: the public
# list is out of reach at once, and the shipped snapshot is served.
if [ -z "${KOVA_RESEAU_ISOLE:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  export KOVA_RESEAU_ISOLE=1
  exec unshare --net sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
tmp="$(mktemp -d)"
pids=()
finir() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap finir EXIT
echec() { echo "ÉCHEC : $*" >&2; exit 1; }

# Waits until file $1 holds text $2 (at most 30 s); $3: the process to watch.
attendre_texte() {
  local i
  for i in $(seq 300); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || break
    sleep 0.1
  done
  echec "« $2 » n'apparaît pas dans $1 : $(cat "$1" 2>/dev/null)"
}

port_libre() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

echo "-- Paquets"
cpack --config build/CPackConfig.cmake -G "DEB;TGZ" -B "$tmp/paquets" >/dev/null
deb="$(ls "$tmp"/paquets/kova-iptv_*.deb)"
tgz="$(ls "$tmp"/paquets/kova-iptv-*.tar.gz)"
dpkg-deb --info "$deb" | grep -E "Depends|Section|Maintainer"
dpkg-deb --info "$deb" | grep -q "Depends:.*libfltk1.3" || echec "dépendances des bibliothèques absentes"
tar tzf "$tgz" | grep -q "/bin/kova-iptv$" || echec "le .tar.gz n'a pas bin/kova-iptv"

echo "-- lintian"
lintian --fail-on error "$deb"

echo "-- Entrée de menu"
dpkg-deb -x "$deb" "$tmp/racine"
desktop-file-validate "$tmp/racine/usr/share/applications/kova-iptv.desktop"
[ -f "$tmp/racine/usr/share/icons/hicolor/scalable/apps/kova-iptv.svg" ] || echec "icône absente"

echo "-- Programme installé"
[ "$(readlink "$tmp/racine/usr/bin/kova-iptv")" = ../lib/kova-iptv/kova-iptv ] ||
  echec "bin/kova-iptv n'est pas le lien attendu"
mkdir -p "$tmp/origine" "$tmp/maison"
head -c 300000 /dev/urandom > "$tmp/origine/flux.ts"
port_origine="$(port_libre)"
python3 -u -m http.server --bind 127.0.0.1 --directory "$tmp/origine" "$port_origine" \
  > "$tmp/origine.log" 2>&1 &
pids+=($!)
attendre_texte "$tmp/origine.log" "Serving HTTP" "$!"

port="$(port_libre)"
HOME="$tmp/maison" XDG_DATA_HOME="$tmp/maison/donnees" \
  "$tmp/racine/usr/bin/kova-iptv" --sans-fenetre --sans-navigateur --port "$port" \
  > "$tmp/programme.log" 2>&1 &
pids+=($!)
attendre_texte "$tmp/programme.log" "127.0.0.1:$port" "$!"
journal="$tmp/maison/donnees/KOVA IPTV/kova_iptv.log"
grep -qF "(www : $tmp/racine/usr/lib/kova-iptv/www)" "$journal" ||
  echec "dossier www inattendu : $(cat "$journal")"

base="http://127.0.0.1:$port"
curl -fsS "$base/" | grep -q "<title>" || echec "« / » ne sert pas le lecteur"
curl -fsS -o "$tmp/liste" "$base/api/playlist"
head -c 7 "$tmp/liste" | grep -q "#EXTM3U" || echec "« /api/playlist » ne sert pas de liste"
curl -fsS -o "$tmp/relaye" "$base/p?u=http%3A%2F%2F127.0.0.1%3A$port_origine%2Fflux.ts"
cmp -s "$tmp/relaye" "$tmp/origine/flux.ts" || echec "le flux relayé diffère de l'original"
echo "Paquet vérifié : $(basename "$deb"), $(basename "$tgz")"
