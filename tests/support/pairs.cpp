/*
 * Provides the peers that network tests talk to: a scripted origin server run as a Python child
 * process, and a set of certificates made with openssl. Origine writes its scenario as JSON,
 * starts the script, waits for the port it prints, and later reads back the requests the script
 * stored as files. The certificates are made once per process and shared. Everything lives in
 * temporary folders that the owning objects remove.
 */
#include "support/pairs.hpp"

#include "support/processus.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kova::essai {

namespace fs = std::filesystem;

namespace {

// Each byte becomes one Latin-1 character on the Python side.
std::string json(const std::string& s) {
    std::string r = "\"";
    char tampon[8];
    for (unsigned char c : s) {
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7F) {
            std::snprintf(tampon, sizeof tampon, "\\u%04x", c);
            r += tampon;
        } else {
            r += char(c);
        }
    }
    return r + "\"";
}

// The command's own output is discarded, so the exception carries the command line to tell which
// step failed.
void executer(const std::string& commande) {
    if (std::system((commande + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("échec : " + commande);
}

}  // namespace

fs::path dossier_temporaire() {
    // Several peers may run at once, in this process and in others.
    static std::atomic<int> n{0};
    return dossier_vide("pair_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
}

// Returns only once the child has printed its port, so base() is usable at once. A non-empty cert
// turns TLS on, and cle must then be its key.
Origine::Origine(const Scenario& scenario, const fs::path& cert, const fs::path& cle,
                 const std::string& ecoute)
    : dossier_(dossier_temporaire()), tls_(!cert.empty()) {
    {
        // The inner block closes the file, and so flushes it, before the child is started to read
        // it.
        std::ofstream f(dossier_ / "scenario.json", std::ios::binary);
        f << "{";
        bool premier = true;
        for (const auto& [cible, actions] : scenario) {
            f << (premier ? "" : ",") << json(cible) << ":[";
            premier = false;
            for (std::size_t i = 0; i < actions.size(); ++i) {
                const auto& a = actions[i];
                f << (i ? "," : "") << "[" << json(a.genre);
                // A pause has no text, so its duration comes second: ["pause",0.5]. The duration
                // is written without quotes and must be a valid JSON number.
                if (a.genre != "pause") f << "," << json(a.texte);
                if (!a.duree.empty()) f << "," << a.duree;
                f << "]";
            }
            f << "]";
        }
        f << "}";
    }
    fs::create_directory(dossier_ / "recu");
    int tube[2];
    if (pipe(tube) != 0) throw std::runtime_error("pipe");
    const std::string script = std::string(KOVA_SOURCE_DIR) + "/tests/peers/origine.py";
    const std::string sc = (dossier_ / "scenario.json").string();
    const std::string recu = (dossier_ / "recu").string();
    // args holds bare pointers into these strings, so they must be named variables that live until
    // execv.
    const std::string c = cert.string(), k = cle.string();
    std::vector<const char*> args{"python3",      script.c_str(), "--ecoute",
                                  ecoute.c_str(), sc.c_str(),     recu.c_str()};
    if (tls_) args.insert(args.end(), {c.c_str(), k.c_str()});
    args.push_back(nullptr);
    // Read before the fork, since getpid() in the child would give the child's own number.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        mourir_avec_le_parent(parent);
        // The script's standard output becomes the pipe, which is how its port reaches the parent.
        dup2(tube[1], 1);
        close(tube[0]);
        close(tube[1]);
        execv("/usr/bin/python3", const_cast<char* const*>(args.data()));
        // _exit skips the exit handlers and stdio buffers copied from the parent, which must not
        // run or be flushed twice.
        _exit(127);
    }
    // The parent has to drop its copy of the writing end; otherwise a child that dies early would
    // never cause an end of file and the read below would block.
    close(tube[1]);
    std::string ligne;
    char ch;
    while (read(tube[0], &ch, 1) == 1 && ch != '\n') ligne += ch;
    close(tube[0]);
    // An empty or non-numeric line gives 0, so a child that ended without printing a port is
    // caught by the next test.
    port_ = std::atoi(ligne.c_str());
    if (port_ <= 0) throw std::runtime_error("l'origine n'a pas démarré");
}

Origine::~Origine() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waiting reaps the child and makes sure it has stopped writing before its folder is
        // removed.
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dossier_, ec);
}

