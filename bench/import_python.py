#!/usr/bin/python3
"""The plain Python import the guide's benchmark compares with: gzip +
xml.etree.ElementTree.iterparse into sqlite3, one transaction, the same
table and index as the program, times converted to UTC.

    import_python.py FICHIER.xml.gz BASE
Prints JSON: seconds, programmes, peak resident memory (KiB).
"""
import datetime
import gzip
import json
import resource
import sqlite3
import sys
import time
import xml.etree.ElementTree as ET


def utc(t):
    return int(datetime.datetime.strptime(t, "%Y%m%d%H%M%S %z").timestamp())


fichier, base = sys.argv[1], sys.argv[2]
debut = time.monotonic()
db = sqlite3.connect(base)
db.execute("PRAGMA journal_mode = WAL")
db.execute("PRAGMA synchronous = NORMAL")
db.execute("""CREATE TABLE programmes(chaine TEXT NOT NULL COLLATE NOCASE, fichier INTEGER NOT NULL,
    debut INTEGER NOT NULL, fin INTEGER NOT NULL, titre TEXT NOT NULL, sous_titre TEXT,
    description TEXT, categorie TEXT, episode TEXT, icone TEXT)""")
db.execute("CREATE INDEX programmes_chaine ON programmes(chaine, fichier, fin)")
lot, n = [], 0
with gzip.open(fichier, "rb") as f:
    racine = None
    for evenement, e in ET.iterparse(f, events=("start", "end")):
        if racine is None:
            racine = e  # kept empty as we go, or the whole tree would pile up
        if evenement == "start":
            continue
        if e.tag == "programme":
            lot.append((e.get("channel"), 1, utc(e.get("start")), utc(e.get("stop")),
                        e.findtext("title") or "", e.findtext("sub-title"), e.findtext("desc"),
                        e.findtext("category"), e.findtext("episode-num"), None))
            racine.clear()
            if len(lot) == 1000:
                db.executemany("INSERT INTO programmes VALUES (?,?,?,?,?,?,?,?,?,?)", lot)
                n += len(lot)
                lot = []
        elif e.tag == "channel":
            racine.clear()
db.executemany("INSERT INTO programmes VALUES (?,?,?,?,?,?,?,?,?,?)", lot)
n += len(lot)
db.commit()
db.close()
print(json.dumps({"secondes": round(time.monotonic() - debut, 3), "programmes": n,
                  "pic_kio": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))
