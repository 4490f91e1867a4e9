#!/usr/bin/env bash
# The programme guide: importing a generated XMLTV file of about 200 MB
# (gzipped) with this program's importer against a plain Python import
# (gzip + ElementTree.iterparse into sqlite3), both in this run on the same
# file, with each one's peak resident memory; then now/next for 200 channels
# with 500,000 programmes stored. Builds nothing: build banc_guide first.
#   bench/guide.sh [DOSSIER_DE_CONSTRUCTION] [TAILLE_MO]   (build/, 200)
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
construction="${1:-$racine/build}"
taille="${2:-200}"
banc="$construction/bench/banc_guide"
if [ ! -x "$banc" ]; then
  echo "introuvable : $banc (construisez d'abord la cible banc_guide)" >&2
  exit 1
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

echo "== Fichier XMLTV généré (${taille} Mo avant compression) =="
/usr/bin/python3 "$racine/bench/xmltv_gen.py" "$tmp/guide.xml.gz" "$taille" > /dev/null
ls -l "$tmp/guide.xml.gz" | awk '{printf "%.1f Mo compressés\n", $5 / 1e6}'

echo "== Import Python (gzip + iterparse + sqlite3) =="
/usr/bin/python3 "$racine/bench/import_python.py" "$tmp/guide.xml.gz" "$tmp/python.sqlite" | tee "$tmp/python.json"
echo "== Import de ce programme =="
"$banc" importer "$tmp/guide.xml.gz" "$tmp/kova.sqlite" | tee "$tmp/kova.json"
echo "== Maintenant et ensuite, 200 chaînes, 500 000 programmes =="
"$banc" requetes "$tmp/requetes.sqlite" | tee "$tmp/requetes.json"

/usr/bin/python3 - "$tmp" <<'PY'
import json, os, sys
d = sys.argv[1]
py = json.load(open(os.path.join(d, "python.json")))
kv = json.load(open(os.path.join(d, "kova.json")))
rq = json.load(open(os.path.join(d, "requetes.json")))
mo = kv["octets_xml"] / 1e6
assert py["programmes"] == kv["programmes"], "les deux imports n'ont pas le même nombre de programmes"
print()
print(f"{'import':12} {'secondes':>9} {'Mo/s':>7} {'programmes/s':>13} {'pic mémoire':>12}")
for nom, r in (("Python", py), ("KOVA", kv)):
    print(f"{nom:12} {r['secondes']:9.2f} {mo / r['secondes']:7.1f} {r['programmes'] / r['secondes']:13.0f}"
          f" {r['pic_kio'] / 1024:9.1f} Mio")
print(f"rapport de vitesse KOVA / Python : {py['secondes'] / kv['secondes']:.1f}")
print(f"requêtes maintenant/ensuite (200 chaînes) : p50 {rq['p50_ms']:.2f} ms, p99 {rq['p99_ms']:.2f} ms"
      f" (temps processeur : p50 {rq['cpu_p50_ms']:.2f} ms, p99 {rq['cpu_p99_ms']:.2f} ms)")
PY
