#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "base/processus.hpp"

extern char** environ;

namespace kova {

bool lancer_detache(const std::string& programme,
                    const std::vector<std::string>& arguments) noexcept {
    try {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(programme.c_str()));
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributs;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributs);
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
        int drapeaux = 0;
#ifdef POSIX_SPAWN_SETSID
        // Its own session: a Ctrl+C meant for us does not reach the browser.
        drapeaux |= POSIX_SPAWN_SETSID;
#endif
        // Nothing but the three streams above goes to the child: a browser
        // that kept one of our sockets would hold the port after we quit.
#if defined(__APPLE__)
        drapeaux |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
        posix_spawnattr_setflags(&attributs, static_cast<short>(drapeaux));
        pid_t pid = 0;
        const int erreur =
            posix_spawnp(&pid, programme.c_str(), &actions, &attributs, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributs);
        if (erreur != 0) return false;
        // Openers may run as long as the browser does; reap without waiting.
        std::thread([pid] {
            int etat = 0;
            waitpid(pid, &etat, 0);
        }).detach();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kova
