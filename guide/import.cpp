/*
 * Brings one guide file from its address into the store in two stages. The first copies the bytes
 * to a temporary file, and a size cap, a wait limit, a total time limit or a stop flag can end it
 * early. The second reads that file back block by block through the XMLTV reader, whose callbacks
 * feed a store import. The store's writer lock is taken in the second stage, so a slow download
 * does not hold up another file's import. Failures leave as exceptions before the commit, and the
 * stored data stays as it was.
 */
#include "guide/import.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "base/journal.hpp"
#include "text/utf8.hpp"
#include "upstream/corps.hpp"

namespace kova::guide {

namespace {

constexpr std::size_t PAS_LECTURE = 64 * 1024;

// Rounds up: 256 << 20 bytes give "256 Mio", one byte more gives "257 Mio".
std::string en_mio(std::uint64_t octets) {
    return std::to_string((octets + (1 << 20) - 1) >> 20) + " Mio";
}

[[noreturn]] void trop_gros(std::uint64_t plafond) {
    throw EchecImport("fichier trop volumineux (plus de " + en_mio(plafond) + " compressés)");
}

// A downloaded file, read back for the import.
class SourceFichier : public Source {
  public:
    SourceFichier(const std::filesystem::path& f, const std::atomic<bool>* arret)
        : flux_(f, std::ios::binary), arret_(arret), tampon_(PAS_LECTURE, '\0') {
        if (!flux_) throw EchecImport("fichier reçu illisible");
    }
    // The view points into tampon_ and holds until the next call. A short last block sets the fail
    // bit, not the bad bit, so it is still returned; the next call reads nothing and gives the
    // empty view that means the end. A file of 100000 bytes comes as 65536, 34464, then 0.
    std::string_view lire() override {
        if (arret_ && arret_->load()) throw EchecImport("import interrompu");
        flux_.read(tampon_.data(), std::streamsize(tampon_.size()));
        if (flux_.bad()) throw EchecImport("fichier reçu illisible");
        return {tampon_.data(), std::size_t(flux_.gcount())};
    }

