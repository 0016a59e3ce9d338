// A presentation that plays from its data.pak plays the same unpacked, when the unpacked copy
// spells its names differently: every file and folder in capitals, and the script's paths
// written with backslashes. Frames of the helix (the model file) and of the credits (the card
// textures) are captured both ways and must be byte-identical.
#include "support/ReadFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dp {
namespace {

namespace fs = std::filesystem;

using test::readAll;

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// Copies `from` into `to` with every name in capitals, leaving out data.pak.
void copyInCapitals(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const fs::directory_entry& e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename().string();
        if (name == "data.pak") continue;
        const fs::path target = to / upper(name);
        if (e.is_directory())
            copyInCapitals(e.path(), target);
        else
            fs::copy_file(e.path(), target);
    }
}

int capture(const std::string& prefix, const fs::path& out, const std::string& source) {
    const fs::path build = DP_BINARY_DIR;
    const std::string command =
        prefix + " timeout -k 5 120 '" + (build / "demoplayer").string() + "' --capture '" +
        out.string() + "' --fps 30 --from 9000 --to 9034 --quiet " + source + " > /dev/null 2>&1";
    return std::system(command.c_str());
}

TEST(LooseLookupEndToEnd, UnpackedInOtherCaseAndSlashesPlaysTheSame) {
    const fs::path build = DP_BINARY_DIR;
    if (!fs::exists(build / "sample/data.pak")) GTEST_SKIP() << "the sample is not built";
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";

    const fs::path work = fs::temp_directory_path() / ("dp_loose_" + std::to_string(::getpid()));
    fs::remove_all(work);
    copyInCapitals(build / "sample", work / "unpacked");
    // The script keeps its own name's case in the copy too, with its paths in backslashes.
    std::string script = readAll(build / "sample/script.txt");
    for (char& c : script)
        if (c == '/') c = '\\';
    fs::remove(work / "unpacked/SCRIPT.TXT");
    std::ofstream(work / "unpacked/SCRIPT.TXT", std::ios::binary) << script;
    ASSERT_FALSE(fs::exists(work / "unpacked/modelawe.bin"));

    const std::string password =
        "DEMOPLAYER_PASSWORD=\"$(head -n 1 '" + (build / "sample-password").string() + "')\"";
    ASSERT_EQ(
        capture(password, work / "packed",
                "--archive '" + (build / "sample/data.pak").string() + "' '" + work.string() + "'"),
        0);
    ASSERT_EQ(capture("", work / "loose", "'" + (work / "unpacked").string() + "'"), 0);

    for (const char* frame : {"frame-000000.png", "frame-000001.png"}) {
        const std::string packed = readAll(work / "packed" / frame);
        ASSERT_FALSE(packed.empty()) << frame;
        EXPECT_TRUE(packed == readAll(work / "loose" / frame)) << frame;
    }
    fs::remove_all(work);
}

} // namespace
} // namespace dp
