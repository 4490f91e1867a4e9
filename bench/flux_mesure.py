#!/usr/bin/python3
"""Paced origins, read directly and through the relay at the same time.

    flux_mesure.py PORT_RELAIS DUREE DEBIT_KBITS...

For each rate, an origin sends a live stream at that rate, as a live server
does: 1316 bytes (seven TS packets) at a time, each at its own moment of a
fixed schedule. Two readers open it at once, one directly, one through the
relay ("/p?u="); each notes the moment every receive returns. Printed per
rate: the time to the first byte of each, and the longest gap between two
arrivals of each, with the relay's excess over the direct reader.
"""
import socket
import sys
import threading
import time
import urllib.parse

PAQUET = 1316


class Origine(threading.Thread):
    def __init__(self, kbits):
        super().__init__(daemon=True)
        self.intervalle = PAQUET * 8 / (kbits * 1000.0)
        self.ecoute = socket.socket()
        self.ecoute.bind(("127.0.0.1", 0))
        self.ecoute.listen(8)
        self.port = self.ecoute.getsockname()[1]

    def run(self):
        while True:
            conn, _ = self.ecoute.accept()
            threading.Thread(target=self.servir, args=(conn,), daemon=True).start()

    def servir(self, conn):
        try:
            recu = b""
            while b"\r\n\r\n" not in recu:
                m = conn.recv(4096)
                if not m:
                    return
                recu += m
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n"
                         b"Connection: close\r\n\r\n")
            paquet = bytes([0x47]) + bytes(187)
            paquet = (paquet * 7)[:PAQUET]
            t0 = time.monotonic()
            i = 0
            while True:
                conn.sendall(paquet)
                i += 1
                attente = t0 + i * self.intervalle - time.monotonic()
                if attente > 0:
                    time.sleep(attente)
        except OSError:
            pass
        finally:
            conn.close()


class Lecteur(threading.Thread):
    """Reads `cible` for `duree` seconds, noting each arrival."""

    def __init__(self, port, cible, duree):
        super().__init__(daemon=True)
        self.port, self.cible, self.duree = port, cible, duree
        self.premier = None
        self.ecart = 0.0
        self.octets = 0

    def run(self):
        s = socket.create_connection(("127.0.0.1", self.port))
        debut = time.monotonic()
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
                   % self.cible).encode())
        tete = b""
        derniere = None
        while time.monotonic() - debut < self.duree:
            m = s.recv(1 << 20)
            t = time.monotonic()
            if not m:
                break
            if tete is not None:
                tete += m
                if b"\r\n\r\n" not in tete:
                    continue
                m = tete.split(b"\r\n\r\n", 1)[1]
                tete = None
                if not m:
                    continue
            if self.premier is None:
                self.premier = t - debut
            elif derniere is not None:
                self.ecart = max(self.ecart, t - derniere)
            derniere = t
            self.octets += len(m)
        s.close()


def main():
    port_relais = int(sys.argv[1])
    duree = float(sys.argv[2])
    print("%-11s %20s %26s %10s" % ("débit", "premier octet (s)", "plus long écart (s)", "relais"))
    print("%-11s %9s %10s %8s %8s %8s %10s" % ("", "direct", "relais", "direct", "relais",
                                                "excès", "Kio reçus"))
    bilan = True
    for kbits in (int(x) for x in sys.argv[3:]):
        o = Origine(kbits)
        o.start()
        adresse = "http://127.0.0.1:%d/direct.ts" % o.port
        direct = Lecteur(o.port, "/direct.ts", duree)
        relais = Lecteur(port_relais, "/p?u=" + urllib.parse.quote(adresse, safe="-._~"), duree)
        direct.start()
        relais.start()
        direct.join()
        relais.join()
        if direct.premier is None or relais.premier is None:
            print("%-11s aucun octet reçu" % ("%d kbit/s" % kbits))
            bilan = False
            continue
        exces_premier = relais.premier - direct.premier
        exces_ecart = relais.ecart - direct.ecart
        ok = exces_premier <= 0.3 and exces_ecart <= 0.1
        bilan = bilan and ok
        print("%-11s %9.3f %10.3f %8.3f %8.3f %+8.3f %10d  %s" % (
            "%d kbit/s" % kbits, direct.premier, relais.premier, direct.ecart, relais.ecart,
            exces_ecart, relais.octets // 1024,
            "visé atteint" if ok else "HORS VISÉE"))
    print("visée : premier octet au plus 0,3 s après le direct, plus long écart au plus "
          "0,1 s au-dessus du direct")
    return 0 if bilan else 1


sys.exit(main())
