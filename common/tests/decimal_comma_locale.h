// A German locale (decimal comma) for tests that check that settings and data
// files still read and write a full stop whatever the user's locale is.
//
// An installed de_DE locale is used when there is one. Otherwise one is
// compiled from the system's locale sources with localedef into a temporary
// directory named by LOCPATH. When neither works, active() is false and the
// test skips.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

class DecimalCommaLocale {
  public:
    DecimalCommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
            if (setlocale(LC_ALL, name)) {
                name_ = name;
                return;
            }
        build();
    }
    ~DecimalCommaLocale() {
        setlocale(LC_ALL, "C");
        if (set_locpath_) {
            if (had_locpath_)
                setenv("LOCPATH", old_locpath_.c_str(), 1);
            else
                unsetenv("LOCPATH");
        }
        if (!locpath_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(locpath_, ignored);
        }
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool active() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

  private:
    void build() {
        char tmpl[] = "/tmp/decimal_comma_locale_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        locpath_ = tmpl;
        std::string target = locpath_ + "/de_DE.UTF-8";
        if (!run_localedef(target)) return;
        if (const char* old = getenv("LOCPATH")) {
            had_locpath_ = true;
            old_locpath_ = old;
        }
        setenv("LOCPATH", locpath_.c_str(), 1);
        set_locpath_ = true;
        // localedef may warn (and exit nonzero) yet write a usable locale:
        // whether setlocale accepts it is the test that counts.
        if (setlocale(LC_ALL, "de_DE.UTF-8")) name_ = "de_DE.UTF-8";
    }

    // localedef -i de_DE -f UTF-8 <target>, its chatter sent to /dev/null.
    static bool run_localedef(const std::string& target) {
        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0) return false;
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string program = "localedef";
        std::string input = "-i", input_name = "de_DE", charmap = "-f", charmap_name = "UTF-8";
        std::string target_copy = target;
        char* argv[] = {program.data(), input.data(),        input_name.data(),
                        charmap.data(), charmap_name.data(), target_copy.data(),
                        nullptr};
        pid_t pid;
        int spawned = posix_spawnp(&pid, "localedef", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false; // no localedef on this system
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return false;
        return WIFEXITED(status);
    }

    std::string name_;
    std::string locpath_;
    bool set_locpath_ = false;
    bool had_locpath_ = false;
    std::string old_locpath_;
};
