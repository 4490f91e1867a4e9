#!/usr/bin/python3
"""Scripted origin over raw sockets, for the upstream client's tests.

    origine.py [--ecoute ADRESSE] SCENARIO.json DOSSIER [CERT.pem KEY.pem]

Listens on ADRESSE (127.0.0.1 unless given, "::1" for IPv6), prints its port
on the first line of stdout, then serves until killed. Every connection's
received bytes (the request head, or whatever came) are written to
DOSSIER/<n>.bin. SCENARIO maps a request target to a list of actions:
  ["envoyer", text]          send text (each character one Latin-1 byte; "{port}"
                             becomes the origin's own port, for answers that
                             name the origin itself)
  ["pause", seconds]
  ["goutte", text, seconds]  send text one byte at a time, pausing between
  ["couper"]                 reset the connection (SO_LINGER 0, then close)
  ["repeter", text, count]   send text count times over (large bodies)
  ["exiger", text]           unless the request head holds text (a whole line,
                             such as "Referer: x"), answer 403 and close
After the actions the connection is closed. An unknown target gets a 404.
With CERT and KEY, connections are TLS (failed handshakes are recorded too).
Bytes that do not look like an HTTP request get a 400 at once, as real
servers do when a TLS client knocks on a plain port.
"""
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time

arguments = sys.argv[1:]
adresse_ecoute = "127.0.0.1"
if arguments[:1] == ["--ecoute"]:
    adresse_ecoute = arguments[1]
    arguments = arguments[2:]
scenario = json.load(open(arguments[0], encoding="utf-8"))
dossier = arguments[1]
contexte = None
if len(arguments) > 3:
    contexte = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexte.load_cert_chain(arguments[2], arguments[3])

compteur = 0
port = 0
verrou = threading.Lock()


def noter(octets):
    global compteur
    with verrou:
        compteur += 1
        n = compteur
    chemin = os.path.join(dossier, "%04d.bin" % n)
    with open(chemin + ".tmp", "wb") as f:
        f.write(octets)
    os.replace(chemin + ".tmp", chemin)


def servir(conn):
    recu = b""
    try:
        if contexte is not None:
            conn.settimeout(10)
            try:
                conn = contexte.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                noter(b"")
                return
        conn.settimeout(30)
        while b"\r\n\r\n" not in recu:
            morceau = conn.recv(65536)
            if not morceau:
                break
            recu += morceau
            if not recu[:1].isalpha():
                noter(recu)
                conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                return
        noter(recu)
        ligne = recu.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
        cible = ligne[1] if len(ligne) > 1 else ""
        actions = scenario.get(cible)
        if actions is None:
            actions = [["envoyer", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"]]
        for action in actions:
            if action[0] == "envoyer":
                conn.sendall(action[1].replace("{port}", str(port)).encode("latin-1"))
            elif action[0] == "pause":
                time.sleep(action[1])
            elif action[0] == "goutte":
                for i, c in enumerate(action[1].encode("latin-1")):
                    if i:
                        time.sleep(action[2])
                    conn.sendall(bytes([c]))
            elif action[0] == "repeter":
                # A piece at a time: sendall's time-out covers a whole call,
                # and a slow reader (a loaded machine, a sanitizer build)
                # must not see a large body cut at 30 s.
                texte = action[1].encode("latin-1")
                par_envoi = max(1, (1 << 16) // max(1, len(texte)))
                reste = action[2]
                while reste > 0:
                    n = min(reste, par_envoi)
                    conn.sendall(texte * n)
                    reste -= n
            elif action[0] == "exiger":
                lignes = recu.decode("latin-1").split("\r\n")
                if action[1] not in lignes:
                    conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                    return
            elif action[0] == "couper":
                # A zero linger time makes close() send a RST instead of a FIN.
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                return
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    global port
    famille = socket.AF_INET6 if ":" in adresse_ecoute else socket.AF_INET
    ecoute = socket.socket(famille, socket.SOCK_STREAM)
    ecoute.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ecoute.bind((adresse_ecoute, 0))
    ecoute.listen(64)
    port = ecoute.getsockname()[1]
    print(port, flush=True)
    while True:
        conn, _ = ecoute.accept()
        threading.Thread(target=servir, args=(conn,), daemon=True).start()


main()
