// Offline runs and archives that cannot be used: the player itself, run on folders whose
// data.pak is damaged, of the wrong password, not a file, or whose script is missing or far
// too large, or whose capture cannot be written. Offline runs must stop with exit 3 and one line
// that says why (never black frames and success); a live check goes on with loose files and says
// so; nothing ever blocks.
#include "app/Application.h"
#include "data/RarWriter.h"
#include "support/ResourceLimit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace dp {
namespace {

namespace fs = std::filesystem;

const fs::path kPlayer = fs::path(DP_BINARY_DIR) / "demoplayer";

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct PlayerRun {
    int status = -1;
    std::string err;
};

// The player in `dir` with `args` and DEMOPLAYER_PASSWORD set to `password` (unset when null),
// killed after 60 s; `limit` is a shell ulimit command for it, when given.
PlayerRun runPlayer(const fs::path& dir, const std::string& args, const char* password,
                    const std::string& limit = {}) {
    std::string command = "cd '" + dir.string() + "' && ";
    if (!limit.empty()) command += limit + " && ";
    command += password ? "DEMOPLAYER_PASSWORD='" + std::string(password) + "' "
                        : "env -u DEMOPLAYER_PASSWORD ";
    command += "SDL_AUDIODRIVER=dummy DEMOPLAYER_NO_DIALOGS=1 timeout -k 2 60 '" +
               kPlayer.string() + "' " + args + " . > stdout.txt 2> stderr.txt";
    const int raw = std::system(command.c_str());
    PlayerRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = slurp(dir / "stderr.txt");
    return run;
}

class OfflineData : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(testing::TempDir()) /
              ("dp_offline_data_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // An encrypted archive of a script and two more members.
    static std::vector<std::uint8_t> archive(const char* password) {
        std::vector<RarWriteMember> members(3);
        members[0].name = "script.txt";
        const std::string script = "windowsize 32, 24\r\nduration 100\r\n";
        members[0].content.assign(script.begin(), script.end());
        members[1].name = "textures\\a.bin";
        members[1].content.assign(3000, 7);
        members[2].name = "textures\\b.bin";
        members[2].content.assign(5000, 9);
        const RarWriteResult written = rarWriteArchive(members, password);
        EXPECT_TRUE(written.ok) << written.error;
        return written.bytes;
    }

    fs::path dir;
};

TEST_F(OfflineData, UnusableDataStopsOfflineRunsWithExit3AndItsReason) {
    const std::vector<std::uint8_t> good = archive("right");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* password;
        const char* mode; // the offline option
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"archive of zeros",
         [](const fs::path& d) { writeBytes(d / "data.pak", std::vector<std::uint8_t>(4096, 0)); },
         "right", "--capture out --quiet", "'data.pak' is not a RAR archive"},
        {"truncated archive",
         [&](const fs::path& d) {
             writeBytes(d / "data.pak", std::vector<std::uint8_t>(
                                            good.begin(), good.begin() + long(good.size() / 2)));
         },
         "right", "--capture out --quiet", "'data.pak' is damaged"},
        {"member damaged",
         [&](const fs::path& d) {
             std::vector<std::uint8_t> bytes = good;
             bytes[bytes.size() - 100] ^= 0x55;
             writeBytes(d / "data.pak", bytes);
         },
         "right", "--benchmark --frames 2", "'data.pak' is damaged"},
        {"wrong password", [&](const fs::path& d) { writeBytes(d / "data.pak", good); }, "wrong",
         "--capture out --quiet", "wrong password for the archive 'data.pak'"},
        {"no password", [&](const fs::path& d) { writeBytes(d / "data.pak", good); }, nullptr,
         "--benchmark --frames 2", "is encrypted and no password was given"},
        {"archive is a FIFO",
         [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "data.pak").c_str(), 0600), 0); }, "right",
         "--capture out --quiet", "cannot read the archive 'data.pak': not a regular file"},
        {"archive is a directory", [](const fs::path& d) { fs::create_directory(d / "data.pak"); },
         "right", "--capture out --quiet",
         "cannot read the archive 'data.pak': not a regular file"},
        {"archive is a symbolic link loop",
         [](const fs::path& d) { fs::create_symlink("data.pak", d / "data.pak"); }, "right",
         "--benchmark --frames 2", "cannot read the archive 'data.pak': Too many levels"},
        {"no archive, no script", [](const fs::path&) {}, "right", "--capture out --quiet",
         "cannot read 'script.txt': No such file or directory"},
        {"script is a FIFO",
         [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "script.txt").c_str(), 0600), 0); }, "right",
         "--capture out --quiet", "cannot read 'script.txt': not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.make(dir);
        const PlayerRun run = runPlayer(dir, c.mode, c.password);
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out" / "frame-000000.png"));
    }
}

