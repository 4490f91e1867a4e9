/*
 * Decides whether a channel address leads to playable media by fetching it and following lists and
 * manifests down to a segment. sonder first turns away addresses that sans_sonde can judge without
 * a request, then a Sonde loops: open, look at the first bytes, and either return a verdict or go
 * on to the next address. A key met in an HLS list is held over to decrypt the bytes of the
 * following step. Failed requests pass through echec, which uses and feeds the server memory
 * reached through Acces, so that channels on one server share what was learnt about it.
 */
#include "channels/sonde.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <variant>

#include "channels/mpd.hpp"
#include "hls/liste.hpp"
#include "hls/m3u8.hpp"
#include "text/adresse.hpp"
#include "text/autorite.hpp"
#include "text/blancs.hpp"
#include "text/casse.hpp"
#include "upstream/corps.hpp"

namespace kova::verification {

namespace {

// Enough to recognise any of the media formats (a TS packet and the next
// sync byte), a list's first line or a page's first tag.
constexpr std::size_t DEBUT = 512;
// HLS lists and DASH manifests are read whole, up to this.
constexpr std::uint64_t PLAFOND_LISTE = std::uint64_t(4) << 20;
// Lists inside lists (multivariant, media, then a segment) are followed to
// this depth; a list that leads to itself ends there.
constexpr int ETAPES_MAX = 6;

// Unsigned, because a plain char holding 0xFF may compare as -1 and never equal 0xFF. No bounds
// check: callers test the length first.
unsigned char o(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// Video sites whose channels are pages, not streams.
constexpr std::pair<std::string_view, std::string_view> SITES[] = {
    {"youtube.com", "YouTube"},     {"youtu.be", "YouTube"},
    {"twitch.tv", "Twitch"},        {"dailymotion.com", "Dailymotion"},
    {"dai.ly", "Dailymotion"},      {"vk.com", "VK Vidéo"},
    {"vkvideo.ru", "VK Vidéo"},     {"ok.ru", "OK.ru"},
    {"facebook.com", "Facebook"},   {"fb.watch", "Facebook"},
    {"instagram.com", "Instagram"}, {"tiktok.com", "TikTok"},
    {"kick.com", "Kick"},           {"rumble.com", "Rumble"},
};

// The byte order mark goes first, then the white space, so "#EXTM3U" or a tag can be tested at
// position 0. The result points into the caller's text.
std::string_view sans_bom(std::string_view s) {
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    while (!s.empty() && est_blanc_ascii(static_cast<unsigned char>(s[0]))) s.remove_prefix(1);
    return s;
}

Verdict hors_service(std::string_view raison, std::string detail) {
    return {std::string(HORS_SERVICE), std::string(raison), std::move(detail), {}};
}

// AES-128-CBC over the whole 16-byte blocks at hand, as HLS encrypts
// segments; the bytes beyond are dropped.
std::string dechiffrer(std::string_view chiffre, const std::string& cle,
                       const std::array<unsigned char, 16>& iv) {
    // CBC decrypts from the front without the rest of the segment. The first 512 bytes make 32
    // blocks, enough for the three sync bytes media_reconnu looks for; 100 bytes would give 96.
    const std::size_t n = chiffre.size() / 16 * 16;
    std::string clair(n, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    int ecrits = 0;
    // Padding is off because these blocks are the start of a segment, not its end: with it on,
    // OpenSSL would hold back the last block. Less than one block, or any failure, gives an empty
    // string, which suivre reports as an empty answer. The key must hold 16 bytes, as cle_aes
    // checks.
    if (!ctx || n == 0 ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(cle.data()), iv.data()) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(clair.data()), &ecrits,
                          reinterpret_cast<const unsigned char*>(chiffre.data()), int(n)) != 1)
        return {};
    clair.resize(std::size_t(ecrits));
    return clair;
}

// A segment's key, fetched; its IV, given or taken from the sequence number.
struct Dechiffrement {
    std::string cle;
    std::array<unsigned char, 16> iv{};
};

// The state of a single probe: servers seen, resolution and pending key carry over from one step
// to the next, so each address needs a new object. It keeps a reference to `acces`, which must
// outlive it.
class Sonde {
  public:
    Sonde(Acces& acces) : acces_(acces) {}

