// The demoplayer program run as a user runs it, for the tests of whole runs: its arguments, its
// folder, its environment less some names; stdin from /dev/null, stdout and stderr kept in files
// of the folder (read when it ends), killed when it outlives its time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dp::test {

namespace fs = std::filesystem;

inline const fs::path kPlayer = fs::path(DP_BINARY_DIR) / "demoplayer";

// The processor time a player may spend ending once asked: its work, not the wall time, which
// a loaded machine stretches without bound. Built with AddressSanitizer its exit runs the leak
// check over the whole heap.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::seconds kEndsAtOnce{6};
#else
constexpr std::chrono::seconds kEndsAtOnce{1};
#endif

struct Outcome {
    int status = -1; // exit status, or -1 when it had to be killed
    std::string out;
    std::string err;
    // User and system time of all its threads over its whole life.
    std::chrono::milliseconds cpu{0};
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
        rusage usage = {};
        while (pid > 0) {
            const pid_t r = wait4(pid, &wstatus, WNOHANG, &usage);
            if (r == pid) {
                o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
                pid = 0;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                wait4(pid, &wstatus, 0, &usage);
                pid = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        o.cpu = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
        o.out = slurp(folder / "stdout.txt");
        o.err = slurp(folder / "stderr.txt");
        return o;
    }

    bool started() const { return pid > 0; }
    // The processor time it has used so far (all its threads; to the kernel's tick).
    std::chrono::milliseconds cpu() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fields after the name in parentheses (which may hold spaces): state is the first,
        // utime and stime the 12th and 13th.
        std::istringstream fields(stat.substr(std::min(stat.rfind(')') + 1, stat.size())));
        std::string field;
        long long user = 0, system = 0;
        for (int i = 1; i <= 13 && fields >> field; ++i) {
            if (i == 12) user = std::stoll(field);
            if (i == 13) system = std::stoll(field);
        }
        return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
    }
    void signal(int number) const {
        if (pid > 0) kill(pid, number);
    }

  private:
    static std::chrono::milliseconds milliseconds(const timeval& t) {
        return std::chrono::milliseconds(std::int64_t(t.tv_sec) * 1000 + t.tv_usec / 1000);
    }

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
