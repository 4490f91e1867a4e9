#!/usr/bin/python3
"""Holds a local port the way another program would.

Usage: occupant.py MODE [PORT]. Listens on 127.0.0.1 (PORT, or a free one),
prints the port on its first line, then serves until killed:
  signature  200 with the body "KOVA IPTV" on every path
  saut       200 with "KOVA IPTV\n" (a trailing line break)
  absent     404 with the body "KOVA IPTV"
  muet       accepts connections and never answers
  brut       answers every connection with a line that is not HTTP
  sans_fin   200 with "KOVA IPTV" over and over, without end (64 MiB at
             most, then silence); prints how much went out once the
             connection ends
  court      200 announcing 20 bytes, "KOVA IPTV" sent, then closed
"""
import http.server
import socket
import sys
import threading


def serveur_http(port, statut, corps):
    class Reponse(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(statut)
            self.send_header("Content-Length", str(len(corps)))
            self.end_headers()
            self.wfile.write(corps)

        def log_message(self, *args):
            pass

    serveur = http.server.ThreadingHTTPServer(("127.0.0.1", port), Reponse)
    print(serveur.server_address[1], flush=True)
    serveur.serve_forever()


def serveur_brut(port, reponse):
    s = socket.socket()
    s.bind(("127.0.0.1", port))
    s.listen(5)
    print(s.getsockname()[1], flush=True)
    gardees = []
    while True:
        c, _ = s.accept()
        if reponse is None:
            gardees.append(c)  # held open, never answered
        else:
            c.sendall(reponse)
            c.close()


PLAFOND = 64 << 20  # what "sans_fin" sends at most before it falls silent


def serveur_tete(port, reponse):
    """Reads each request head, then hands the connection to `reponse`."""
    s = socket.socket()
    s.bind(("127.0.0.1", port))
    s.listen(5)
    print(s.getsockname()[1], flush=True)

    def servir(c):
        with c:
            recu = b""
            while b"\r\n\r\n" not in recu:
                morceau = c.recv(4096)
                if not morceau:
                    return
                recu += morceau
            reponse(c)

    while True:
        c, _ = s.accept()
        threading.Thread(target=servir, args=(c,), daemon=True).start()


def court(c):
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nKOVA IPTV")


def sans_fin(c):
    """Sends until the prober leaves (or PLAFOND, then waits for it to
    leave), and prints how many body bytes it got through."""
    envoyes = 0
    bloc = b"KOVA IPTV" * 1000
    try:
        c.sendall(b"HTTP/1.1 200 OK\r\n\r\n")
        while envoyes < PLAFOND:
            c.sendall(bloc)
            envoyes += len(bloc)
        c.recv(1)
    except OSError:
        pass
    print(envoyes, flush=True)


def main():
    mode = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    if mode == "signature":
        serveur_http(port, 200, b"KOVA IPTV")
    elif mode == "saut":
        serveur_http(port, 200, b"KOVA IPTV\n")
    elif mode == "absent":
        serveur_http(port, 404, b"KOVA IPTV")
    elif mode == "muet":
        serveur_brut(port, None)
    elif mode == "brut":
        serveur_brut(port, b"SSH-2.0-OpenSSH\r\n")
    elif mode == "sans_fin":
        serveur_tete(port, sans_fin)
    elif mode == "court":
        serveur_tete(port, court)
    else:
        sys.exit("mode inconnu : " + mode)


if __name__ == "__main__":
    main()
