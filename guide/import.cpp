#include "guide/import.hpp"

#include <optional>
#include <string>

#include "upstream/corps.hpp"

namespace kova::guide {

namespace {

constexpr std::size_t PAS_LECTURE = 64 * 1024;

std::string en_mio(std::uint64_t octets) {
    return std::to_string((octets + (1 << 20) - 1) >> 20) + " Mio";
}

[[noreturn]] void trop_gros(std::uint64_t plafond) {
    throw EchecImport("fichier trop volumineux (plus de " + en_mio(plafond) + " compressés)");
}

// The body, inflated and parsed as it comes, within the compressed limit.
class SourceAmont : public Source {
  public:
    SourceAmont(ReponseAmont& r, std::uint64_t plafond, const std::atomic<bool>* arret)
        : corps_(r, plafond), arret_(arret), tampon_(PAS_LECTURE, '\0') {}
    std::string_view lire() override {
        if (arret_ && arret_->load()) throw EchecImport("import interrompu");
        try {
            return {tampon_.data(), corps_.lire(tampon_.data(), tampon_.size())};
        } catch (const CorpsTropVolumineux& e) {
            trop_gros(e.plafond());
        } catch (const CorpsInterrompu& e) {
            // Checked before committing: a connection dropped after a whole
            // number of XML elements must not pass for the complete file.
            throw EchecImport("fichier interrompu (" + std::to_string(e.recus()) + " octets sur " +
                              std::to_string(e.annoncee()) + ")");
        }
    }

  private:
    LecteurCorps corps_;
    const std::atomic<bool>* arret_;
    std::string tampon_;
};

}  // namespace

BilanImport importer_source(Magasin& magasin, std::string_view adresse, Source& source,
                            std::int64_t maintenant, std::uint64_t plafond) {
    auto import = magasin.importer(adresse, maintenant);
    LecteurXmltv lecteur({[&](const Chaine& c) { import.chaine(c); },
                          [&](const Programme& p) { import.programme(p); }});
    BilanImport bilan;
    for (;;) {
        const auto morceau = source.lire();
        if (morceau.empty()) break;
        bilan.octets += morceau.size();
        if (bilan.octets > plafond) trop_gros(plafond);
        lecteur.lire(morceau);
    }
    lecteur.finir();
    import.valider();
    bilan.programmes = import.programmes();
    bilan.octets_xml = lecteur.octets_xml();
    return bilan;
}

BilanImport importer_fichier(Magasin& magasin, std::string_view adresse, std::int64_t maintenant,
                             const OptionsImport& options) {
    auto reponse = ouvrir(adresse, false, options.delai);
    std::optional<SourceAmont> source;
    try {
        source.emplace(reponse, options.plafond, options.arret);
    } catch (const CorpsTropVolumineux&) {
        trop_gros(options.plafond);
    }
    auto bilan = importer_source(magasin, adresse, *source, maintenant, options.plafond);
    reponse.fermer();
    return bilan;
}

}  // namespace kova::guide
