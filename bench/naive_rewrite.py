#!/usr/bin/python3
"""Naive HLS list rewriting with Python's standard library, the yardstick for
bench_m3u8: urllib.parse.urljoin to resolve, urllib.parse.quote(..., safe='')
to make the relay path, str.splitlines/str.strip for lines, re for URI="...".

    naive_rewrite.py DOSSIER [SECONDES]

DOSSIER holds base.txt and NOM.m3u8 (written by `bench_m3u8 --ecrire=DOSSIER`),
and NOM.sortie, the C++ rewriting, which the naive one must equal. Prints one
JSON object: for each list, lines, bytes and the best time of one rewriting.
"""
import json
import os
import re
import sys
import time
from urllib.parse import quote, urljoin

URI_ATTR = re.compile(r'URI="([^"]+)"')


def relais(adresse):
    return "/p?u=" + quote(adresse, safe="")


def reecrire(texte, base):
    sortie = []
    for ligne in texte.splitlines():
        propre = ligne.strip()
        if not propre:
            sortie.append(ligne)
        elif propre.startswith("#"):
            sortie.append(URI_ATTR.sub(
                lambda m: 'URI="' + relais(urljoin(base, m.group(1))) + '"', ligne))
        else:
            sortie.append(relais(urljoin(base, propre)))
    return "\n".join(sortie) + "\n"


def mesurer(texte, base, secondes):
    meilleur = float("inf")
    debut = time.perf_counter()
    while True:
        t0 = time.perf_counter()
        reecrire(texte, base)
        meilleur = min(meilleur, time.perf_counter() - t0)
        if time.perf_counter() - debut >= secondes:
            return meilleur


def main():
    dossier = sys.argv[1]
    secondes = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0
    with open(os.path.join(dossier, "base.txt"), encoding="utf-8") as f:
        base = f.read()
    resultats = {}
    for nom in ("media", "maitre"):
        with open(os.path.join(dossier, nom + ".m3u8"), "rb") as f:
            brut = f.read()
        with open(os.path.join(dossier, nom + ".sortie"), "rb") as f:
            attendu = f.read().decode("utf-8")
        texte = brut.decode("utf-8")
        if reecrire(texte, base) != attendu:
            print(f"{nom} : la réécriture naïve diffère de celle du programme", file=sys.stderr)
            sys.exit(1)
        resultats[nom] = {
            "lignes": len(texte.splitlines()),
            "octets": len(brut),
            "secondes": mesurer(texte, base, secondes),
        }
    json.dump(resultats, sys.stdout)
    print()


if __name__ == "__main__":
    main()