std::string Origine::base(const std::string& hote) const {
    return std::string(tls_ ? "https://" : "http://") + hote + ":" + std::to_string(port_);
}

std::vector<std::string> Origine::recues() const {
    std::vector<fs::path> fichiers;
    for (const auto& e : fs::directory_iterator(dossier_ / "recu"))
        if (e.path().extension() == ".bin") fichiers.push_back(e.path());
    // Directory iteration has no defined order; sorting by file name makes the result repeatable.
    std::sort(fichiers.begin(), fichiers.end());
    std::vector<std::string> r;
    for (const auto& f : fichiers) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        r.push_back(s.str());
    }
    return r;
}

namespace {
// Removes the certificates' folder when the process ends.
struct Proprietaire {
    Certificats c;
    ~Proprietaire() {
        std::error_code ec;
        fs::remove_all(c.dossier, ec);
    }
};
}  // namespace

// The first call does the work and later ones return the same object, also when threads race for
// it. If a command throws, the static stays uninitialised and the next call starts again.
const Certificats& certificats() {
    static const Proprietaire p{[] {
        Certificats c;
        c.dossier = dossier_temporaire();
        const auto d = c.dossier.string();
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        c.ca = c.dossier / "ca.pem";
        executer("openssl req -x509" + ec + "-keyout " + d + "/ca.key -out " + d +
                 "/ca.pem -days 2 -subj /CN=Autorite-de-test"
                 " -addext basicConstraints=critical,CA:TRUE"
                 " -addext keyUsage=critical,keyCertSign,cRLSign");
        // An authority nobody trusts, for a certificate otherwise right.
        executer("openssl req -x509" + ec + "-keyout " + d + "/ca2.key -out " + d +
                 "/ca2.pem -days 2 -subj /CN=Autorite-inconnue"
                 " -addext basicConstraints=critical,CA:TRUE"
                 " -addext keyUsage=critical,keyCertSign,cRLSign");
        // "-days -1": valid until yesterday.
        auto signe = [&](const std::string& nom, const std::string& san,
                         const std::string& ca = "ca", const std::string& jours = "2") {
            executer("openssl req" + ec + "-keyout " + d + "/" + nom + ".key -out " + d + "/" +
                     nom + ".csr -subj /CN=" + nom);
            // The temporary stream is closed at the end of this statement, so the file is complete
            // when openssl reads it. The names are given here because the signing step, not the
            // request, supplies the extensions.
            std::ofstream(c.dossier / (nom + ".ext")) << "subjectAltName=" << san << "\n";
            executer("openssl x509 -req -in " + d + "/" + nom + ".csr -CA " + d + "/" + ca +
                     ".pem -CAkey " + d + "/" + ca + ".key -CAcreateserial -days " + jours +
                     " -out " + d + "/" + nom + ".pem -extfile " + d + "/" + nom + ".ext");
        };
        // This one is right in name, date and issuer. Each of the next three departs in one
        // respect: ailleurs in its name, expire in its date, inconnu in its issuer.
        signe("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
        signe("ailleurs", "DNS:ailleurs.test");
        signe("expire", "DNS:localhost,IP:127.0.0.1", "ca", "-1");
        signe("inconnu", "DNS:localhost,IP:127.0.0.1", "ca2");
        c.expire = c.dossier / "expire.pem";
        c.expire_cle = c.dossier / "expire.key";
        c.inconnu = c.dossier / "inconnu.pem";
        c.inconnu_cle = c.dossier / "inconnu.key";
        c.localhost = c.dossier / "localhost.pem";
        c.localhost_cle = c.dossier / "localhost.key";
        c.ailleurs = c.dossier / "ailleurs.pem";
        c.ailleurs_cle = c.dossier / "ailleurs.key";
        // Signed with its own key, so no authority vouches for it although the name localhost is
        // right.
        executer("openssl req -x509" + ec + "-keyout " + d + "/autosigne.key -out " + d +
                 "/autosigne.pem -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost");
        c.autosigne = c.dossier / "autosigne.pem";
        c.autosigne_cle = c.dossier / "autosigne.key";
        // OpenSSL takes its default trust file from this variable, so certificats() must be called
        // before a client loads its default authorities. Child processes that inherit the
        // environment see it too.
        setenv("SSL_CERT_FILE", c.ca.c_str(), 1);
        return c;
    }()};
    return p.c;
}

}  // namespace kova::essai
