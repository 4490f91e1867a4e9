#!/usr/bin/python3
"""A live origin for the recorder's tests.

    enregistrable.py DOSSIER

Makes its media with ffmpeg in DOSSIER (once, under a lock: tests share it):
60 segments of 1 s. Listens on a free loopback port, prints "port N", then
serves, each live list's clock starting with its first request:

  /ts/liste.m3u8      live MPEG-TS, a window of 4 segments (320x180)
  /bas/liste.m3u8     the same picture at 160x90
  /maitre.m3u8        multivariant: /bas/ (300 kbit/s) and /ts/ (900 kbit/s)
  /troue/liste.m3u8   like /ts/, every 5th segment answers 404 ("404 <path>" printed)
  /fmp4/liste.m3u8    live fragmented MP4 (EXT-X-MAP)
  /aes/liste.m3u8     live MPEG-TS encrypted with AES-128 (IV from the sequence number)
  /plage/liste.m3u8   a finished list whose segments are byte ranges of one file
  /brut.ts            raw MPEG-TS without length, paced in real time
  /direct.mpd, /dash  a DASH manifest
  /panne?s=S          closes the listening socket for S seconds (connections refused)

Past its 60th segment a live list ends (EXT-X-ENDLIST).
"""
import fcntl
import http.server
import os
import re
import socketserver
import subprocess
import sys
import threading
import time

SEGMENTS = 60
FENETRE = 4
TROU = 5
CLE = bytes(range(16))

dossier = sys.argv[1]
verrou = threading.Lock()
horloges = {}


def dire(texte):
    with verrou:
        print(texte, flush=True)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], cwd=dossier, check=True,
                   stdin=subprocess.DEVNULL)


def fabriquer():
    os.makedirs(dossier, exist_ok=True)
    with open(os.path.join(dossier, "verrou"), "w") as v:
        fcntl.flock(v, fcntl.LOCK_EX)
        marque = os.path.join(dossier, "pret-%d" % SEGMENTS)
        if os.path.exists(marque):
            return
        for sous in ("ts", "bas", "fmp4", "aes"):
            os.makedirs(os.path.join(dossier, sous), exist_ok=True)
        son = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"]
        x264 = ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-keyint_min", "25",
                "-sc_threshold", "0", "-c:a", "aac", "-b:a", "64k"]
        for sous, taille in (("ts", "320x180"), ("bas", "160x90")):
            ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % taille, *son, "-t", str(SEGMENTS), *x264,
                   "-f", "hls", "-hls_time", "1", "-hls_list_size", "0",
                   "-hls_segment_filename", sous + "/s%d.ts", sous + "/index.m3u8")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", *son, "-t", str(SEGMENTS), *x264,
               "-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_type", "fmp4",
               "-hls_fmp4_init_filename", "init.mp4", "-hls_segment_filename", "fmp4/s%d.m4s", "fmp4/index.m3u8")
        for n in range(SEGMENTS):
            iv = "%032x" % n
            subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", CLE.hex(), "-iv", iv,
                            "-in", "ts/s%d.ts" % n, "-out", "aes/s%d.ts" % n], cwd=dossier, check=True)
        # One file holding the first ten segments, for the byte ranges.
        with open(os.path.join(dossier, "tout.ts"), "wb") as tout:
            for n in range(10):
                with open(os.path.join(dossier, "ts", "s%d.ts" % n), "rb") as f:
                    tout.write(f.read())
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", *son, "-t", "20", *x264, "-f", "mpegts",
               "brut.ts")
        open(marque, "w").close()


def durees(sous):
    sous = "ts" if sous == "aes" else sous
    with open(os.path.join(dossier, sous, "index.m3u8")) as f:
        return [float(d) for d in re.findall(r"#EXTINF:([\d.]+)", f.read())]


def liste_directe(nom, sous):
    d = durees(sous)
    debut = horloges.setdefault(nom, time.monotonic())
    premier = min(int(time.monotonic() - debut), SEGMENTS - FENETRE)
    lignes = ["#EXTM3U", "#EXT-X-VERSION:6", "#EXT-X-TARGETDURATION:1", "#EXT-X-MEDIA-SEQUENCE:%d" % premier]
    if sous == "fmp4":
        lignes.append('#EXT-X-MAP:URI="init.mp4"')
    if sous == "aes":
        lignes.append('#EXT-X-KEY:METHOD=AES-128,URI="cle"')
    extension = "m4s" if sous == "fmp4" else "ts"
    for sn in range(premier, premier + FENETRE):
        lignes += ["#EXTINF:%.6f," % d[sn], "s%d.%s" % (sn, extension)]
    if premier == SEGMENTS - FENETRE:
        lignes.append("#EXT-X-ENDLIST")
    return "\n".join(lignes) + "\n"


