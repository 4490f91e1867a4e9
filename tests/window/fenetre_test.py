#!/usr/bin/python3
"""The control window and the error box of the built program, on a virtual
display (run under xvfb-run; DISPLAY names it).

Each test runs a copy of the program in a folder of its own (a temporary
home, the data folder, a stand-in xdg-open first on PATH that records its
calls) and drives it with xdotool, xprop and ImageMagick's import, as a user
would with the mouse. Screenshots are kept in KOVA_CAPTURES for a human eye.

Environment: KOVA_PROGRAMME (the built program, its www/ beside it),
KOVA_CAPTURES (where the screenshots go).
"""
import ctypes
import http.server
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

PROGRAMME = os.environ["KOVA_PROGRAMME"]
CAPTURES = os.environ["KOVA_CAPTURES"]
TITRE = "KOVA IPTV"
ATTENTE = 10  # seconds; only reached when something is wrong


def port_libre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def attendre(condition, delai=ATTENTE, pas=0.05):
    fin = time.monotonic() + delai
    while True:
        valeur = condition()
        if valeur or time.monotonic() >= fin:
            return valeur
        time.sleep(pas)


def sortie(*commande, env=None):
    return subprocess.run(commande, capture_output=True, text=True, env=env,
                          timeout=ATTENTE).stdout


def fenetres(titre=TITRE):
    """Ids of the mapped windows titled exactly `titre`."""
    texte = sortie("xdotool", "search", "--onlyvisible", "--name",
                   "^" + re.escape(titre) + "$")
    return [int(ligne) for ligne in texte.split()]


def geometrie(fenetre):
    texte = sortie("xwininfo", "-id", str(fenetre))
    champ = lambda nom: int(re.search(nom + r":\s+(-?\d+)", texte).group(1))
    return champ("Absolute upper-left X"), champ("Absolute upper-left Y"), \
        champ("Width"), champ("Height")


def cliquer(fenetre, x, y):
    """A left click at (x, y) inside the window."""
    gx, gy, _, _ = geometrie(fenetre)
    subprocess.run(["xdotool", "mousemove", str(gx + x), str(gy + y),
                    "click", "1"], check=True, capture_output=True, timeout=ATTENTE)


def capturer(fenetre, nom):
    chemin = os.path.join(CAPTURES, nom)
    subprocess.run(["import", "-window", str(fenetre), chemin], check=True,
                   capture_output=True, timeout=ATTENTE)
    return chemin


def pixels(chemin):
    """(width, height, rows of "rrggbb" texts) of an image."""
    texte = subprocess.run(["convert", chemin, "-depth", "8", "txt:-"],
                           capture_output=True, text=True, check=True).stdout
    largeur, hauteur = map(int, re.match(r"# ImageMagick pixel enumeration: (\d+),(\d+)",
                                          texte).groups())
    lignes = [[""] * largeur for _ in range(hauteur)]
    for m in re.finditer(r"^(\d+),(\d+): .*?#([0-9A-F]{6})", texte, re.M):
        lignes[int(m.group(2))][int(m.group(1))] = m.group(3).lower()
    return largeur, hauteur, lignes


