#!/usr/bin/python3
"""An origin of TV channels, working and broken, for the channel checks.

    chaines.py DOSSIER [--hotes 127.0.0.1,127.0.0.2] [--refus 127.0.0.3] [--muet]

Listens on the same free port on each loopback address of --hotes, prints
"port N", then one line per request: "<monotonic seconds> <address> <path>"
(the address the request arrived at, so that a test sees what each host was
asked, and when), and "fin <monotonic seconds> <address> <path>" once its
answer is over or its client gone. With --muet, those lines are left out
(the benchmark's thousands of requests). Hosts of --refus answer 403 to everything, their root
page included; the others answer 200 at "/". Any first path segment is a
channel's own prefix ("/c17/hls/maitre.m3u8"); what follows says what it is:

  hls/maitre.m3u8        multivariant list (720p and 1080p) of live lists of TS
  ts                     raw MPEG-TS, no length
  fmp4/liste.m3u8        live list of fMP4 segments with their EXT-X-MAP
  aac/liste.m3u8         radio: ID3-tagged ADTS segments
  mp3                    MP3 frames
  aes/liste.m3u8         TS segments encrypted with AES-128 (openssl enc)
  dash/manifest.mpd      DASH, SegmentTemplate with an initialisation section
  lent/maitre.m3u8       the HLS channel, its first list answered after 1.5 s
  muet                   accepts and never answers
  goutte                 200, then one byte every half second
  geo                    403 (the server's root answers 200)
  interdit451            451
  mort                   404
  erreur                 503
  page                   an HTML page
  hls-page/liste.m3u8    a list whose segments are HTML pages
  seg403/liste.m3u8      a list whose segments are refused (403)
  pasvideo               200, plain text
  vide                   200, empty body
"""
import argparse
import http.server
import os
import select
import socket
import socketserver
import subprocess
import sys
import threading
import time

arguments = argparse.ArgumentParser()
arguments.add_argument("dossier")
arguments.add_argument("--hotes", default="127.0.0.1")
arguments.add_argument("--refus", default="")
arguments.add_argument("--muet", action="store_true")
options = arguments.parse_args()
refus = set(filter(None, options.refus.split(",")))
verrou = threading.Lock()


def dire(texte):
    if options.muet and not texte.startswith("port "):
        return
    with verrou:
        sys.stdout.write(texte + "\n")
        sys.stdout.flush()


# A null MPEG-TS packet: sync byte, PID 0x1FFF.
PAQUET = b"\x47\x1f\xff\x10" + b"\xff" * 184
TS = PAQUET * 20
INIT_MP4 = b"\x00\x00\x00\x18ftypisom\x00\x00\x02\x00isomiso6" + b"\x00\x00\x00\x08free"
SEGMENT_MP4 = b"\x00\x00\x00\x18stypmsdh\x00\x00\x00\x00msdhmsix" + b"\x00\x00\x00\x08moof"
# ID3v2.4 header with no frames, then ADTS frames (AAC LC, 44.1 kHz, stereo).
ADTS = b"\xff\xf1\x50\x80\x02\x1f\xfc" + b"\x00" * 9
AAC = b"ID3\x04\x00\x00\x00\x00\x00\x00" + ADTS * 20
# MPEG-1 Layer III, 128 kbit/s, 44.1 kHz frames.
MP3 = (b"\xff\xfb\x90\x64" + b"\x00" * 413) * 10
CLE = bytes(range(16))
IV = bytes(16 * [0])  # the list gives it explicitly
PAGE = b"<!DOCTYPE html>\n<html><head><title>Direct</title></head><body>Regardez ici</body></html>\n"

dossier = options.dossier
os.makedirs(dossier, exist_ok=True)
clair = os.path.join(dossier, "clair.ts")
chiffre = os.path.join(dossier, "chiffre.ts")
with open(clair, "wb") as f:
    f.write(TS)
subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", CLE.hex(), "-iv", IV.hex(), "-in", clair,
                "-out", chiffre], check=True)
with open(chiffre, "rb") as f:
    TS_CHIFFRE = f.read()


def liste_media(extension, carte=""):
    lignes = ["#EXTM3U", "#EXT-X-VERSION:7", "#EXT-X-TARGETDURATION:2", "#EXT-X-MEDIA-SEQUENCE:41"]
    if carte:
        lignes.append('#EXT-X-MAP:URI="%s"' % carte)
    for n in range(41, 44):
        lignes += ["#EXTINF:2.0,", "s%d.%s" % (n, extension)]
    return ("\n".join(lignes) + "\n").encode()


MAITRE = b"""#EXTM3U
#EXT-X-STREAM-INF:BANDWIDTH=1500000,RESOLUTION=1280x720,CODECS="avc1.4d401f,mp4a.40.2"
bas/liste.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=4000000,RESOLUTION=1920x1080,CODECS="avc1.640028,mp4a.40.2"
haut/liste.m3u8
"""
AES = ("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:7\n"
       '#EXT-X-KEY:METHOD=AES-128,URI="cle.bin",IV=0x%s\n#EXTINF:2.0,\ns7.ts\n#EXTINF:2.0,\ns8.ts\n'
       % IV.hex()).encode()
