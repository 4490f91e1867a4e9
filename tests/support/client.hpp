// The raw-socket HTTP client of the server tests, and the small helpers that
// read what it gets: every byte the server sends is seen as sent.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace kova::essai {

class Client {
  public:
    // Connects to 127.0.0.1:`port`; throws when nobody listens.
    explicit Client(int port);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void envoyer(std::string_view octets);
    // "GET cible HTTP/1.1" with "Host: 127.0.0.1" and `entetes` (whole lines).
    void get(std::string_view cible, std::string_view entetes = "");

    // Waits at most `delai` for more bytes; false when none came or the
    // server closed.
    bool lire(std::chrono::milliseconds delai = std::chrono::seconds(5));
    // The head of the next response (what came, when it never ends).
    std::string tete();
    // The next response as {head, body}: the body per Content-Length, or up
    // to the close without it.
    std::pair<std::string, std::string> reponse();
    // The next response as one text: head and, per Content-Length, body
    // (none without it). `avec_corps` false for answers to HEAD.
    std::string texte(bool avec_corps = true);
    // Bytes received and not yet taken.
    std::string& recus() { return tampon_; }

    // True once the server has closed its side (bytes before the close are
    // kept in recus()).
    bool ferme(std::chrono::milliseconds delai = std::chrono::seconds(5));
    // True when the server closes its side with nothing more to send.
    bool ferme_aussitot();
    // Closes with a reset instead of an orderly end.
    void couper();
    int fd() const noexcept { return fd_; }

  private:
    int fd_ = -1;
    std::string tampon_;
    bool ferme_ = false;
};

// The varying Date value replaced by "D", so that whole heads compare.
std::string sans_date(std::string reponse);
// What follows the head ("" without a whole head).
std::string corps(const std::string& reponse);
// curl run with `arguments` (never through a proxy, 30 s at most): its
// output, error messages included; a failed run fails the test.
std::string curl(const std::string& arguments);

}  // namespace kova::essai
