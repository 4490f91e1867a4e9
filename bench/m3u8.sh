#!/usr/bin/env bash
# Rewriting HLS lists: this program against a naive Python rewriting
# (urljoin + quote), both measured in this run on the same lists, which must
# come out identical. Builds nothing: build the bench_m3u8 target first.
#   bench/m3u8.sh [DOSSIER_DE_CONSTRUCTION]     (build/ by default)
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
construction="${1:-$racine/build}"
banc="$construction/bench/bench_m3u8"
if [ ! -x "$banc" ]; then
  echo "introuvable : $banc (construisez d'abord la cible bench_m3u8)" >&2
  exit 1
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$banc" --ecrire="$tmp"
echo "== Référence naïve en Python (urljoin + quote) =="
/usr/bin/python3 "$racine/bench/naive_rewrite.py" "$tmp" > "$tmp/python.json"
echo "== Ce programme =="
"$banc" --benchmark_repetitions=5 --benchmark_out="$tmp/cpp.json" --benchmark_out_format=json

/usr/bin/python3 - "$tmp/cpp.json" "$tmp/python.json" <<'PY'
import json, sys
# Best run against best run: the Python side keeps its fastest rewriting too,
# so that a busy machine slows neither side more than the other.
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        nom = b["run_name"]
        if nom not in cpp or b["lignes/s"] > cpp[nom]["lignes/s"]:
            cpp[nom] = b
py = json.load(open(sys.argv[2]))
lignes = [("media", "BM_media_5000_segments", "liste de médias, 5 000 segments"),
          ("maitre", "BM_maitre_2000_variantes", "liste maîtresse, 2 000 variantes")]
print()
print(f"{'liste':34} {'C++ lignes/s':>14} {'C++ Mo/s':>9} {'Python lignes/s':>16} {'Python Mo/s':>12} {'rapport':>8}")
for cle, nom, titre in lignes:
    c, p = cpp[nom], py[cle]
    p_lignes = p["lignes"] / p["secondes"]
    p_mo = p["octets"] / p["secondes"] / 1e6
    rapport = c["lignes/s"] / p_lignes
    print(f"{titre:34} {c['lignes/s']:>14,.0f} {c['Mo/s']:>9.1f} {p_lignes:>16,.0f} {p_mo:>12.2f} {rapport:>7.0f}×")
PY
