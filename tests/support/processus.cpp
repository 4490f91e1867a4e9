/*
 * Starts a child process whose standard output and error go to two files, then follows it by
 * polling waitpid and rereading those files. The argument and environment arrays are built before
 * fork, so the child allocates nothing before execve. The first successful waitpid stores the
 * status in statut_, and waiting, signalling and destruction check it before using the pid again.
 * The free functions read a file, find a port and build a shell snippet.
 */
#include "support/processus.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace kova::essai {

namespace fs = std::filesystem;
using namespace std::chrono;

void mourir_avec_le_parent(pid_t parent) noexcept {
    // The signal covers only a parent that dies from here on, hence the order: testing getppid
    // first would leave a gap in which a death goes unseen.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent died before the line above
}

Processus::Processus(const std::string& programme, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environnement,
                     const fs::path& dossier, const std::string& nom,
                     const std::vector<int>& fermes)
    : fichier_sortie_(dossier / (nom + ".sortie")), fichier_erreur_(dossier / (nom + ".erreur")) {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        auto egal = v.find('=');
        // Cut at the first "=", so "A=b=c" gives the name A and the value "b=c".
        if (egal != std::string::npos) variables[v.substr(0, egal)] = v.substr(egal + 1);
    }
    for (const auto& [cle, valeur] : environnement) {
        if (valeur.empty())
            variables.erase(cle);
        else
            variables[cle] = valeur;
    }
    std::vector<std::string> env_texte;
    for (const auto& [cle, valeur] : variables) env_texte.push_back(cle + "=" + valeur);
    // These pointers aim into env_texte, which must be complete first: a later push_back could
    // move its strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& v : env_texte) envp.push_back(v.data());
    envp.push_back(nullptr);

    std::vector<std::string> args{programme};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // fork rather than posix_spawn: the child must die with this process,
    // even when a test aborts (only async-signal-safe calls after fork).
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        mourir_avec_le_parent(parent);
        const int entree = open("/dev/null", O_RDONLY);
        const int sortie = open(fichier_sortie_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int erreur = open(fichier_erreur_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (entree < 0 || sortie < 0 || erreur < 0) _exit(127);
        dup2(entree, 0);
        dup2(sortie, 1);
        dup2(erreur, 2);
        // open may have returned 0, 1 or 2 if this process had one closed; closing it here would
        // undo the redirection.
        for (int fd : {entree, sortie, erreur})
            if (fd > 2) close(fd);
        // Comes after the redirections, since an earlier close would let open or dup2 fill the
        // number again.
        for (int fd : fermes) close(fd);
        execve(programme.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; _exit skips the exit handlers and stdio buffers
        // inherited from the parent.
        _exit(127);
    }
    if (pid_ < 0)
        throw std::runtime_error("lancement de " + programme + " : " + std::strerror(errno));
}

Processus::~Processus() {
    if (!statut_ && pid_ > 0) {
        // Until attendre reaps the child, its pid cannot be reused, so the signal reaches no other
        // process.
        kill(pid_, SIGKILL);
        attendre(seconds(5));
    }
}

// The deadline is tested after waitpid, so a zero limit still makes one check, which en_cours
// relies on.
std::optional<int> Processus::attendre(milliseconds limite) {
    const auto fin = steady_clock::now() + limite;
    while (!statut_) {
        int etat = 0;
        const pid_t r = waitpid(pid_, &etat, WNOHANG);
        if (r == pid_) {
            // For instance SIGKILL, signal 9, gives 137.
            statut_ = WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
            break;
        }
        if (steady_clock::now() >= fin) break;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return statut_;
}

void Processus::signaler(int signal) {
    if (!statut_) kill(pid_, signal);
}

bool Processus::en_cours() {
    return !attendre(milliseconds(0));
}

std::string Processus::sortie() const {
    return lire_fichier(fichier_sortie_);
}

std::string Processus::erreur() const {
    return lire_fichier(fichier_erreur_);
}

bool Processus::attendre_sortie(const std::string& texte, milliseconds limite) {
    const auto fin = steady_clock::now() + limite;
    while (sortie().find(texte) == std::string::npos) {
        // The child may write and exit between the first read and this test, hence one last read
        // before giving up.
        if (steady_clock::now() >= fin || !en_cours())
            return sortie().find(texte) != std::string::npos;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

std::string lire_fichier(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::stringstream tout;
    tout << f.rdbuf();
    return tout.str();
}

int port_inutilise() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel pick a free one, which getsockname reads back.
    adresse.sin_port = 0;
    socklen_t taille = sizeof adresse;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0)
        throw std::runtime_error("aucun port libre");
    close(s);
    return ntohs(adresse.sin_port);
}

std::string lister_descripteurs(const fs::path& fichier) {
    // Listed first, before any redirection opens something: the glob's own
    // directory handle is gone by the time each entry is tested.
    return "d=\nfor f in /proc/$$/fd/*; do\n"
           "  [ -e \"$f\" ] && ! [ \"$f\" -ef \"$0\" ] && d=\"$d ${f##*/}\"\n"
           "done\nprintf '%s\\n' \"$d\" >> '" +
           fichier.string() + "'\n";
}

}  // namespace kova::essai
