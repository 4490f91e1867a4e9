#!/usr/bin/python3
"""A live raw MPEG-TS origin paced at a fixed rate, as a small channel sends.

    cadence.py FICHIER KBITS

Listens on a free loopback port, prints "port N", then answers every GET
with FICHIER (a constant-rate TS, as ffmpeg -muxrate makes it) from its
start, without length, 1316 bytes (seven TS packets) at a time, each at its
moment of a fixed schedule at KBITS kbit/s, looped. The answer allows any
origin, so that a page can read it directly beside the relay.
"""
import socket
import sys
import threading
import time

PAQUET = 1316
donnees = open(sys.argv[1], "rb").read()
intervalle = PAQUET * 8 / (float(sys.argv[2]) * 1000)


def servir(conn):
    try:
        recu = b""
        while b"\r\n\r\n" not in recu:
            m = conn.recv(4096)
            if not m:
                return
            recu += m
        if recu.startswith(b"OPTIONS"):
            conn.sendall(b"HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\n"
                         b"Access-Control-Allow-Headers: *\r\nContent-Length: 0\r\n\r\n")
            return
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nCache-Control: no-store\r\n"
                     b"Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n")
        t0 = time.monotonic()
        i = 0
        while True:
            debut = (i * PAQUET) % len(donnees)
            conn.sendall(donnees[debut:debut + PAQUET])
            i += 1
            attente = t0 + i * intervalle - time.monotonic()
            if attente > 0:
                time.sleep(attente)
    except OSError:
        pass
    finally:
        conn.close()


ecoute = socket.socket()
ecoute.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ecoute.bind(("127.0.0.1", 0))
ecoute.listen(16)
print("port %d" % ecoute.getsockname()[1], flush=True)
while True:
    c, _ = ecoute.accept()
    threading.Thread(target=servir, args=(c,), daemon=True).start()