    Verdict suivre(std::string url) {
        for (int etape = 0; etape < ETAPES_MAX; ++etape) {
            const auto serveur = serveur_de(url);
            // A server already found unreachable gives its stored verdict at once, without another
            // connection attempt.
            if (auto connu = acces_.memoire().injoignable(serveur)) return *connu;
            std::optional<ReponseAmont> r;
            try {
                r.emplace(acces_.ouvrir(url));
            } catch (const EchecAmont& e) {
                return echec(e, url);
            }
            // After a redirect the server asked and the one that answered may differ; both count
            // as serving when echec later weighs a 403.
            vus_.insert(serveur);
            vus_.insert(serveur_de(r->adresse_finale()));
            acces_.memoire().noter_reponse(serveur, true);
            r->surveiller([this] { return acces_.abandon(); });
            std::string debut;
            try {
                debut = r->lire(DEBUT);
            } catch (const EchecAmont& e) {
                return echec(e, url);
            }
            // The key applies only to the segment chosen by the list just read. It is cleared at
            // once so that no later step is decrypted with it.
            if (dechiffrement_) {
                debut = dechiffrer(debut, dechiffrement_->cle, dechiffrement_->iv);
                dechiffrement_.reset();
            }
            const auto type = r->entete("Content-Type", "");
            const auto texte = sans_bom(debut);
            // The bytes are judged before the Content-Type: a TS segment labelled text/html is
            // still in service, and a list with that label is still followed because "#EXTM3U" is
            // tested before page_html.
            if (media_reconnu(debut)) return en_service();
            std::optional<std::string> suite;
            if (texte.starts_with("#EXTM3U")) {
                auto liste = lire_tout(*r, debut);
                if (!liste) return *arret_lecture_;
                auto s = liste_hls(*liste, r->adresse_finale());
                if (auto* v = std::get_if<Verdict>(&s)) return *v;
                suite = std::get<std::string>(s);
            } else if (page_html(type, texte)) {
                return {std::string(PAGE_WEB), {}, "page HTML au lieu d'un flux", {}};
            } else if (manifeste_dash(type, texte)) {
                // The start is enough to recognise a manifest, but finding its first media needs
                // the whole text. Addresses resolve against the final address, after redirects.
                auto manifeste = lire_tout(*r, debut);
                if (!manifeste) return *arret_lecture_;
                suite = premier_media_dash(*manifeste, r->adresse_finale());
                if (!suite)
                    return hors_service(PAS_UNE_VIDEO,
                                        "manifeste DASH sans représentation lisible");
            } else if (est_m3u8(url, type, debut)) {
                return hors_service(PAS_UNE_VIDEO, "liste HLS invalide (pas de #EXTM3U)");
            } else {
                return hors_service(PAS_UNE_VIDEO,
                                    debut.empty() ? std::string("réponse vide")
                                    : type.empty()
                                        ? std::string("contenu non reconnu")
                                        : "contenu non reconnu (" + type.substr(0, 80) + ")");
            }
            url = std::move(*suite);
        }
        // Reached when six openings in a row each led to yet another address.
        return hors_service(PAS_UNE_VIDEO, "trop de listes imbriquées");
    }

  private:
    Verdict en_service() { return {std::string(EN_SERVICE), {}, {}, resolution_}; }

    // The rest of a list or manifest; nullopt when reading failed (the
    // verdict is then in arret_lecture_).
    std::optional<std::string> lire_tout(ReponseAmont& r, const std::string& debut) {
        // `debut` has already been taken from the response, so its size is handed to the reader
        // and its bytes are put back in front. Each catch fills arret_lecture_, which callers
        // dereference as soon as they get nullopt.
        try {
            LecteurCorps lecteur(r, PLAFOND_LISTE, debut.size());
            return debut + lecteur.lire_tout();
        } catch (const CorpsTropVolumineux&) {
            arret_lecture_ = hors_service(PAS_UNE_VIDEO, "liste de plus de 4 Mio");
        } catch (const CorpsInterrompu& e) {
            arret_lecture_ = hors_service(ERREUR_SERVEUR, e.what());
        } catch (const EchecAmont& e) {
            arret_lecture_ = echec(e, r.adresse_finale());
        }
        return std::nullopt;
    }

