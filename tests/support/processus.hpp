// Runs a program as a child process for black-box tests: its standard
// output and error go to files that the test reads while it runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/essai.hpp"

namespace kova::essai {

// In a child just forked from `parent`: the child is killed when the thread
// that forked it ends (the test process going away, an abort included), so
// that no peer outlives its test or holds ctest's output open.
void mourir_avec_le_parent(pid_t parent) noexcept;

class Processus {
  public:
    // Starts `programme` with `arguments`; `environnement` adds or replaces
    // variables of this process's environment (an empty value removes one).
    // Output files go in `dossier`, named after `nom`.
    // `fermes` lists standard descriptors (1, 2) to leave closed in the child.
    Processus(const std::string& programme, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& environnement,
              const std::filesystem::path& dossier, const std::string& nom,
              const std::vector<int>& fermes = {});
    ~Processus();  // kills it if it still runs
    Processus(const Processus&) = delete;
    Processus& operator=(const Processus&) = delete;

    // Its exit status (128 + n when killed by signal n), or nullopt if it
    // still runs after `limite`.
    std::optional<int> attendre(std::chrono::milliseconds limite);
    void signaler(int signal);
    bool en_cours();
    pid_t pid() const noexcept { return pid_; }

    std::string sortie() const;
    std::string erreur() const;
    // Waits until the standard output holds `texte`; false after `limite`.
    bool attendre_sortie(const std::string& texte, std::chrono::milliseconds limite);

  private:
    pid_t pid_ = -1;
    std::optional<int> statut_;
    std::filesystem::path fichier_sortie_;
    std::filesystem::path fichier_erreur_;
};

// The whole content of a file; empty when it cannot be read.
std::string lire_fichier(const std::filesystem::path& chemin);

// A TCP port that was free on 127.0.0.1 a moment ago.
int port_inutilise();

// Shell commands that append to `fichier` one line listing the descriptors
// the shell holds (" 0 1 2" for the standard streams alone), its own script
// file aside.
std::string lister_descripteurs(const std::filesystem::path& fichier);

}  // namespace kova::essai