class _X(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Evenement(ctypes.Union):
    _fields_ = [("client", _X), ("remplissage", ctypes.c_long * 24)]


def case_de_fermeture(fenetre):
    """What a window manager sends when the user clicks the close box
    (WM_DELETE_WINDOW); there is no window manager on the virtual display."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Evenement)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    affichage = x11.XOpenDisplay(None)
    assert affichage, "pas d'affichage"
    ev = _Evenement()
    ev.client.type = 33  # ClientMessage
    ev.client.window = fenetre
    ev.client.message_type = x11.XInternAtom(affichage, b"WM_PROTOCOLS", 0)
    ev.client.format = 32
    ev.client.data[0] = x11.XInternAtom(affichage, b"WM_DELETE_WINDOW", 0)
    ev.client.data[1] = 0  # CurrentTime
    assert x11.XSendEvent(affichage, fenetre, 0, 0, ctypes.byref(ev))
    x11.XFlush(affichage)
    x11.XCloseDisplay(affichage)


class OrigineLente(http.server.BaseHTTPRequestHandler):
    """A live stream that never ends: 4 KiB every 50 ms."""
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "video/mp2t")
        self.end_headers()
        try:
            while True:
                self.wfile.write(b"\x47" * 4096)
                self.wfile.flush()
                time.sleep(0.05)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class Absent(http.server.BaseHTTPRequestHandler):
    """Another program's web server on the port."""

    def do_GET(self):
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def serveur_local(gestionnaire):
    serveur = http.server.ThreadingHTTPServer(("127.0.0.1", 0), gestionnaire)
    serveur.daemon_threads = True
    threading.Thread(target=serveur.serve_forever, daemon=True).start()
    return serveur


def arreter(serveur):
    serveur.shutdown()
    serveur.server_close()


def _xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


class Fenetre(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # An X server resets itself whenever its last client leaves, and
        # refuses connections meanwhile: between two tests (the program
        # killed, xdotool gone), a program started during a reset finds no
        # display, and the window or the error box never shows. A desktop
        # session always has clients; so does this test, for its whole run.
        cls.x11 = _xlib()
        cls.affichage_tenu = cls.x11.XOpenDisplay(None)
        assert cls.affichage_tenu, "pas d'affichage"
        # One copy of the program with its own www/, so that a large file can
        # sit there without touching the build.
        cls.installation = tempfile.mkdtemp(prefix="kova_fenetre_")
        shutil.copy2(PROGRAMME, cls.installation)
        shutil.copytree(os.path.join(os.path.dirname(PROGRAMME), "www"),
                        os.path.join(cls.installation, "www"))
        with open(os.path.join(cls.installation, "www", "gros.bin"), "wb") as f:
            f.truncate(64 << 20)
        cls.programme = os.path.join(cls.installation, os.path.basename(PROGRAMME))
        os.makedirs(CAPTURES, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.installation, ignore_errors=True)
        cls.x11.XCloseDisplay(cls.affichage_tenu)

    def setUp(self):
        self.racine = tempfile.mkdtemp(prefix="kova_essai_")
        for dossier in ("maison", "bin"):
            os.makedirs(os.path.join(self.racine, dossier))
        self.navigateur_txt = os.path.join(self.racine, "navigateur.txt")
        faux = os.path.join(self.racine, "bin", "xdg-open")
        with open(faux, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n" % self.navigateur_txt)
        os.chmod(faux, 0o755)
        self.journal = os.path.join(self.racine, "xdg", TITRE, "kova_iptv.log")
        self.processus = []

    def tearDown(self):
        for p in self.processus:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stdout.close()
            p.stderr.close()
        shutil.rmtree(self.racine, ignore_errors=True)

    def lancer(self, *arguments, display=True):
        env = dict(os.environ, HOME=os.path.join(self.racine, "maison"),
                   XDG_DATA_HOME=os.path.join(self.racine, "xdg"),
                   PATH=os.path.join(self.racine, "bin") + ":" + os.environ["PATH"])
        if display is not True:
            env.pop("DISPLAY", None)
            if display:
                env["DISPLAY"] = display
        p = subprocess.Popen([self.programme, *arguments], env=env, cwd=self.racine,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.processus.append(p)
        return p

    def lire(self, chemin):
        try:
            with open(chemin, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def navigateur(self, lignes):
        """The calls recorded by the stand-in browser, once there are `lignes`."""
        attendre(lambda: self.lire(self.navigateur_txt).count("\n") >= lignes)
        return self.lire(self.navigateur_txt)

    def une_fenetre(self):
        trouvees = attendre(fenetres)
        p = self.processus[-1]
        self.assertEqual(len(trouvees), 1, "une seule fenêtre « KOVA IPTV » attendue (programme : "
                         "statut %r, journal %r)" % (p.poll(), self.lire(self.journal)))
        return trouvees[0]

    def fin(self, p):
        try:
            return p.wait(ATTENTE)
        except subprocess.TimeoutExpired:
            self.fail("le programme tourne toujours")

    # -- the window ---------------------------------------------------------

    def test_fenetre_titre_taille_fixe_et_apparence(self):
        port = port_libre()
        p = self.lancer("--port", str(port))
        fenetre = self.une_fenetre()
        proprietes = sortie("xprop", "-id", str(fenetre))
        self.assertIn('WM_NAME(STRING) = "KOVA IPTV"', proprietes)
        # The program's icon, and the class that ties it to its menu entry.
        self.assertIn("Icon (48 x 48)", proprietes)
        self.assertIn('WM_CLASS(STRING) = "kova-iptv"', proprietes)
        _, _, largeur, hauteur = geometrie(fenetre)
        # Fixed size: the window manager is told the only size there is.
        indices = sortie("xprop", "-id", str(fenetre), "WM_NORMAL_HINTS")
        self.assertIn("minimum size: %d by %d" % (largeur, hauteur), indices)
        self.assertIn("maximum size: %d by %d" % (largeur, hauteur), indices)

        chemin = capturer(fenetre, "fenetre.png")
        l, h, img = pixels(chemin)
        self.assertEqual((l, h), (largeur, hauteur))
        bleu, orange, blanc = "0b3d91", "f0a808", "ffffff"
        # The stripe: exactly 4 rows of orange across the whole width.
        bande = [y for y in range(h) if all(c == orange for c in img[y])]
        self.assertEqual(len(bande), 4, "bande orange")
        self.assertEqual(bande, list(range(bande[0], bande[0] + 4)))
        haut, bas = bande[0], bande[-1] + 1
        # Above it the blue header, with white ("KOVA") and orange (" IPTV")
        # text and an 18-pixel blue margin on either side; below it the white
        # body down to the bottom edge, with its own 18-pixel margins.
        entete = img[:haut]
        self.assertTrue(all(img[y][x] == bleu for y in range(haut)
                            for x in list(range(18)) + list(range(l - 18, l))))
        self.assertTrue(any(blanc in ligne for ligne in entete))
        self.assertTrue(any(orange in ligne for ligne in entete))
        self.assertTrue(all(img[y][x] == blanc for y in range(bas, h)
                            for x in list(range(18)) + list(range(l - 18, l))))
        self.assertTrue(all(c == blanc for c in img[h - 1]))
        # Grey and dark text in the body.
        self.assertTrue(any(c not in (blanc, "") for c in img[bas + 20]))

        # The browser timer still fires in windowed mode.
        self.assertEqual(self.navigateur(1), "http://127.0.0.1:%d/\n" % port)
        self.assertIsNone(p.poll())

    def test_ouvrir_deux_fois_demande_deux_fois_le_navigateur(self):
        port = port_libre()
        p = self.lancer("--port", str(port), "--sans-navigateur")
        fenetre = self.une_fenetre()
        _, _, _, hauteur = geometrie(fenetre)
        # "Ouvrir KOVA IPTV" sits at the left end of the bottom row.
        for _ in range(2):
            cliquer(fenetre, 40, hauteur - 14 - 12)
            time.sleep(0.2)
        adresse = "http://127.0.0.1:%d/\n" % port
        self.assertEqual(self.navigateur(2), adresse * 2)
        self.assertEqual(fenetres(), [fenetre])
        self.assertIsNone(p.poll())

    def test_echap_ne_ferme_pas(self):
        p = self.lancer("--port", str(port_libre()), "--sans-navigateur")
        fenetre = self.une_fenetre()
        subprocess.run(["xdotool", "key", "--window", str(fenetre), "Escape"],
                       capture_output=True, timeout=ATTENTE)
        time.sleep(0.5)
        self.assertEqual(fenetres(), [fenetre])
        self.assertIsNone(p.poll())

    # -- quitting while connections are busy -----------------------------------

    def occuper(self, port):
        """Two busy connections: a live stream relayed through "/p", and a
        large file read slowly. Returns the sockets."""
        origine = serveur_local(OrigineLente)
        self.addCleanup(arreter, origine)
        adresse = "http://127.0.0.1:%d/direct.ts" % origine.server_address[1]
        relais = socket.create_connection(("127.0.0.1", port), timeout=ATTENTE)
        relais.sendall(("GET /p?u=%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                        % urllib.parse.quote(adresse, safe="")).encode())
        recu = b""
        while b"\r\n\r\n" not in recu:
            morceau = relais.recv(65536)
            self.assertTrue(morceau, "réponse du relais coupée")
            recu += morceau
        if recu.startswith(b"HTTP/1.1 200"):
            # The relay is live: stream bytes keep coming through it.
            while len(recu) < 20000:
                morceau = relais.recv(65536)
                self.assertTrue(morceau, "flux relayé coupé")
                recu += morceau
        fichier = socket.create_connection(("127.0.0.1", port), timeout=ATTENTE)
        fichier.sendall(b"GET /gros.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        self.assertTrue(fichier.recv(4096).startswith(b"HTTP/1.1 200"))
        # 64 MiB is more than the socket buffers hold: the server now waits
        # for us to read on.
        time.sleep(0.3)
        return relais, fichier

    def verifier_fin_des_connexions(self, connexions):
        for c in connexions:
            c.settimeout(ATTENTE)
            try:
                while c.recv(1 << 20):
                    pass
            except ConnectionResetError:
                pass
            c.close()

    def quitter_pendant_des_connexions(self, action):
        port = port_libre()
        p = self.lancer("--port", str(port), "--sans-navigateur")
        fenetre = self.une_fenetre()
        connexions = self.occuper(port)
        action(fenetre)
        self.assertEqual(self.fin(p), 0)
        self.assertEqual(fenetres(), [])
        self.verifier_fin_des_connexions(connexions)
        self.assertEqual(p.stderr.read(), b"")

    def test_quitter_pendant_des_connexions(self):
        def quitter(fenetre):
            _, _, largeur, hauteur = geometrie(fenetre)
            cliquer(fenetre, largeur - 18 - 12, hauteur - 14 - 12)
        self.quitter_pendant_des_connexions(quitter)

    def test_case_de_fermeture_pendant_des_connexions(self):
        self.quitter_pendant_des_connexions(case_de_fermeture)

    # -- the error box ---------------------------------------------------------

    def boite_port_occupe(self, arguments, fermer, capture):
        autre = serveur_local(Absent)
        self.addCleanup(arreter, autre)
        port = autre.server_address[1]
        p = self.lancer("--port", str(port), *arguments)
        boite = self.une_fenetre()
        time.sleep(0.3)
        capturer(boite, capture)
        self.assertIsNone(p.poll(), "la boîte attend l'utilisateur")
        fermer(boite)
        self.assertEqual(self.fin(p), 1)
        self.assertEqual(fenetres(), [])
        self.assertEqual(p.stderr.read(), b"")  # shown in the box instead
        self.assertRegex(self.lire(self.journal),
                         r"^\S+ \S+ ERROR Le port %d est occupé par un autre logiciel\.\n"
                         r"Fermez-le, puis relancez KOVA IPTV\.\n$" % port)
        self.assertEqual(self.lire(self.navigateur_txt), "")

    def test_port_occupe_boite_fermee_par_sa_case(self):
        self.boite_port_occupe([], case_de_fermeture, "boite_erreur.png")

    def test_port_occupe_boite_aussi_sans_fenetre_ok(self):
        def ok(boite):
            _, _, largeur, hauteur = geometrie(boite)
            # The only button, at the bottom right.
            cliquer(boite, largeur - 30, hauteur - 18)
        self.boite_port_occupe(["--sans-fenetre"], ok, "boite_erreur_sans_fenetre.png")

    # -- no display ------------------------------------------------------------

    def test_sans_affichage_le_service_continue(self):
        for display, raison in ((None, "aucun affichage graphique (DISPLAY n'est pas défini)"),
                                (":4242", "impossible d'ouvrir l'affichage graphique « :4242 »")):
            with self.subTest(display=display):
                port = port_libre()
                p = self.lancer("--port", str(port), "--sans-navigateur", display=display)
                self.assertTrue(attendre(lambda: "fenêtre indisponible" in self.lire(self.journal)))
                time.sleep(0.2)
                texte = self.lire(self.journal)
                self.assertRegex(texte, r"\n\S+ \S+ ERROR fenêtre indisponible, service sans fenêtre\n"
                                        r"kova::EchecFenetre: " + re.escape(raison) + r"\n$")
                with socket.create_connection(("127.0.0.1", port), timeout=ATTENTE) as c:
                    c.sendall(b"GET /__kova_iptv HTTP/1.0\r\n\r\n")
                    reponse = b""
                    while morceau := c.recv(4096):
                        reponse += morceau
                self.assertTrue(reponse.startswith(b"HTTP/1.1 200"))
                self.assertTrue(reponse.endswith(b"\r\n\r\nKOVA IPTV"))
                self.assertIsNone(p.poll())
                p.kill()
                p.wait()
                os.remove(self.journal)


if __name__ == "__main__":
    unittest.main(verbosity=2)
