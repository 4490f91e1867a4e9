// Streaming XMLTV reader: bytes in as they arrive (gzip or plain, told
// apart by the first bytes), channels and programmes out, one at a time,
// so that a file of any size goes through a fixed amount of memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kova::guide {

struct Chaine {
    std::string id;
    std::string nom;
    std::optional<std::string> icone;
};

struct Programme {
    std::string chaine;
    std::int64_t debut = 0, fin = 0;  // seconds since 1970, UTC
    std::string titre;
    std::optional<std::string> sous_titre, description, categorie, episode, icone;
};

// A file that cannot be read to its end: broken or truncated gzip, XML
// that is not well formed or stops early. what() is French.
class EchecXmltv : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Programmes without an end wait for the next one of their channel, at most
// this many at once (one per channel).
inline constexpr std::size_t PROGRAMMES_EN_ATTENTE_MAX = 10000;

class LecteurXmltv {
  public:
    struct Rappels {
        std::function<void(const Chaine&)> chaine;
        std::function<void(const Programme&)> programme;
        // A start or stop time that cannot be read (its programme is left
        // out); called once per file at most.
        std::function<void(std::string_view)> horaire_illisible = {};
    };
    // `plafond`: the most XML bytes (after inflating) accepted, against
    // files that inflate without end.
    explicit LecteurXmltv(Rappels rappels, std::uint64_t plafond = std::uint64_t(4) << 30);
    ~LecteurXmltv();
    LecteurXmltv(const LecteurXmltv&) = delete;
    LecteurXmltv& operator=(const LecteurXmltv&) = delete;

    // The next bytes of the file. Throws EchecXmltv.
    void lire(std::string_view octets);
    // The file has ended: the gzip stream and the document must be complete.
    void finir();

    std::uint64_t octets_xml() const noexcept;

    struct Etat;

  private:
    std::unique_ptr<Etat> etat_;
};

}  // namespace kova::guide
