// Whether one channel plays: its address followed like a player would (HLS
// lists down to a segment, DASH manifests down to their first media
// section) until the first bytes of media are read and recognised, and
// every other ending sorted into the verdict a viewer can act on.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "upstream/amont.hpp"

namespace kova::verification {

// States of a channel.
inline constexpr std::string_view EN_SERVICE = "en service";
inline constexpr std::string_view HORS_SERVICE = "hors service";
inline constexpr std::string_view GEOBLOQUEE = "géobloquée";
inline constexpr std::string_view PAGE_WEB = "page web";
inline constexpr std::string_view NON_VERIFIABLE = "non vérifiable";

// Why a channel is out of service.
inline constexpr std::string_view INTROUVABLE = "introuvable";
inline constexpr std::string_view REFUSEE = "refusée";
inline constexpr std::string_view DELAI_DEPASSE = "délai dépassé";
inline constexpr std::string_view INJOIGNABLE = "serveur injoignable";
inline constexpr std::string_view PAS_UNE_VIDEO = "pas une vidéo";
inline constexpr std::string_view ERREUR_SERVEUR = "erreur du serveur";

// Every state and every reason, for whoever checks what it is handed.
inline constexpr std::string_view ETATS[] = {EN_SERVICE, HORS_SERVICE, GEOBLOQUEE, PAGE_WEB,
                                             NON_VERIFIABLE};
inline constexpr std::string_view RAISONS[] = {INTROUVABLE, REFUSEE,       DELAI_DEPASSE,
                                               INJOIGNABLE, PAS_UNE_VIDEO, ERREUR_SERVEUR};

struct Verdict {
    std::string etat;        // one of ETATS
    std::string raison;      // hors service: one of RAISONS; empty otherwise
    std::string detail;      // French, what was seen ("Le serveur a répondu 404 Not Found")
    std::string resolution;  // en service: "1080p" when its HLS list says so

    bool operator==(const Verdict&) const = default;
};

// The first bytes of a body are media: an MPEG-TS packet (sync byte at 0 and
// 188), an MP4 box, ADTS or MPEG audio frames, an ID3 tag, Ogg or WebM.
bool media_reconnu(std::string_view debut) noexcept;
// An HTML page: by its content type or by its first markup.
bool page_html(std::string_view type_contenu, std::string_view debut) noexcept;
// A DASH manifest: by its content type or its root element.
bool manifeste_dash(std::string_view type_contenu, std::string_view debut) noexcept;
// The verdict an address gets without any request: no address at all, a
// scheme no browser plays, a video site's page. nullopt: it must be probed.
std::optional<Verdict> sans_sonde(std::string_view url);
// "scheme://authority" of an http(s) address: what its connections share.
std::string serveur_de(std::string_view url);
// The host name alone, lower case: what politeness is counted by.
std::string hote_de(std::string_view url);

// What a failed request tells of the channel, apart from 403 (whose meaning
// depends on the server, see sonder). Never géobloquée for a 403.
Verdict verdict_echec(const EchecAmont& echec);

// The check was stopped: the probe's result is not wanted.
class Abandon : public std::exception {
  public:
    const char* what() const noexcept override { return "vérification arrêtée"; }
};

// What the channels of one check learn about servers, shared by its
// workers: a server that could not be reached is not tried again by every
// channel on it, and a server known to answer turns a 403 into a block by
// country.
class MemoireServeurs {
  public:
    std::optional<Verdict> injoignable(const std::string& serveur) const;
    void noter_injoignable(const std::string& serveur, const Verdict& verdict);
    // nullopt: not known yet.
    std::optional<bool> repond(const std::string& serveur) const;
    void noter_reponse(const std::string& serveur, bool repond);
    void vider();

  private:
    mutable std::mutex m_;
    std::unordered_map<std::string, Verdict> injoignables_;
    std::unordered_map<std::string, bool> reponses_;
};

// The network as one channel's probe sees it.
class Acces {
  public:
    // Opens `url` (http or https) once its host's turn has come. Throws
    // EchecAmont, or Abandon when the check stops meanwhile.
    virtual ReponseAmont ouvrir(const std::string& url) = 0;
    // Whether reading must end now: the check stopped or the channel's
    // time is spent.
    virtual bool abandon() = 0;
    // Whether the check stopped.
    virtual bool arrete() = 0;
    virtual MemoireServeurs& memoire() = 0;

  protected:
    ~Acces() = default;
};

// Probes `url`. Throws Abandon only; every other ending is a verdict.
Verdict sonder(std::string_view url, Acces& acces);

}  // namespace kova::verification
