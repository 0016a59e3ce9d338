// Runs another program of ours as a user would, for the tests that drive whole commands: stdin
// from /dev/null, stdout and stderr kept (through files of a folder, so a chatty child never
// blocks on a full pipe), killed when it outlives its time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace dp::test {

struct ProgramRun {
    int status = -1; // the exit status; -1 when it could not start or was killed
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::filesystem::path workingDir; // empty: this process's
    const char* path = nullptr;       // the child's PATH instead of ours
    int timeoutSeconds = 60;
};

inline std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `argv` (argv[0] a path) with its output in files of `folder`, removed afterwards.
inline ProgramRun runProgram(std::vector<std::string> argv, const std::filesystem::path& folder,
                             const ProgramOptions& options = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!options.path || std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
    if (options.path) env.push_back(std::string("PATH=") + options.path);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argp;
    for (std::string& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    const std::filesystem::path out = folder / ".stdout";
    const std::filesystem::path err = folder / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ProgramRun ran;
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return ran;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << argv[0] << " did not finish within " << options.timeoutSeconds << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = fileText(out);
    ran.err = fileText(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return ran;
}

} // namespace dp::test
