"""The local server against nginx on the same files, measured in one run.

Called by bench/serveur.sh: serveur.py PROGRAMME WWW DOSSIER_TEMPORAIRE.
Every loop is bounded; every socket talks to 127.0.0.1 only.
"""
import os
import re
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

programme, www_source, tmp = sys.argv[1:4]
resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)


def port_libre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The same folder for both: the program's www beside a copy of it, and two
# files of known size.
www = os.path.join(tmp, "www")
shutil.copytree(www_source, www)
with open(os.path.join(www, "k1.bin"), "wb") as f:
    f.write(os.urandom(1024))
with open(os.path.join(www, "m2.bin"), "wb") as f:
    f.write(os.urandom(2 << 20))
shutil.copy(programme, os.path.join(tmp, "kova-iptv"))


class Serveur:
    def __init__(self, nom):
        self.nom = nom
        self.port = port_libre()

    def pids(self):
        return [self.proc.pid]

    def cpu(self):
        """User + system seconds of every process of the server."""
        total = 0
        for pid in self.pids():
            try:
                champs = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
                total += int(champs[11]) + int(champs[12])
            except OSError:
                pass
        return total / os.sysconf("SC_CLK_TCK")

    def statut(self, cle):
        total = 0
        for pid in self.pids():
            try:
                for ligne in open(f"/proc/{pid}/status"):
                    if ligne.startswith(cle + ":"):
                        total += int(ligne.split()[1])
            except OSError:
                pass
        return total

    def rss_mo(self):
        return self.statut("VmRSS") / 1024

    def attendre_pret(self):
        for _ in range(200):
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        raise SystemExit(f"{self.nom} ne répond pas")