MPD = b"""<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="dynamic" profiles="urn:mpeg:dash:profile:isoff-live:2011">
  <Period id="p0" start="PT0S">
    <AdaptationSet contentType="audio" mimeType="audio/mp4">
      <SegmentTemplate initialization="$RepresentationID$/init.mp4" media="$RepresentationID$/$Number$.m4s" startNumber="1"/>
      <Representation id="a1" bandwidth="128000"/>
    </AdaptationSet>
    <AdaptationSet contentType="video" mimeType="video/mp4">
      <SegmentTemplate initialization="$RepresentationID$/init.mp4" media="$RepresentationID$/$Number$.m4s" startNumber="1"/>
      <Representation id="v1" bandwidth="3000000" width="1920" height="1080"/>
    </AdaptationSet>
  </Period>
</MPD>
"""


class Gestion(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def repondre(self, code, corps=b"", type_contenu="application/octet-stream", longueur=True):
        self.send_response(code)
        self.send_header("Content-Type", type_contenu)
        if longueur:
            self.send_header("Content-Length", str(len(corps)))
        self.end_headers()
        try:
            self.wfile.write(corps)
        except OSError:
            pass

    def parti(self):
        """Whether the client has closed its side."""
        try:
            if select.select([self.connection], [], [], 0)[0]:
                return self.connection.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            return True
        return False

    def do_GET(self):
        hote = self.server.server_address[0]
        chemin = self.path.split("?", 1)[0]
        dire("%.3f %s %s" % (time.monotonic(), hote, chemin))
        try:
            self.servir(hote, chemin)
        finally:
            dire("fin %.3f %s %s" % (time.monotonic(), hote, chemin))

    def servir(self, hote, chemin):
        if hote in refus:
            return self.repondre(403, b"interdit", "text/plain")
        if chemin == "/":
            return self.repondre(200, b"accueil", "text/plain")
        parties = chemin.split("/")[2:]  # past the channel's own prefix
        genre = parties[0] if parties else ""
        fin = parties[-1] if parties else ""
        m3u8 = "application/vnd.apple.mpegurl"
        if genre in ("hls", "lent"):
            if genre == "lent" and fin == "maitre.m3u8":
                time.sleep(1.5)
            if fin == "maitre.m3u8":
                return self.repondre(200, MAITRE, m3u8)
            if fin == "liste.m3u8":
                return self.repondre(200, liste_media("ts"), m3u8)
            if fin.endswith(".ts"):
                return self.repondre(200, TS, "video/mp2t")
        elif genre == "ts":
            return self.repondre(200, TS * 10, "video/mp2t", longueur=False)
        elif genre == "fmp4":
            if fin == "liste.m3u8":
                return self.repondre(200, liste_media("m4s", "init.mp4"), m3u8)
            if fin == "init.mp4":
                return self.repondre(200, INIT_MP4, "video/mp4")
            if fin.endswith(".m4s"):
                return self.repondre(200, SEGMENT_MP4, "video/iso.segment")
        elif genre == "aac":
            if fin == "liste.m3u8":
                return self.repondre(200, liste_media("aac"), m3u8)
            if fin.endswith(".aac"):
                return self.repondre(200, AAC, "audio/aac")
        elif genre == "mp3":
            return self.repondre(200, MP3, "audio/mpeg", longueur=False)
        elif genre == "aes":
            if fin == "liste.m3u8":
                return self.repondre(200, AES, m3u8)
            if fin == "cle.bin":
                return self.repondre(200, CLE)
            if fin.endswith(".ts"):
                return self.repondre(200, TS_CHIFFRE, "video/mp2t")
        elif genre == "dash":
            if fin == "manifest.mpd":
                return self.repondre(200, MPD, "application/dash+xml")
            if fin == "init.mp4":
                return self.repondre(200, INIT_MP4, "video/mp4")
        elif genre == "muet":
            while not self.parti():
                select.select([self.connection], [], [], 1)
            return
        elif genre == "goutte":
            self.send_response(200)
            self.send_header("Content-Type", "video/mp2t")
            self.end_headers()
            try:
                for octet in b"\x00" * 600:
                    self.wfile.write(bytes([octet]))
                    self.wfile.flush()
                    for _ in range(10):
                        if self.parti():
                            return
                        time.sleep(0.05)
            except OSError:
                pass
            return
        elif genre == "geo":
            return self.repondre(403, b"Not available in your country", "text/plain")
        elif genre == "interdit451":
            return self.repondre(451, b"Unavailable For Legal Reasons", "text/plain")
        elif genre == "erreur":
            return self.repondre(503, b"maintenance", "text/plain")
        elif genre == "page":
            return self.repondre(200, PAGE, "text/html; charset=utf-8")
        elif genre == "hls-page":
            if fin == "liste.m3u8":
                return self.repondre(200, liste_media("ts"), m3u8)
            return self.repondre(200, PAGE, "text/html")
        elif genre == "seg403":
            if fin == "liste.m3u8":
                return self.repondre(200, liste_media("ts"), m3u8)
            return self.repondre(403, b"interdit", "text/plain")
        elif genre == "pasvideo":
            return self.repondre(200, b"bonjour, ceci n'est pas une video\n" * 20, "text/plain")
        elif genre == "vide":
            return self.repondre(200, b"", "video/mp2t")
        self.repondre(404, b"introuvable", "text/plain")


class Serveur(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128


def main():
    hotes = options.hotes.split(",")
    for essai in range(20):
        serveurs = []
        try:
            premier = Serveur((hotes[0], 0), Gestion)
            serveurs.append(premier)
            port = premier.server_address[1]
            for h in hotes[1:]:
                serveurs.append(Serveur((h, port), Gestion))
            break
        except OSError:
            for s in serveurs:
                s.server_close()
    else:
        sys.exit("aucun port libre sur toutes les adresses")
    for s in serveurs:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    dire("port %d" % port)
    threading.Event().wait()


main()