// The script's budget is decided from its size before anything is read: a sparse gigabyte is
// refused at once in an address space far smaller than the file (before, the refused
// allocation made the run go on with the defaults and report success).
TEST_F(OfflineData, ScriptBeyondItsBudgetIsRefusedBeforeReading) {
    DP_REQUIRE_ADDRESS_SPACE_LIMIT();
    for (const std::int64_t size : {Application::kMaxScriptBytes + 1, std::int64_t(1) << 30}) {
        SCOPED_TRACE(size);
        std::ofstream(dir / "script.txt").close();
        fs::resize_file(dir / "script.txt", std::uintmax_t(size));
        const PlayerRun run = runPlayer(dir, "--capture out --quiet", nullptr, "ulimit -v 524288");
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_NE(run.err.find("cannot read 'script.txt': larger than " +
                               std::to_string(Application::kMaxScriptBytes) + " bytes"),
                  std::string::npos)
            << run.err;
    }
}

// The music, the model and the debug font are each refused by their own budget, with one line,
// before anything is allocated: sparse gigabytes in an address space of one gigabyte, and the run
// goes on without them. (Mesa's llvmpipe cannot start its compiler under such a limit; softpipe
// draws the frames instead.)
TEST_F(OfflineData, AssetsBeyondTheirBudgetsAreRefusedWithOneLineEach) {
    DP_REQUIRE_ADDRESS_SPACE_LIMIT();
    std::ofstream(dir / "script.txt") << "windowsize 32, 24\r\nduration 200\r\nmusic \"big.ogg\", "
                                         "no\r\ndeclare \"HelixScene\" \"h\"\r\nshow 0 h 0\r\n";
    fs::create_directory(dir / "debug");
    struct Case {
        const char* file;
        std::int64_t budget;
    };
    const Case cases[] = {{"big.ogg", Application::kMaxMusicBytes},
                          {"modelawe.bin", std::int64_t(64) << 20},
                          {"debug/debfont.bin", std::int64_t(1) << 20}};
    for (const Case& c : cases) {
        std::ofstream(dir / c.file).close();
        fs::resize_file(dir / c.file, std::uintmax_t(1) << 30);
    }
    const PlayerRun run = runPlayer(dir, "--benchmark --frames 3", nullptr,
                                    "ulimit -v 1048576 && export GALLIUM_DRIVER=softpipe");
    if (run.status == 1) GTEST_SKIP() << "no window: " << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    for (const Case& c : cases)
        EXPECT_NE(run.err.find(std::string("cannot read '") + c.file + "': larger than " +
                               std::to_string(c.budget) + " bytes"),
                  std::string::npos)
            << run.err;
}

// A full disk, as a file-size limit: the capture stops with exit 3 naming the file it could not
// write, and leaves neither that file cut short nor a sound file whose header calls it whole.
TEST_F(OfflineData, CaptureThatCannotWriteStopsWithExit3AndLeavesNoTruncatedFile) {
    std::ofstream(dir / "script.txt") << "windowsize 32, 24\r\nduration 1000\r\n";
    struct Case {
        const char* what;
        const char* size;
        const char* failing; // the file named in the message
    };
    // 1024 x 768 of black is a PNG of some kilobytes; 32 x 24 a hundred bytes, so there the
    // sound's buffered writes reach the limit first.
    const Case cases[] = {{"frame", "1024x768", "frame-000000.png"},
                          {"sound", "32x24", "audio.wav"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out");
        const PlayerRun run = runPlayer(dir, std::string("--capture out --quiet --size ") + c.size,
                                        nullptr, "ulimit -f 1");
        if (run.status == 1) GTEST_SKIP() << "no window: " << run.err;
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_NE(run.err.find(std::string(c.failing) + "': File too large"), std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(dir / "out" / c.failing));
        EXPECT_FALSE(fs::exists(dir / "out" / "audio.wav"));
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            EXPECT_GT(fs::file_size(entry.path()), 0u) << entry.path();
    }
}

// A live check never blocks on a FIFO archive either: it says so and uses the loose files.
TEST_F(OfflineData, CheckWithAFifoArchiveUsesLooseFiles) {
    ASSERT_EQ(mkfifo((dir / "data.pak").c_str(), 0600), 0);
    std::ofstream(dir / "script.txt") << "windowsize 32, 24\r\n";
    const PlayerRun run = runPlayer(dir, "--check", "right");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("cannot read the archive 'data.pak': not a regular file; playing "
                           "loose files"),
              std::string::npos)
        << run.err;
}

} // namespace
} // namespace dp
