#!/usr/bin/python3
"""Holds a local port the way another program would.

Usage: occupant.py MODE [PORT]. Listens on 127.0.0.1 (PORT, or a free one),
prints the port on its first line, then serves until killed:
  signature  200 with the body "KOVA IPTV" on every path
  saut       200 with "KOVA IPTV\n" (a trailing line break)
  absent     404 with the body "KOVA IPTV"
  muet       accepts connections and never answers
  brut       answers every connection with a line that is not HTTP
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
    else:
        sys.exit("mode inconnu : " + mode)


if __name__ == "__main__":
    main()