class Kova(Serveur):
    def demarrer(self):
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, "xdg"), HOME=tmp)
        self.proc = subprocess.Popen(
            [os.path.join(tmp, "kova-iptv"), "--port", str(self.port), "--sans-navigateur",
             "--sans-fenetre"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.attendre_pret()

    def arreter(self):
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(10)


class Nginx(Serveur):
    def demarrer(self):
        d = os.path.join(tmp, "nginx")
        os.makedirs(d, exist_ok=True)
        conf = os.path.join(d, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""
worker_processes auto;
daemon off;
pid {d}/nginx.pid;
error_log {d}/error.log;
worker_rlimit_nofile 20000;
events {{ worker_connections 8192; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path {d}/corps;
    proxy_temp_path {d}/proxy;
    fastcgi_temp_path {d}/fastcgi;
    uwsgi_temp_path {d}/uwsgi;
    scgi_temp_path {d}/scgi;
    keepalive_timeout 75s;
    keepalive_requests 1000000;
    client_header_timeout 60s;
    server {{
        listen 127.0.0.1:{self.port};
        root {www};
    }}
}}
""")
        self.proc = subprocess.Popen(["/usr/sbin/nginx", "-e", f"{d}/error.log", "-p", d, "-c", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.attendre_pret()

    def pids(self):
        pids = [self.proc.pid]
        try:
            pids += [int(p) for p in open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children").read().split()]
        except OSError:
            pass
        return pids

    def arreter(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(10)


REQUETE = "GET /{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n"


def rafale(s, n):
    """n connects made at once; slowest connect and slowest first byte, in ms."""
    sel = selectors.DefaultSelector()
    debut = time.monotonic()
    socks = []
    for _ in range(n):
        c = socket.socket()
        c.setblocking(False)
        c.connect_ex(("127.0.0.1", s.port))
        socks.append(c)
        sel.register(c, selectors.EVENT_WRITE)
    connecte, premier = {}, {}
    fin = debut + 20
    while len(premier) < n and time.monotonic() < fin:
        for cle, ev in sel.select(0.1):
            c = cle.fileobj
            if c not in connecte:
                connecte[c] = time.monotonic() - debut
                c.send(REQUETE.format("k1.bin", s.port).encode())
                sel.modify(c, selectors.EVENT_READ)
            elif c.recv(65536) or True:
                premier[c] = time.monotonic() - debut
                sel.unregister(c)
    for c in socks:
        c.close()
    return max(connecte.values()) * 1000, max(premier.values()) * 1000, n - len(premier)


def a_la_suite(s, n):
    debut = time.monotonic()
    for _ in range(n):
        with socket.create_connection(("127.0.0.1", s.port), timeout=20) as c:
            c.sendall(REQUETE.format("k1.bin", s.port).encode())
            c.recv(65536)
    return time.monotonic() - debut


def une_requete_ms(s):
    debut = time.monotonic()
    with socket.create_connection(("127.0.0.1", s.port), timeout=20) as c:
        c.sendall(REQUETE.format("k1.bin", s.port).encode())
        c.recv(65536)
    return (time.monotonic() - debut) * 1000


def inactives(s, n):
    socks = []
    for _ in range(n):
        socks.append(socket.create_connection(("127.0.0.1", s.port), timeout=5))
    time.sleep(0.5)
    return socks


def fermees(socks):
    n = 0
    for c in socks:
        c.setblocking(False)
        try:
            if c.recv(1) == b"":
                n += 1
        except BlockingIOError:
            pass
        except OSError:
            n += 1
    return n


def tetes_maximales(s, n):
    """n connections each sending 100 fields of 65,000 bytes; RSS peak."""
    ligne = b"X: " + b"a" * 64997 + b"\r\n"
    codes = []
    base = s.rss_mo()
    pic = [base]
    fini = threading.Event()

    def sonde():
        while not fini.is_set():
            pic[0] = max(pic[0], s.rss_mo())
            time.sleep(0.005)

    def client():
        try:
            with socket.create_connection(("127.0.0.1", s.port), timeout=20) as c:
                try:
                    c.sendall(f"GET /k1.bin HTTP/1.1\r\nHost: 127.0.0.1:{s.port}\r\n".encode())
                    for _ in range(100):
                        c.sendall(ligne)
                    c.sendall(b"\r\n")
                except OSError:
                    pass
                r = c.recv(64)
                codes.append(r[9:12].decode() if r else "fermé")
        except OSError as e:
            codes.append(type(e).__name__)

    t = threading.Thread(target=sonde)
    t.start()
    debut = time.monotonic()
    fils = [threading.Thread(target=client) for _ in range(n)]
    for f in fils:
        f.start()
    for f in fils:
        f.join(30)
    duree = time.monotonic() - debut
    time.sleep(0.5)
    fini.set()
    t.join()
    apres = s.rss_mo()
    resume = {c: codes.count(c) for c in set(codes)}
    return base, pic[0], apres, duree, resume


def wrk(s, fichier, connexions, secondes=4):
    cpu0 = s.cpu()
    sortie = subprocess.run(
        ["wrk", "-t", str(min(2, connexions)), "-c", str(connexions), "-d", f"{secondes}s",
         f"http://127.0.0.1:{s.port}/{fichier}"], capture_output=True, text=True, timeout=60).stdout
    cpu = s.cpu() - cpu0
    m = re.search(r"Requests/sec:\s+([\d.]+)", sortie)
    total = re.search(r"(\d+) requests in", sortie)
    rps = float(m.group(1)) if m else 0.0
    n = int(total.group(1)) if total else 0
    return rps, (cpu / n * 1e6 if n else 0.0)


def titre(t):
    print(f"\n== {t} ==", flush=True)


kova, nginx = Kova("kova"), Nginx("nginx")
kova.demarrer()
nginx.demarrer()
serveurs = (kova, nginx)
out = subprocess.run(["curl", "-s", f"http://127.0.0.1:{kova.port}/k1.bin"], capture_output=True).stdout
assert out == open(os.path.join(www, "k1.bin"), "rb").read(), "les fichiers servis diffèrent"

titre("Têtes de requête maximales (100 connexions, 100 champs de 65 000 octets)")
print(f"{'serveur':8} {'RSS avant':>10} {'pic':>8} {'après':>8} {'durée':>8}  réponses")
for s in serveurs:
    base, pic, apres, duree, resume = tetes_maximales(s, 100)
    print(f"{s.nom:8} {base:8.1f}Mo {pic:6.1f}Mo {apres:6.1f}Mo {duree:7.2f}s  {resume}", flush=True)

titre("Connexions simultanées (connexion la plus lente, premier octet le plus lent)")
print(f"{'serveur':8} {'n':>4} {'connexion max':>14} {'1er octet max':>14}")
for n in (16, 64):
    for s in serveurs:
        pires = [rafale(s, n) for _ in range(3)]
        c = max(p[0] for p in pires)
        o = max(p[1] for p in pires)
        print(f"{s.nom:8} {n:>4} {c:12.1f}ms {o:12.1f}ms", flush=True)
for s in serveurs:
    print(f"{s.nom:8} 100 connexions l'une après l'autre : {a_la_suite(s, 100):.3f} s", flush=True)

titre("1 000 connexions inactives tenues, puis une requête ; fermeture après le délai")
tenues = {}
for s in serveurs:
    fils0, rss0 = s.statut("Threads"), s.rss_mo()
    tenues[s.nom] = inactives(s, 1000)
    ms = min(une_requete_ms(s) for _ in range(5))
    print(f"{s.nom:8} requête avec 1 000 inactives : {ms:.2f} ms ; fils {fils0} → {s.statut('Threads')}, "
          f"RSS {rss0:.1f} → {s.rss_mo():.1f} Mo", flush=True)
    s.base = (fils0, rss0)
# Both servers close idle connections after 60 s; wait it out once.
debut = time.monotonic()
while time.monotonic() - debut < 70 and any(fermees(v) < len(v) for v in tenues.values()):
    time.sleep(1)
for s in serveurs:
    n = fermees(tenues[s.nom])
    print(f"{s.nom:8} fermées après {time.monotonic() - debut:.0f} s : {n}/1000 ; fils {s.statut('Threads')} "
          f"(avant {s.base[0]}), RSS {s.rss_mo():.1f} Mo (avant {s.base[1]:.1f})", flush=True)
    for c in tenues[s.nom]:
        c.close()

titre("Requêtes par seconde et CPU par requête (wrk, 4 s)")
print(f"{'fichier':8} {'conn':>4} {'kova req/s':>11} {'nginx req/s':>12} {'rapport':>8} "
      f"{'kova µs CPU':>12} {'nginx µs CPU':>13} {'rapport':>8}")
for fichier in ("k1.bin", "m2.bin"):
    for n in (1, 16, 64):
        k = wrk(kova, fichier, n)
        g = wrk(nginx, fichier, n)
        print(f"{fichier:8} {n:>4} {k[0]:11.0f} {g[0]:12.0f} {k[0] / g[0]:7.2f}× "
              f"{k[1]:12.1f} {g[1]:13.1f} {k[1] / g[1] if g[1] else 0:7.2f}×", flush=True)

titre("Arrêt avec 100 connexions actives")
actives = []
for _ in range(100):
    c = socket.create_connection(("127.0.0.1", kova.port), timeout=5)
    c.sendall(REQUETE.format("m2.bin", kova.port).encode())
    actives.append(c)
time.sleep(0.5)
debut = time.monotonic()
kova.proc.send_signal(signal.SIGINT)
kova.proc.wait(20)
print(f"kova     fin du processus après Ctrl+C : {(time.monotonic() - debut) * 1000:.0f} ms")
for c in actives:
    c.close()
nginx.arreter()
