/*
 * Works out the folders for the program's data, log and www files. base_donnees picks the per-user
 * parent, and dossier_donnees adds NOM, creates the folder and reports failures as EchecSysteme
 * with a French reason. The overloads without parameters feed in the real system, environment and
 * home. The www lookup is separate: it starts from the executable's path and creates nothing.
 */
#include "base/dossiers.hpp"

#include <system_error>

#include "base/constantes.hpp"
#include "base/erreurs.hpp"

namespace kova {

namespace fs = std::filesystem;

// Going through char8_t makes the path read the bytes as UTF-8 on every system; plain char would
// use the native narrow encoding on Windows.
fs::path chemin_utf8(std::string_view texte) {
    return fs::path(std::u8string(texte.begin(), texte.end()));
}

std::string texte_utf8(const fs::path& chemin) {
    auto u8 = chemin.u8string();
    return std::string(u8.begin(), u8.end());
}

namespace {

// The reason in French for the usual cases, the system's words otherwise.
std::string raison(std::error_code code) {
    // Comparing with std::errc matches portable conditions, not raw numbers, so native Windows
    // codes are recognised too.
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return "permission refusée";
    if (code == std::errc::read_only_file_system) return "système de fichiers en lecture seule";
    if (code == std::errc::no_space_on_device) return "plus de place sur le disque";
    if (code == std::errc::no_such_file_or_directory) return "chemin introuvable";
    if (code == std::errc::not_a_directory) return "un fichier barre le chemin";
    return texte_erreur(code);
}

}  // namespace

fs::path base_donnees(Systeme systeme, const Environnement& environnement, const fs::path& maison) {
    switch (systeme) {
        case Systeme::windows:
            // An empty APPDATA would put the folder wherever we were started from.
            if (auto appdata = environnement("APPDATA"); appdata && !appdata->empty())
                return chemin_utf8(*appdata);
            return maison;
        case Systeme::macos:
            return maison / "Library" / "Application Support";
        case Systeme::autre:
            break;
    }
    if (auto xdg = environnement("XDG_DATA_HOME"); xdg && !xdg->empty()) {
        fs::path chemin = chemin_utf8(*xdg);
        // A relative value is ignored: "data" falls through to .local/share under the home folder.
        if (chemin.is_absolute()) return chemin;
    }
    return maison / ".local" / "share";
}

fs::path dossier_donnees(Systeme systeme, const Environnement& environnement,
                         const fs::path& maison) {
    const fs::path dossier = base_donnees(systeme, environnement, maison) / chemin_utf8(NOM);
    std::error_code erreur;
    fs::create_directories(dossier, erreur);
    // The folder's presence decides, not `erreur`. A symbolic link to a folder passes, because
    // is_directory follows links.
    if (fs::is_directory(dossier)) return dossier;
    // The exception needs a real error code even if the creation reported none.
    if (!erreur) erreur = std::make_error_code(std::errc::not_a_directory);
    const std::string nom = "« " + texte_utf8(dossier) + " »";
    // symlink_status does not follow links, so a dangling link counts as something standing at the
    // path.
    if (fs::exists(fs::symlink_status(dossier)))
        throw EchecSysteme(erreur, nom + " existe déjà et n'est pas un dossier");
    throw EchecSysteme(erreur,
                       "impossible de créer le dossier de données " + nom + " : " + raison(erreur));
}

fs::path dossier_donnees() {
    return dossier_donnees(systeme::courant(), systeme::variable, systeme::maison());
}

const fs::path& JOURNAL() {
    static const fs::path chemin = dossier_donnees() / "kova_iptv.log";
    return chemin;
}

fs::path dossier_www(const fs::path& programme) {
    std::error_code erreur;
    fs::path reel = fs::canonical(programme, erreur);
    if (erreur) reel = fs::absolute(programme, erreur);
    const auto dossier = reel.parent_path();
    // A macOS bundle keeps its program in Contents/MacOS, its data in
    // Contents/Resources.
    if (dossier.filename() == "MacOS" && dossier.parent_path().filename() == "Contents")
        return dossier.parent_path() / "Resources" / "www";
    return dossier / "www";
}

fs::path dossier_www() {
    fs::path programme;
    try {
        programme = systeme::chemin_executable();
    } catch (const std::exception&) {
        // No way to find ourselves: the current folder is the best guess left.
        std::error_code erreur;
        // If this fails too, current_path returns an empty path and the result is the relative
        // "www".
        return fs::current_path(erreur) / "www";
    }
    return dossier_www(programme);
}

}  // namespace kova