  private:
    std::ifstream flux_;
    const std::atomic<bool>* arret_;
    std::string tampon_;
};

std::string duree_texte(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// Where a file is downloaded before its import: beside the store, one name
// per download (several run at once).
std::filesystem::path fichier_recu(const Magasin& magasin) {
    static std::atomic<std::uint64_t> compteur{0};
    auto f = magasin.fichier();
    f += ".recu-" + std::to_string(++compteur);
    return f;
}

}  // namespace

bool serveur_injoignable(const EchecAmont& e) {
    // The upstream client words these two cases so (connexion.cpp); every
    // other failure came after the server had been reached.
    if (e.genre() != EchecAmont::Genre::connexion) return false;
    const std::string_view texte = e.what();
    return texte.rfind("Nom d", 0) == 0 || texte.rfind("Connexion impossible", 0) == 0;
}

std::uint64_t telecharger(std::string_view adresse, const std::filesystem::path& destination,
                          const OptionsImport& o) {
    using horloge = std::chrono::steady_clock;
    const auto debut = horloge::now();
    auto reponse = ouvrir(adresse, false, o.delai, o.port_propre);
    std::optional<LecteurCorps> corps;
    try {
        corps.emplace(reponse, o.plafond);
    } catch (const CorpsTropVolumineux&) {
        trop_gros(o.plafond);
    }
    const auto annoncee = corps->annoncee();
    // Worked out afresh at each call, since without an announced size the limit grows with the
    // bytes received. With the default options, 16 MiB announced gives 600 s + 16777216 / 16384 =
    // 1624 s. A rate of 0 counts as 1 to avoid dividing by zero.
    const auto limite = [&] {
        const auto base = annoncee ? *annoncee : corps->recus();
        return o.duree +
               std::chrono::milliseconds(base * 1000 / std::max<std::uint64_t>(o.debit, 1));
    };
    enum class Motif { aucun, arret, silence, duree } motif = Motif::aucun;
    // Records why the download must end as well as saying so, which lets arreter() word the
    // failure later. The stop flag is looked at first and wins over the time limit.
    const auto juger = [&] {
        if (o.arret && o.arret->load())
            motif = Motif::arret;
        else if (horloge::now() - debut >= limite())
            motif = Motif::duree;
        return motif != Motif::aucun;
    };
    const auto arreter = [&]() -> EchecImport {
        switch (motif) {
            case Motif::silence:
                return EchecImport("téléchargement bloqué (aucun octet reçu depuis " +
                                   duree_texte(o.silence) + ")");
            case Motif::duree:
                return EchecImport(
                    "téléchargement trop lent (plus de " +
                    duree_texte(std::chrono::duration_cast<std::chrono::milliseconds>(limite())) +
                    " pour " + std::to_string(corps->recus()) + " octets reçus)");
            default:
                return EchecImport("import interrompu");
        }
    };
    // A stall is a wait for bytes that runs past `silence`; the rest is
    // asked a few times a second while the client waits.
    reponse.regler_delai(o.silence);
    reponse.surveiller(juger);

    std::ofstream sortie(destination, std::ios::binary | std::ios::trunc);
    if (!sortie) throw EchecImport("écriture impossible dans le dossier de données");
    std::string tampon(PAS_LECTURE, '\0');
    for (;;) {
        std::size_t n = 0;
        try {
            n = corps->lire(tampon.data(), tampon.size());
        } catch (const CorpsTropVolumineux& e) {
            trop_gros(e.plafond());
        } catch (const CorpsInterrompu& e) {
            // A connection dropped after a whole number of XML elements
            // must not pass for the complete file.
            throw EchecImport("fichier interrompu (" + std::to_string(e.recus()) + " octets sur " +
                              std::to_string(e.annoncee()) + ")");
        } catch (const EchecAmont& e) {
            // A timeout counts as a stall only if juger() has not already given a reason. With no
            // reason at all the upstream failure goes on unchanged, so that serveur_injoignable()
            // can still judge it.
            if (motif == Motif::aucun && e.cause() == CauseEchec::delai) motif = Motif::silence;
            if (motif != Motif::aucun) throw arreter();
            throw;
        }
        if (n == 0) break;
        sortie.write(tampon.data(), std::streamsize(n));
        if (!sortie) throw EchecImport("écriture impossible dans le dossier de données");
        // Bytes that come without a wait are judged here.
        if (juger()) throw arreter();
    }
    // Closing flushes what is still buffered, so a full disk may show only now; hence one more
    // test.
    sortie.close();
    if (!sortie) throw EchecImport("écriture impossible dans le dossier de données");
    reponse.fermer();
    return corps->recus();
}

BilanImport importer_source(Magasin& magasin, std::string_view adresse, Source& source,
                            std::int64_t maintenant, std::uint64_t plafond) {
    auto import = magasin.importer(adresse, maintenant);
    LecteurXmltv lecteur({[&](const Chaine& c) { import.chaine(c); },
                          [&](const Programme& p) { import.programme(p); },
                          [&](std::string_view h) {
                              journal::warning(
                                  "guide des programmes : %s : heure illisible « %s », ses "
                                  "programmes sont ignorés",
                                  adresse, utf8_repare(h.substr(0, 64)));
                          }});
    BilanImport bilan;
    for (;;) {
        const auto morceau = source.lire();
        if (morceau.empty()) break;
        bilan.octets += morceau.size();
        if (bilan.octets > plafond) trop_gros(plafond);
        lecteur.lire(morceau);
    }
    lecteur.finir();
    // Programmes the store skipped as too old are not counted, so a file holding nothing else is
    // treated as empty too. Throwing here drops the import before its commit.
    if (import.programmes() == 0) throw FichierVide();
    import.valider();
    bilan.programmes = import.programmes();
    bilan.octets_xml = lecteur.octets_xml();
    return bilan;
}

BilanImport importer_fichier(Magasin& magasin, std::string_view adresse, std::int64_t maintenant,
                             const OptionsImport& options) {
    const auto recu = fichier_recu(magasin);
    // Declared before the download, so a partial file is removed as well when an exception passes.
    // The source, declared later, is destroyed first and has closed the file by then. The
    // error_code form keeps the destructor from throwing.
    struct Effacer {
        std::filesystem::path f;
        ~Effacer() {
            std::error_code ec;
            std::filesystem::remove(f, ec);
        }
    } effacer{recu};
    telecharger(adresse, recu, options);
    SourceFichier source(recu, options.arret);
    return importer_source(magasin, adresse, source, maintenant, options.plafond);
}

}  // namespace kova::guide