    // The next address of an HLS list: its best variant's list, or the
    // segment a player would start with; or why there is none.
    std::variant<Verdict, std::string> liste_hls(const std::string& texte,
                                                 const std::string& adresse) {
        // The returned string is an address to open next; a Verdict ends the probe. When the
        // segment is encrypted, dechiffrement_ is also set for that next step.
        const auto liste = lire_liste_hls(texte);
        try {
            if (!liste.variantes.empty()) {
                // The resolution reported is the list's best, even though the variant followed is
                // the first. A list nested deeper does not replace one already found.
                if (resolution_.empty()) resolution_ = meilleure_resolution(liste);
                // The first variant: the one players start with.
                return resoudre_liste(adresse, liste.variantes.front().uri);
            }
            if (liste.segments.empty())
                return hors_service(PAS_UNE_VIDEO, "liste HLS sans segment");
            // A live window's last segment is the one sure to be there still.
            const auto& segment = liste.finie ? liste.segments.front() : liste.segments.back();
            const auto cible = resoudre_liste(adresse, segment.uri);
            // Other methods leave dechiffrement_ empty, and the segment is then judged on its
            // bytes as received.
            if (segment.cle.methode == "AES-128") {
                if (segment.cle.uri.empty())
                    return hors_service(PAS_UNE_VIDEO, "clé de chiffrement sans adresse");
                auto cle = cle_aes(resoudre_liste(adresse, segment.cle.uri));
                if (auto* v = std::get_if<Verdict>(&cle)) return *v;
                Dechiffrement d{std::get<std::string>(cle), {}};
                if (segment.cle.iv) {
                    d.iv = *segment.cle.iv;
                } else {
                    // Without an IV in the list, the sequence number fills the last 8 bytes, most
                    // significant first, and the others stay zero: 258 (0x0102) gives iv[14] = 1
                    // and iv[15] = 2.
                    for (int i = 0; i < 8; ++i)
                        d.iv[std::size_t(15 - i)] =
                            static_cast<unsigned char>(segment.sequence >> (8 * i));
                }
                dechiffrement_ = std::move(d);
            }
            return cible;
        } catch (const EchecAdresse& e) {
            return hors_service(PAS_UNE_VIDEO,
                                std::string("adresse invalide dans la liste : ") + e.what());
        }
    }

    std::variant<Verdict, std::string> cle_aes(const std::string& url) {
        if (auto connu = acces_.memoire().injoignable(serveur_de(url))) return *connu;
        try {
            auto r = acces_.ouvrir(url);
            r.surveiller([this] { return acces_.abandon(); });
            // One byte more than a key is asked for, so that a longer body, such as an error page,
            // is told apart from a real 16-byte key.
            auto cle = r.lire(17);
            if (cle.size() != 16) return hors_service(PAS_UNE_VIDEO, "clé de chiffrement invalide");
            return cle;
        } catch (const EchecAmont& e) {
            return echec(e, url);
        }
    }

    // A failed request of this probe: 403 means a block by country when the
    // server serves other paths (this probe's earlier steps, another channel
    // of the check, or its root page).
    Verdict echec(const EchecAmont& e, const std::string& url) {
        // The order matters. A stopped check throws, so no verdict comes out of an interrupted
        // probe. A connection failure once abandon() is true is put down to the time allowed, and
        // returns before the server could be noted as unreachable for the other channels.
        if (acces_.arrete()) throw Abandon();
        if (acces_.abandon() && e.genre() == EchecAmont::Genre::connexion)
            return hors_service(DELAI_DEPASSE, "aucun flux dans le temps imparti");
        const auto serveur = serveur_de(url);
        if (e.genre() == EchecAmont::Genre::statut_erreur && e.code() == 403) {
            // Cheapest evidence first: this probe's own servers, then the shared memory, and only
            // then a request to the root page. If nothing shows the server answering, the 403 goes
            // on to verdict_echec and becomes REFUSEE.
            const auto connu = acces_.memoire().repond(serveur);
            const bool repond = vus_.count(serveur) ? true
                                : connu             ? *connu
                                                    : racine_repond(serveur);
            if (repond) return {std::string(GEOBLOQUEE), {}, e.what(), {}};
        }
        // Connection failures caused by rupture or delai are not remembered, so the next channel
        // on that server still makes its own attempt.
        auto v = verdict_echec(e);
        // Nothing answered there: the other channels of that server need
        // not wait for it one by one.
        if (e.genre() == EchecAmont::Genre::connexion && e.cause() != CauseEchec::rupture &&
            e.cause() != CauseEchec::delai)
            acces_.memoire().noter_injoignable(serveur, v);
        return v;
    }

    // An error status still proves that the server answers: 404 or 500 on the root counts, whereas
    // 401, 403, 407 and 451 may be the same refusal again, and a failed connection proves nothing.
    // The result is noted, so later probes find it in memory.
    bool racine_repond(const std::string& serveur) {
        bool repond = false;
        try {
            acces_.ouvrir(serveur + "/");
            repond = true;
        } catch (const EchecAmont& e) {
            const int c = e.code();
            repond = e.genre() == EchecAmont::Genre::statut_erreur && c != 401 && c != 403 &&
                     c != 407 && c != 451;
        }
        acces_.memoire().noter_reponse(serveur, repond);
        return repond;
    }

