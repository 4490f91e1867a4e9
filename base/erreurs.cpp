/*
 * Sorts system error codes into a few causes and puts them into French. Both cause_de and
 * texte_erreur compare codes with portable std::errc conditions rather than raw numbers, so the
 * code's own category decides what it is equivalent to. Neither changes any shared state.
 */
#include "base/erreurs.hpp"

#include <utility>

namespace kova {

// The base is initialised first and copies message, so moving it into message_ afterwards is
// sound. The base's own text would add the system's wording, which is why the French text is kept
// separately.
EchecSysteme::EchecSysteme(std::error_code code, std::string message)
    : std::system_error(code, message), message_(std::move(message)) {}

CauseEchec cause_de(const std::error_code& code) noexcept {
    if (code == std::errc::timed_out) return CauseEchec::delai;
    if (code == std::errc::connection_reset || code == std::errc::broken_pipe ||
        code == std::errc::connection_aborted)
        return CauseEchec::rupture;
    return CauseEchec::autre;
}

std::string texte_erreur(const std::error_code& code) {
    using enum std::errc;
    static const std::pair<std::errc, const char*> TEXTES[] = {
        {connection_refused, "connexion refusée"},
        {connection_reset, "connexion interrompue par l'autre côté"},
        {connection_aborted, "connexion abandonnée"},
        {broken_pipe, "connexion fermée par l'autre côté"},
        {not_connected, "pas de connexion"},
        {timed_out, "délai dépassé"},
        {host_unreachable, "hôte injoignable"},
        {network_unreachable, "réseau injoignable"},
        {network_down, "réseau indisponible"},
        {network_reset, "connexion perdue par le réseau"},
        {address_in_use, "adresse déjà utilisée"},
        {address_not_available, "adresse indisponible"},
        {permission_denied, "permission refusée"},
        {operation_not_permitted, "opération non permise"},
        {no_such_file_or_directory, "fichier ou dossier introuvable"},
        {file_exists, "un fichier existe déjà à cet emplacement"},
        {not_a_directory, "ce n'est pas un dossier"},
        {is_a_directory, "c'est un dossier"},
        {read_only_file_system, "système de fichiers en lecture seule"},
        {no_space_on_device, "plus de place sur le disque"},
        {too_many_files_open, "trop de fichiers ouverts"},
        {not_enough_memory, "mémoire insuffisante"},
        {invalid_argument, "argument invalide"},
        {operation_canceled, "opération annulée"},
    };
    // Rows are tried in table order and the first equivalent condition wins. A success code
    // matches none of them: in the system category it gives "erreur 0 (system)".
    for (const auto& [valeur, texte] : TEXTES)
        if (code == valeur) return texte;
    // The system's own words may be English: name the code instead.
    return "erreur " + std::to_string(code.value()) + " (" + code.category().name() + ")";
}

}  // namespace kova
