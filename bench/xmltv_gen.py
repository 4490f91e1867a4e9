#!/usr/bin/python3
"""Writes a gzipped XMLTV file of about TAILLE megabytes (uncompressed) for
the guide's benchmark: 16 December 2026 onwards, 30-minute programmes, with
descriptions, accents and entities like the real files.

    xmltv_gen.py SORTIE.xml.gz TAILLE_MO
"""
import gzip
import sys

sortie, taille = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
ecrits = 0
with gzip.open(sortie, "wb", compresslevel=3) as f:
    def ecrire(texte):
        global ecrits
        octets = texte.encode("utf-8")
        ecrits += len(octets)
        f.write(octets)

    ecrire('<?xml version="1.0" encoding="UTF-8"?>\n<tv generator-info-name="banc">\n')
    chaines = 2000
    for c in range(chaines):
        ecrire(f'<channel id="Chaine{c}.fr"><display-name>Chaîne {c}</display-name></channel>\n')
    n = 0
    while ecrits < taille:
        morceau = []
        for c in range(chaines):
            jour, reste = divmod(n * 30, 24 * 60)
            h, m = divmod(reste, 60)
            fin_jour, fin_reste = divmod(n * 30 + 30, 24 * 60)
            fh, fm = divmod(fin_reste, 60)
            morceau.append(
                f'<programme start="202612{16 + jour:02d}{h:02d}{m:02d}00 +0100" '
                f'stop="202612{16 + fin_jour:02d}{fh:02d}{fm:02d}00 +0100" channel="Chaine{c}.fr">'
                f'<title lang="fr">Émission n°{n} &amp; invités</title>'
                f'<sub-title>Épisode {n % 40}</sub-title>'
                f'<desc lang="fr">Une description de taille ordinaire : débat, météo et '
                f'reportages (partie {n}).</desc><category>Société</category>'
                f'<episode-num system="xmltv_ns">1.{n % 40}.</episode-num></programme>\n')
        ecrire("".join(morceau))
        n += 1
        if n * 30 >= 15 * 24 * 60:
            break
    ecrire("</tv>\n")
print(ecrits)