def liste_plages():
    lignes = ["#EXTM3U", "#EXT-X-VERSION:4", "#EXT-X-TARGETDURATION:1", "#EXT-X-PLAYLIST-TYPE:VOD"]
    d = durees("ts")
    position = 0
    for n in range(10):
        taille = os.path.getsize(os.path.join(dossier, "ts", "s%d.ts" % n))
        # The offset is written for the first only: the others follow.
        lignes += ["#EXTINF:%.6f," % d[n], "#EXT-X-BYTERANGE:%d%s" % (taille, "@0" if n == 0 else ""),
                   "../tout.ts"]
        position += taille
    return "\n".join(lignes + ["#EXT-X-ENDLIST"]) + "\n"


MAITRE = """#EXTM3U
#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x90
bas/liste.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=320x180
ts/liste.m3u8
"""

MPD = """<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="dynamic"></MPD>
"""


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
        chemin = self.path.split("?")[0]
        if chemin == "/panne":
            duree = float(self.path.split("s=")[1])
            self.envoyer(200, b"ok")
            threading.Thread(target=panne, args=(duree,), daemon=True).start()
            return
        if chemin == "/maitre.m3u8":
            return self.envoyer(200, MAITRE.encode(), "application/vnd.apple.mpegurl")
        if chemin in ("/direct.mpd", "/dash"):
            return self.envoyer(200, MPD.encode(), "application/dash+xml")
        if chemin == "/brut.ts":
            return self.brut()
        if chemin == "/tout.ts":
            with open(os.path.join(dossier, "tout.ts"), "rb") as f:
                return self.envoyer(200, f.read(), "video/mp2t")
        if chemin == "/plage/liste.m3u8":
            return self.envoyer(200, liste_plages().encode(), "application/vnd.apple.mpegurl")
        if chemin == "/aes/cle":
            return self.envoyer(200, CLE, "application/octet-stream")
        m = re.fullmatch(r"/(ts|bas|troue|fmp4|aes)/(liste\.m3u8|init\.mp4|s(\d+)\.(ts|m4s))", chemin)
        if not m:
            return self.envoyer(404)
        nom, fichier, sn = m.group(1), m.group(2), m.group(3)
        sous = "ts" if nom == "troue" else nom
        if fichier == "liste.m3u8":
            return self.envoyer(200, liste_directe(nom, sous).encode(), "application/vnd.apple.mpegurl")
        if fichier == "init.mp4":
            with open(os.path.join(dossier, "fmp4", "init.mp4"), "rb") as f:
                return self.envoyer(200, f.read(), "video/mp4")
        sn = int(sn)
        if sn >= SEGMENTS or (nom == "troue" and sn % TROU == TROU - 1):
            dire("404 " + chemin)
            return self.envoyer(404)
        with open(os.path.join(dossier, sous, fichier), "rb") as f:
            self.envoyer(200, f.read(), "video/mp4" if sous == "fmp4" else "video/mp2t")

    def brut(self):
        """Sent as a live encoder would: no length, at the pace of the picture."""
        with open(os.path.join(dossier, "brut.ts"), "rb") as f:
            donnees = f.read()
        debit = len(donnees) / 20.0
        self.send_response(200)
        self.send_header("Content-Type", "video/mp2t")
        self.end_headers()
        bloc = 188 * 64
        debut = time.monotonic()
        try:
            for i in range(0, len(donnees), bloc):
                self.wfile.write(donnees[i:i + bloc])
                retard = (i + bloc) / debit - (time.monotonic() - debut)
                if retard > 0:
                    time.sleep(retard)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Serveur(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


serveur = None
port = 0


def panne(duree):
    global serveur
    ancien = serveur
    ancien.shutdown()
    ancien.server_close()
    dire("panne")
    time.sleep(duree)
    serveur = Serveur(("127.0.0.1", port), Gestion)
    threading.Thread(target=serveur.serve_forever, daemon=True).start()
    dire("retour")


def main():
    global serveur, port
    fabriquer()
    serveur = Serveur(("127.0.0.1", 0), Gestion)
    port = serveur.server_address[1]
    threading.Thread(target=serveur.serve_forever, daemon=True).start()
    dire("port %d" % port)
    threading.Event().wait()


main()
