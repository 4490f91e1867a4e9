#!/usr/bin/python3
"""A live TV origin that misbehaves the way public streams do.

    direct.py DOSSIER [--panne SECONDES]

Makes its media with ffmpeg in DOSSIER (once: a marker file keeps them),
listens on a free loopback port, prints "port N", then serves:

  /direct/liste.m3u8    live sliding window of 2 s segments (5 in the list)
  /troue/liste.m3u8     the same, where every 7th segment answers 404
  /enregistre/liste.m3u8  a recorded list (ENDLIST) whose third segment is 404
  /radio/liste.m3u8     live, audio only (AAC)
  /brut/direct.ts       raw MPEG-TS without length, paced in real time
  /brut/flux            the same as application/octet-stream, as many servers send it

A live list's clock starts with its first request. A line "panne" on
standard input closes the listening socket for --panne seconds (or
"panne S" for S seconds), so that connections are refused, then listens
again on the same port; "panne" and "retour" are printed as it happens,
like "404 <path>" for each missing segment served.
"""
import argparse
import http.server
import os
import re
import socketserver
import subprocess
import sys
import threading
import time

SEGMENTS = 40  # 80 s of picture, looped with a discontinuity
FENETRE = 5
TROU = 7

arguments = argparse.ArgumentParser()
arguments.add_argument("dossier")
arguments.add_argument("--panne", type=float, default=25.0)
options = arguments.parse_args()
dossier = options.dossier
verrou = threading.Lock()
horloges = {}


def dire(texte):
    with verrou:
        print(texte, flush=True)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], cwd=dossier, check=True,
                   stdin=subprocess.DEVNULL)


def fabriquer():
    marque = os.path.join(dossier, "pret-%d" % SEGMENTS)
    if os.path.exists(marque):
        return
    for sous in ("video", "radio"):
        os.makedirs(os.path.join(dossier, sous), exist_ok=True)
    image = ["-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25"]
    son = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"]
    x264 = ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50", "-keyint_min", "50",
            "-sc_threshold", "0"]
    ffmpeg(*image, *son, "-t", str(2 * SEGMENTS), *x264, "-c:a", "aac", "-b:a", "64k",
           "-f", "hls", "-hls_time", "2", "-hls_list_size", "0", "-hls_segment_filename", "video/s%d.ts",
           "video/index.m3u8")
    ffmpeg(*son, "-t", str(2 * SEGMENTS), "-c:a", "aac", "-b:a", "64k",
           "-f", "hls", "-hls_time", "2", "-hls_list_size", "0", "-hls_segment_filename", "radio/s%d.ts",
           "radio/index.m3u8")
    # A broadcast-like bit rate, so that the relay's blocks come as often as on a real channel.
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", *son, "-t", "30", *x264, "-b:v", "1500k",
           "-c:a", "aac", "-b:a", "96k", "-f", "mpegts", "brut.ts")
    open(marque, "w").close()


def durees(sous):
    with open(os.path.join(dossier, sous, "index.m3u8")) as f:
        return [float(d) for d in re.findall(r"#EXTINF:([\d.]+)", f.read())]


def liste_directe(nom, sous, d):
    """The live window at this moment: media sequence from the clock."""
    debut = horloges.setdefault(nom, time.monotonic())
    premier = int((time.monotonic() - debut) / 2)
    lignes = ["#EXTM3U", "#EXT-X-VERSION:3", "#EXT-X-TARGETDURATION:2",
              "#EXT-X-MEDIA-SEQUENCE:%d" % premier, "#EXT-X-DISCONTINUITY-SEQUENCE:%d" % (premier // SEGMENTS)]
    for sn in range(premier, premier + FENETRE):
        if sn != premier and sn % SEGMENTS == 0:
            lignes.append("#EXT-X-DISCONTINUITY")
        lignes += ["#EXTINF:%.6f," % d[sn % SEGMENTS], "s%d.ts" % sn]
    return "\n".join(lignes) + "\n"


def liste_enregistree(d):
    lignes = ["#EXTM3U", "#EXT-X-VERSION:3", "#EXT-X-TARGETDURATION:2", "#EXT-X-PLAYLIST-TYPE:VOD"]
    for sn in range(8):
        lignes += ["#EXTINF:%.6f," % d[sn], "s%d.ts" % sn]
    return "\n".join(lignes + ["#EXT-X-ENDLIST"]) + "\n"


class Gestion(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def envoyer(self, statut, corps=b"", type_="text/plain"):
        self.send_response(statut)
        self.send_header("Content-Type", type_)
        self.send_header("Content-Length", str(len(corps)))
        self.end_headers()
        self.wfile.write(corps)

    def do_GET(self):
        m = re.fullmatch(r"/(direct|troue|enregistre|radio)/(liste\.m3u8|s(\d+)\.ts)", self.path.split("?")[0])
        if self.path in ("/brut/direct.ts", "/brut/flux"):
            return self.brut("video/mp2t" if self.path.endswith(".ts") else "application/octet-stream")
        if not m:
            return self.envoyer(404)
        nom, fichier, sn = m.group(1), m.group(2), m.group(3)
        sous = "radio" if nom == "radio" else "video"
        if sn is None:
            d = durees(sous)
            texte = liste_enregistree(d) if nom == "enregistre" else liste_directe(nom, sous, d)
            return self.envoyer(200, texte.encode(), "application/vnd.apple.mpegurl")
        sn = int(sn)
        if (nom == "troue" and sn % TROU == TROU - 1) or (nom == "enregistre" and sn == 2):
            dire("404 " + self.path)
            return self.envoyer(404)
        with open(os.path.join(dossier, sous, "s%d.ts" % (sn % SEGMENTS)), "rb") as f:
            self.envoyer(200, f.read(), "video/mp2t")

    def brut(self, type_):
        """Sent as a live encoder would: no length, at the pace of the picture."""
        with open(os.path.join(dossier, "brut.ts"), "rb") as f:
            donnees = f.read()
        debit = len(donnees) / 30.0
        self.send_response(200)
        self.send_header("Content-Type", type_)
        self.end_headers()
        bloc = 188 * 64
        debut = time.monotonic()
        envoye = 0
        try:
            while True:
                for i in range(0, len(donnees), bloc):
                    self.wfile.write(donnees[i:i + bloc])
                    envoye += bloc
                    retard = envoye / debit - (time.monotonic() - debut)
                    if retard > 0:
                        time.sleep(retard)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Serveur(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    os.makedirs(dossier, exist_ok=True)
    fabriquer()
    serveur = Serveur(("127.0.0.1", 0), Gestion)
    port = serveur.server_address[1]
    threading.Thread(target=serveur.serve_forever, daemon=True).start()
    dire("port %d" % port)
    for ligne in sys.stdin:
        mots = ligne.split()
        if mots[:1] != ["panne"]:
            continue
        duree = float(mots[1]) if len(mots) > 1 else options.panne
        serveur.shutdown()
        serveur.server_close()
        dire("panne")
        time.sleep(duree)
        serveur = Serveur(("127.0.0.1", port), Gestion)
        threading.Thread(target=serveur.serve_forever, daemon=True).start()
        dire("retour")


main()
