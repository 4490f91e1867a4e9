#include "guide/import.hpp"

#include <charconv>
#include <optional>
#include <string>

namespace kova::guide {

namespace {

constexpr std::size_t PAS_LECTURE = 64 * 1024;

std::string en_mio(std::uint64_t octets) {
    return std::to_string((octets + (1 << 20) - 1) >> 20) + " Mio";
}

[[noreturn]] void trop_gros(std::uint64_t plafond) {
    throw EchecImport("fichier trop volumineux (plus de " + en_mio(plafond) + " compressés)");
}

std::optional<std::uint64_t> longueur_annoncee(const ReponseAmont& reponse) {
    const auto cl = reponse.entete("Content-Length");
    if (!cl || cl->empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto [fin, err] = std::from_chars(cl->data(), cl->data() + cl->size(), n);
    if (err != std::errc() || fin != cl->data() + cl->size()) return std::nullopt;
    return n;
}

class SourceAmont : public Source {
  public:
    explicit SourceAmont(ReponseAmont& r) : reponse_(r), tampon_(PAS_LECTURE, '\0') {}
    std::string_view lire() override {
        const auto n = reponse_.lire(tampon_.data(), tampon_.size());
        recus_ += n;
        return {tampon_.data(), n};
    }
    std::uint64_t recus() const noexcept { return recus_; }

  private:
    ReponseAmont& reponse_;
    std::string tampon_;
    std::uint64_t recus_ = 0;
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
    const auto annoncee = longueur_annoncee(reponse);
    if (annoncee && *annoncee > options.plafond) trop_gros(options.plafond);

    // The announced length is checked before committing: a connection
    // dropped after a whole number of XML elements must not pass for the
    // complete file.
    class SourceBornee : public Source {
      public:
        SourceBornee(ReponseAmont& r, std::optional<std::uint64_t> annoncee,
                     const std::atomic<bool>* arret)
            : amont_(r), annoncee_(annoncee), arret_(arret) {}
        std::string_view lire() override {
            if (arret_ && arret_->load()) throw EchecImport("import interrompu");
            auto m = amont_.lire();
            if (m.empty() && annoncee_ && amont_.recus() < *annoncee_)
                throw EchecImport("fichier interrompu (" + std::to_string(amont_.recus()) +
                                  " octets sur " + std::to_string(*annoncee_) + ")");
            return m;
        }

      private:
        SourceAmont amont_;
        std::optional<std::uint64_t> annoncee_;
        const std::atomic<bool>* arret_;
    } source(reponse, annoncee, options.arret);

    auto bilan = importer_source(magasin, adresse, source, maintenant, options.plafond);
    reponse.fermer();
    return bilan;
}

}  // namespace kova::guide