    Acces& acces_;
    std::set<std::string> vus_;  // servers that answered this probe
    std::string resolution_;
    // Set by liste_hls for an encrypted segment, used up by the next turn of suivre.
    std::optional<Dechiffrement> dechiffrement_;
    // The reason for the last nullopt from lire_tout.
    std::optional<Verdict> arret_lecture_;
};

}  // namespace

bool media_reconnu(std::string_view d) noexcept {
    // The second sync byte is required, since a lone 0x47 is just the letter G; the third is
    // checked only when more than 376 bytes are at hand.
    const auto n = d.size();
    // MPEG-TS: packets of 188 bytes, each starting with 0x47.
    if (n > 188 && o(d, 0) == 0x47 && o(d, 188) == 0x47 && (n <= 376 || o(d, 376) == 0x47))
        return true;
    if (n >= 8) {
        // An MP4 box: a 32-bit size, then one of the types a file or a
        // fragment starts with.
        static constexpr std::string_view BOITES[] = {"ftyp", "styp", "moof", "moov", "sidx",
                                                      "emsg", "prft", "free", "skip", "mdat"};
        const auto type = d.substr(4, 4);
        // Big-endian: 00 00 00 18 is 24. Size 0 means the box runs to the end of the file and 1
        // that a 64-bit size follows; 2 to 7 could not even hold the 8-byte header.
        const std::uint32_t taille = std::uint32_t(o(d, 0)) << 24 | std::uint32_t(o(d, 1)) << 16 |
                                     std::uint32_t(o(d, 2)) << 8 | o(d, 3);
        if ((taille >= 8 || taille <= 1) &&
            std::find(std::begin(BOITES), std::end(BOITES), type) != std::end(BOITES))
            return true;
    }
    // The two version bytes of an ID3 tag are never 0xFF, which rules out some chance matches on
    // the three letters.
    if (n >= 10 && d.starts_with("ID3") && o(d, 3) < 0xFF && o(d, 4) < 0xFF) return true;
    if (n >= 4 && (d.starts_with("OggS") || d.starts_with("\x1A\x45\xDF\xA3"))) return true;
    if (n >= 4 && o(d, 0) == 0xFF) {
        // FF F1 50 passes as ADTS: F1 & F6 is F0 and the rate index is 4. FF FB 90 fails there (FB
        // & F6 is F2) but passes as MPEG audio, with layer bits 1, bit rate index 9 and sampling
        // index 0.
        const auto b1 = o(d, 1), b2 = o(d, 2);
        // ADTS (AAC): 12 sync bits, layer 00, a known sampling rate.
        if ((b1 & 0xF6) == 0xF0 && ((b2 >> 2) & 0x0F) < 13) return true;
        // MPEG audio (MP3…): 11 sync bits, a layer, a bit rate, a sampling rate.
        if ((b1 & 0xE0) == 0xE0 && ((b1 >> 1) & 3) != 0 && (b2 >> 4) != 0 && (b2 >> 4) != 0x0F &&
            ((b2 >> 2) & 3) != 3)
            return true;
    }
    return false;
}

bool page_html(std::string_view type, std::string_view debut) noexcept {
    // The declared type is enough by itself; the text is examined only when the type says nothing
    // of HTML.
    if (contient_sans_casse(type, "text/html") || contient_sans_casse(type, "xhtml")) return true;
    debut = sans_bom(debut);
    for (std::string_view balise :
         {"<!doctype html", "<html", "<head", "<body", "<script", "<title", "<meta", "<iframe"})
        if (debut.size() >= balise.size() &&
            egal_sans_casse(debut.substr(0, balise.size()), balise))
            return true;
    return false;
}

bool manifeste_dash(std::string_view type, std::string_view debut) noexcept {
    if (contient_sans_casse(type, "dash+xml")) return true;
    debut = sans_bom(debut);
    // "<MPD" is searched for rather than expected first, because an XML declaration or comments
    // may precede it. suivre passes only the first bytes, so a root element beyond them is
    // recognised by its type alone.
    return debut.starts_with("<") && debut.find("<MPD") != std::string_view::npos;
}

// The key under which servers are remembered, and the base racine_repond adds "/" to. Lower case
// makes two spellings of a host share one entry; an address that yields no server part stands for
// itself, whole.
std::string serveur_de(std::string_view url) {
    const auto debut = decouper_cible(rogner_blancs(url)).debut;
    return minuscules_ascii(debut.empty() ? rogner_blancs(url) : debut);
}

std::string hote_de(std::string_view url) {
    const auto v = decouper_brut(rogner_blancs(url));
    return minuscules_ascii(decouper_autorite(v.reseau).hote);
}

// nullopt means that only a request can tell; a verdict here costs no network access.
std::optional<Verdict> sans_sonde(std::string_view url) {
    url = rogner_blancs(url);
    auto non = [](std::string detail) {
        return Verdict{std::string(NON_VERIFIABLE), {}, std::move(detail), {}};
    };
    const auto schema = schema_de(url);
    if (schema.empty()) return non("pas d'adresse de flux");
    if (schema != "http" && schema != "https")
        return non("flux " + minuscules_ascii(schema) + " : un navigateur ne le lit pas");
    const auto hote = hote_de(url);
    if (hote.empty()) return non("adresse sans serveur");
    // The dot test accepts subdomains but not lookalikes: "m.youtube.com" matches "youtube.com",
    // "notyoutube.com" does not.
    for (const auto& [site, nom] : SITES)
        if (hote == site || (hote.size() > site.size() && hote.ends_with(site) &&
                             hote[hote.size() - site.size() - 1] == '.'))
            return non("page " + std::string(nom));
    return std::nullopt;
}

Verdict verdict_echec(const EchecAmont& e) {
    using G = EchecAmont::Genre;
    std::string detail = e.what();
    switch (e.genre()) {
        case G::statut_erreur: {
            const int c = e.code();
            // 451, 404 and 410 must be tested before the general 4xx range, which would turn them
            // all into REFUSEE. A status in the 300s that ends up here as an error counts as not
            // found.
            if (c == 451) return {std::string(GEOBLOQUEE), {}, std::move(detail), {}};
            if (c == 404 || c == 410 || (c >= 300 && c < 400))
                return hors_service(INTROUVABLE, std::move(detail));
            if (c >= 400 && c < 500) return hors_service(REFUSEE, std::move(detail));
            return hors_service(ERREUR_SERVEUR, std::move(detail));
        }
        case G::connexion:
            return hors_service(e.cause() == CauseEchec::delai ? DELAI_DEPASSE : INJOIGNABLE,
                                std::move(detail));
        case G::adresse: {
            // A redirect loop is recognised only by the text BOUCLE within the message, so the
            // wording of the exception decides the verdict.
            const bool boucle = detail.find(BOUCLE) != std::string::npos;
            return hors_service(boucle ? REFUSEE : INTROUVABLE, std::move(detail));
        }
        case G::protocole:
            break;
    }
    return hors_service(ERREUR_SERVEUR, std::move(detail));
}

// Returns a copy made under the lock, which stays valid if another thread calls vider meanwhile.
std::optional<Verdict> MemoireServeurs::injoignable(const std::string& serveur) const {
    std::lock_guard v(m_);
    const auto i = injoignables_.find(serveur);
    return i == injoignables_.end() ? std::nullopt : std::optional(i->second);
}

void MemoireServeurs::noter_injoignable(const std::string& serveur, const Verdict& verdict) {
    std::lock_guard v(m_);
    // emplace keeps the first verdict when several probes fail on the same server at once.
    injoignables_.emplace(serveur, verdict);
}

// Three answers: nullopt when nothing is known yet, which sends echec to the root page; false when
// an earlier attempt showed no sign of serving.
std::optional<bool> MemoireServeurs::repond(const std::string& serveur) const {
    std::lock_guard v(m_);
    const auto i = reponses_.find(serveur);
    return i == reponses_.end() ? std::nullopt : std::optional(i->second);
}

void MemoireServeurs::noter_reponse(const std::string& serveur, bool repond) {
    std::lock_guard v(m_);
    // Once it has served something, it serves other paths.
    auto& r = reponses_[serveur];
    r = r || repond;
}

// noter_injoignable only adds and noter_reponse never goes back to false, so a server that has
// recovered, or stopped serving, is seen afresh only after this.
void MemoireServeurs::vider() {
    std::lock_guard v(m_);
    injoignables_.clear();
    reponses_.clear();
}

// Abandon, thrown by echec when the check is stopped, passes through to the caller in place of a
// verdict.
Verdict sonder(std::string_view url, Acces& acces) {
    if (auto v = sans_sonde(url)) return *v;
    return Sonde(acces).suivre(std::string(rogner_blancs(url)));
}

}  // namespace kova::verification
