#!/usr/bin/python3
"""A real HLS stream, crawled through the relay and compared with the origin.

    hls_reel.py DOSSIER PORT_RELAIS

Makes with ffmpeg, in DOSSIER, a master list with two variants: MPEG-TS
segments encrypted with AES-128 (key beside the lists, reached through "..")
and fMP4 segments with their EXT-X-MAP initialisation section (named by an
absolute address with a query). Serves DOSSIER on a free loopback port, then
fetches the master through the relay at 127.0.0.1:PORT_RELAIS and follows
every address of every rewritten list through the relay, checking that:
  - each list comes back as the origin's list with every address replaced by
    the relay path of that address resolved against the list's own address;
  - every other body is byte for byte the direct download.
Exits 0 and prints "identiques" on success, 1 with the differences otherwise.
"""
import functools
import http.server
import os
import re
import subprocess
import sys
import threading
import urllib.parse
import urllib.request

dossier, port_relais = sys.argv[1], int(sys.argv[2])
ouvreur = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def fabriquer(base):
    for sous in ("ts", "fmp4"):
        os.makedirs(os.path.join(dossier, sous), exist_ok=True)
    with open(os.path.join(dossier, "cle.bin"), "wb") as f:
        f.write(os.urandom(16))
    with open(os.path.join(dossier, "cle.info"), "w") as f:
        f.write("../cle.bin\n%s\n" % os.path.join(dossier, "cle.bin"))
    source = ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
              "-f", "lavfi", "-i", "sine=frequency=440", "-t", "4",
              "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac",
              "-f", "hls", "-hls_time", "1", "-hls_list_size", "0"]
    lancer = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]
    subprocess.run(lancer + source + [
        "-hls_key_info_file", os.path.join(dossier, "cle.info"),
        "-hls_segment_filename", os.path.join(dossier, "ts", "seg%03d.ts"),
        os.path.join(dossier, "ts", "index.m3u8")], check=True)
    subprocess.run(lancer + source + [
        "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
        "-hls_segment_filename", os.path.join(dossier, "fmp4", "seg%03d.m4s"),
        os.path.join(dossier, "fmp4", "index.m3u8")], check=True)
    with open(os.path.join(dossier, "master.m3u8"), "w") as f:
        f.write("#EXTM3U\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120\n"
                "ts/index.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=160x120\n"
                "%s/fmp4/index.m3u8?v=1\n" % base)


def lire(url):
    with ouvreur.open(url, timeout=20) as r:
        return r.read()


def via_relais(url):
    return "/p?u=" + urllib.parse.quote(url, safe="-._~")


def attendue(liste, base):
    """The origin's list as the relay must rewrite it."""
    lignes = []
    for ligne in re.split(r"\r\n|\r|\n", liste.decode("utf-8")):
        nue = ligne.strip()
        if not nue:
            lignes.append(ligne)
        elif nue.startswith("#"):
            # A key's relay path is marked as such.
            cle = "&cle=1" if re.match(r"#EXT-X-(SESSION-)?KEY:", nue) else ""
            lignes.append(re.sub(r'URI="([^"]+)"', lambda m: 'URI="%s%s"' % (via_relais(
                urllib.parse.urljoin(base, m.group(1))), cle), ligne))
        else:
            lignes.append(via_relais(urllib.parse.urljoin(base, nue)))
    if lignes and lignes[-1] == "":
        lignes.pop()
    return ("\n".join(lignes) + "\n").encode("utf-8")


def main():
    gestion = functools.partial(http.server.SimpleHTTPRequestHandler, directory=dossier)
    gestion.log_message = lambda *a: None
    serveur = http.server.ThreadingHTTPServer(("127.0.0.1", 0), gestion)
    threading.Thread(target=serveur.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % serveur.server_address[1]
    fabriquer(base)

    local = "http://127.0.0.1:%d" % port_relais
    a_voir = [base + "/master.m3u8"]
    vus, erreurs, genres = set(), [], {}
    while a_voir:
        url = a_voir.pop()
        if url in vus:
            continue
        vus.add(url)
        direct = lire(url)
        relaye = lire(local + via_relais(url))
        chemin = urllib.parse.urlsplit(url).path
        genre = os.path.splitext(chemin)[1] or chemin
        genres[genre] = genres.get(genre, 0) + 1
        if chemin.endswith(".m3u8"):
            if relaye != attendue(direct, url):
                erreurs.append("liste %s :\n%s\n---\n%s" % (url, relaye, attendue(direct, url)))
            # Every address the rewritten list holds, as the player will ask.
            for chemin_relais in re.findall(rb"/p\?u=[A-Za-z0-9%._~-]+", relaye):
                a_voir.append(urllib.parse.unquote(chemin_relais[5:].decode("ascii")))
        elif relaye != direct:
            erreurs.append("corps %s : %d octets relayés, %d directs" %
                           (url, len(relaye), len(direct)))
    serveur.shutdown()
    print("adresses suivies :", len(vus), dict(sorted(genres.items())))
    manquants = [g for g in (".m3u8", ".ts", ".m4s", ".mp4", ".bin") if g not in genres]
    if erreurs or manquants:
        print("\n".join(erreurs), "genres absents :", manquants)
        sys.exit(1)
    print("identiques")


main()
