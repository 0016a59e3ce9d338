// The demoplayer program run as a user runs it, for the tests of whole runs: its arguments, its
// folder, its environment less some names; stdin from /dev/null, stdout and stderr kept in files
// of the folder (read when it ends), killed when it outlives its time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dp::test {

namespace fs = std::filesystem;

inline const fs::path kPlayer = fs::path(DP_BINARY_DIR) / "demoplayer";

// How long a player may take to end once asked. Built with AddressSanitizer its exit runs the
// leak check over the whole heap, which takes seconds on a loaded machine.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::seconds kEndsAtOnce{6};
#else
constexpr std::chrono::seconds kEndsAtOnce{1};
#endif

struct Outcome {
    int status = -1; // exit status, or -1 when it had to be killed
    std::string out;
    std::string err;
};

inline std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Player {
  public:
    // Starts the player with `args` in `folder`; `unset` names environment variables removed.
    Player(const std::vector<std::string>& args, const fs::path& dir,
           const std::vector<std::string>& unset = {})
        : folder(dir) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool drop = false;
            for (const std::string& name : unset)
                drop = drop || entry.rfind(name + "=", 0) == 0;
            if (!drop) env.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argStrings = {kPlayer.string()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStrings)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (folder / "stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Player() {
        if (pid > 0) finish(std::chrono::seconds(0));
    }

    // Waits up to `limit` for the exit; kills the player when it is still running then.
    Outcome finish(std::chrono::milliseconds limit) {
        Outcome o;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int wstatus = 0;
        while (pid > 0) {
            const pid_t r = waitpid(pid, &wstatus, WNOHANG);
            if (r == pid) {
                o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
                pid = 0;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
                pid = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        o.out = slurp(folder / "stdout.txt");
        o.err = slurp(folder / "stderr.txt");
        return o;
    }

    bool started() const { return pid > 0; }
    void signal(int number) const {
        if (pid > 0) kill(pid, number);
    }

  private:
    fs::path folder;
    pid_t pid = -1;
};

inline fs::path freshFolder(const std::string& tag) {
    const fs::path folder =
        fs::temp_directory_path() / ("dp_player_" + std::to_string(::getpid()) + "_" + tag);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

} // namespace dp::test
