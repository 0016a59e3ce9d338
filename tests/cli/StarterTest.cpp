// demoplayer --new DIR: the starter it writes uses every scene type, passes --check --strict
// with nothing but the summary line, plays to its end and captures; a folder that is not empty
// (or not a folder) is refused and left as it was.
#include "starter/Starter.h"
#include "effects/BuiltinScenes.h"
#include "scene/SceneRegistry.h"
#include "support/ReadFile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace dp {
namespace {

namespace fs = std::filesystem;

// Runs the built player as a child process through the shell and judges it by its exit status, its
// combined output and the files it leaves. The fixture gives each test a scratch folder named
// after the process id and deletes it afterwards. Tests that need a starter on disk write one with
// --new first and hand that folder to later runs. The scene type test starts no process: it
// compares the starter's files in memory with the registry.
const fs::path kDemoplayer = fs::path(DP_BINARY_DIR) / "demoplayer";

// The status stays -1 when the shell could not be started or did not exit normally.
struct Outcome {
    int status = -1;
    std::string output; // stdout and stderr together
};

// The arguments are shell text, so callers put single quotes around their paths. A hung player
// gets a TERM after 120 seconds and a KILL five seconds later, and then shows up as a non-zero
// status instead of blocking the test run.
Outcome run(const std::string& arguments) {
    Outcome r;
    const std::string command =
        "timeout -k 5 120 '" + kDemoplayer.string() + "' " + arguments + " 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    // Reads to the end of the pipe before pclose waits for the child; a child with more output
    // than the pipe holds would otherwise never finish.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        r.output.append(buffer, n);
    const int status = pclose(p);
    // pclose gives a wait status, not the exit code: an exit with 3 arrives as 0x300 and has to be
    // unpacked.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

using test::readAll;

class Starter : public ::testing::Test {
  protected:
    void SetUp() override {
        work = fs::temp_directory_path() / ("dp_starter_" + std::to_string(::getpid()));
        // Process ids come round again, so a folder left by a killed run may already be there.
        fs::remove_all(work);
        fs::create_directories(work);
    }
    void TearDown() override { fs::remove_all(work); }
    fs::path work;
};

TEST_F(Starter, ScriptDeclaresEverySceneType) {
    std::string script;
    for (const StarterFile& file : starterFiles())
        if (file.name == "script.txt") script.assign(file.bytes.begin(), file.bytes.end());
    SceneRegistry registry;
    registerBuiltinScenes(registry);
    // Type numbers start at 1, so the count itself is the last valid one.
    for (std::int32_t t = 1; t <= registry.typeCount(); ++t)
        EXPECT_NE(script.find("declare \"" + std::string(registry.typeName(t)) + "\""),
                  std::string::npos)
            << registry.typeName(t);
}

TEST_F(Starter, PassesTheStrictCheckWithOnlyTheSummary) {
    const fs::path dir = work / "demo";
    const Outcome made = run("--new '" + dir.string() + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    for (const char* file : {"script.txt", "modelawe.bin", "music/starter.mod", "debug/debfont.bin",
                             "debug/btnShowAllPress.png", "credits/23-track.png"})
        EXPECT_TRUE(fs::is_regular_file(dir / file)) << file;

    const Outcome checked = run("--check --strict '" + dir.string() + "'");
    EXPECT_EQ(checked.status, 0);
    // rfind with position 0 matches only at the very start, which makes this a prefix test.
    EXPECT_EQ(checked.output.rfind("script.txt: 0 errors, 0 warnings;", 0), 0u) << checked.output;
    // The first newline is also the last character, so there is exactly one line.
    EXPECT_EQ(checked.output.find('\n'), checked.output.size() - 1) << checked.output;
}

TEST_F(Starter, RefusesAFolderThatIsNotEmptyAndLeavesIt) {
    fs::create_directories(work / "full");
    std::ofstream(work / "full/notes.txt") << "mine";
    std::ofstream(work / "file") << "a file";
    const struct {
        fs::path target;
        const char* message;
    } cases[] = {
        {work / "full", "' is not empty: --new writes only into a new or empty folder"},
        {work / "file", "' is not a folder"},
    };
    for (const auto& c : cases) {
        const Outcome r = run("--new '" + c.target.string() + "'");
        EXPECT_EQ(r.status, 3) << r.output;
        EXPECT_EQ(r.output, "demoplayer: --new: '" + c.target.string() + c.message + "\n");
    }
    EXPECT_EQ(readAll(work / "full/notes.txt"), "mine");
    // One entry is left, the notes file, so the refused run added nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(work / "full"), fs::directory_iterator()), 1);
    // --new takes its folder and nothing else.
    EXPECT_EQ(run("--new '" + (work / "x").string() + "' --check").status, 2);
    EXPECT_FALSE(fs::exists(work / "x"));
}

TEST_F(Starter, PlaysToItsEndAndCaptures) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    const fs::path dir = work / "demo";
    ASSERT_EQ(run("--new '" + dir.string() + "'").status, 0);

    // The model with its trail and a credits card, two frames each.
    std::string frames[2];
    // At 30 fps a range of 34 ms holds the frames at +0 and +33.3 ms, so frame-000001 is the last
    // one of each capture.
    const char* from[2] = {"10000", "22000"};
    for (int i = 0; i < 2; ++i) {
        const fs::path out = work / ("capture" + std::to_string(i));
        const Outcome r = run("--capture '" + out.string() + "' --from " + from[i] + " --to " +
                              std::to_string(std::stoi(from[i]) + 34) + " --fps 30 --quiet '" +
                              dir.string() + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        frames[i] = readAll(out / "frame-000001.png");
        ASSERT_FALSE(frames[i].empty());
        // A plain WAV header takes 44 bytes; a larger file has samples in it.
        EXPECT_GT(fs::file_size(out / "audio.wav"), 44u);
    }
    EXPECT_NE(frames[0], frames[1]);

    // Starting at 37000 ms leaves only the tail to play, well within the time limit of run().
    const Outcome played =
        run("--windowed --no-dialogs --start 37000 --exit-at-end '" + dir.string() + "'");
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_EQ(played.output, "");
}

} // namespace
} // namespace dp
