// The cue sheet of --timeline: the sample's lines in time order with the module's order and row,
// a stream's without them, and a script that cannot be read or has an error.
#include "cli/TimelineListing.h"

#include "cli/CommandLine.h"
#include "data/FileSystem.h"
#include "effects/BuiltinScenes.h"
#include "scene/SceneRegistry.h"
#include "support/OfflineRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace dp {
namespace {

namespace fs = std::filesystem;

// Checks the printed cue sheet as text, calling the listing function in process instead of
// starting the player. listTimeline points three file systems at one folder, lets the listing and
// the messages go to two temporary files, and reads both back into a Listing. The sample test
// looks for chosen lines in order and then checks the time order of the whole sheet, while the
// small scripts written to scratch folders are compared line for line. The last test covers only
// the parsing of the option.
struct Listing {
    int status = -1;
    std::vector<std::string> lines;
    std::string errors;
};

// Takes over the file and closes it, which also deletes a tmpfile, so the caller must not touch it
// again. The character is held in an int so that a 0xFF byte is not mistaken for EOF.
std::string readAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text.push_back(char(c));
    std::fclose(file);
    return text;
}

Listing listTimeline(const fs::path& folder) {
    SceneRegistry registry;
    registerBuiltinScenes(registry);
    const std::string prefix = folder.string() + "/";
    FileSystem script, assets, music;
    for (FileSystem* files : {&script, &assets, &music})
        files->open(FileSystem::kDirectory, prefix.c_str(), nullptr);
    // Two separate files, so that a message can never be taken for a line of the listing.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Listing listing;
    MessageLayer reporter;
    reporter.setOutput(out);
    reporter.setStream(err);
    // The reporter keeps using both streams, so they stay open until this returns; after the
    // readAll calls below nothing may be reported through it.
    listing.status = printTimeline(registry, script, assets, music, reporter);
    std::istringstream text(readAll(out));
    // getline drops the newline, and the one that ends the last line does not produce an extra
    // empty entry.
    for (std::string line; std::getline(text, line);)
        listing.lines.push_back(line);
    listing.errors = readAll(err);
    return listing;
}

TEST(Timeline, TheSamplesLinesInTimeOrder) {
    const fs::path sample = fs::path(DP_BINARY_DIR) / "sample";
    if (!fs::exists(sample / "script.txt")) GTEST_SKIP() << "the sample is not built";
    const Listing listing = listTimeline(sample);
    EXPECT_EQ(listing.status, 0) << listing.errors;
    EXPECT_EQ(listing.errors, "");
    // Only a selection of the sample's lines: two setups without a time, then cues at 23040 and
    // 26373 ms. Lines between them are allowed.
    const char* const expected[] = {
        "       -          -  -       bg            setup \"colorR\", 0.02  script.txt:59",
        "       -          -  -       capture       setup \"type\", \"helper\"  script.txt:63",
        "   23040  00:23.040  3:0     trail         show (layer 40)  script.txt:129",
        "   23040  00:23.040  3:0     helix         timer 0  script.txt:132",
        "   23040  00:23.040  3:0     trail         slide \"motionblurscale\", 1 -> 1.04 over "
        "3000 ms  script.txt:133",
        "   26373  00:26.373  3:27    helix         command \"cam\", 6  script.txt:135",
    };
    // Index of the last match. Each search starts there, so a line that exists but stands too
    // early counts as missing.
    std::size_t at = 0;
    for (const char* line : expected) {
        SCOPED_TRACE(line);
        const auto found = std::find(listing.lines.begin() + std::ptrdiff_t(at),
                                     listing.lines.end(), std::string(line));
        ASSERT_NE(found, listing.lines.end()) << "missing, or out of order";
        at = std::size_t(found - listing.lines.begin());
    }
    // Every timed line comes after the setups, in time order.
    std::int64_t previous = -1;
    bool timed = false;
    for (const std::string& line : listing.lines) {
        // The first eight characters are the right-aligned milliseconds: "   23040" for a cue,
        // seven spaces and a dash for a setup. stoll skips the leading spaces.
        const std::string ms = line.substr(0, 8);
        if (ms.find('-') != std::string::npos) {
            EXPECT_FALSE(timed) << "a setup after a timed line: " << line;
            continue;
        }
        timed = true;
        const std::int64_t t = std::stoll(ms);
        EXPECT_GE(t, previous) << line;
        previous = t;
    }
}

TEST(Timeline, AStreamHasNoOrderAndRowAndErrorsFailTheListing) {
    struct Case {
        const char* what;
        const char* script;
        int status;
        std::vector<std::string> lines;
        const char* error;
    };
    // The first script names its latest cue first, so the listing has to sort: the two cues at 5
    // ms come first, in script order, and the hide at 61000 ms (01:01.000) last, each with its own
    // source line number. In the second script the faulty show is left out, the good one after it
    // is still listed, and the status is 1. Column 9 is where "nobody" begins.
    const Case cases[] = {
        {"a script without music",
         "declare \"Clear\", \"bg\"\n"
         "hide 61000, bg\n"
         "show 5, bg, 3\n"
         "command 5, bg, \"colorR\", 0.5\n",
         0,
         {"       5  00:00.005  -       bg            show (layer 3)  script.txt:3",
          "       5  00:00.005  -       bg            command \"colorR\", 0.5  script.txt:4",
          "   61000  01:01.000  -       bg            hide  script.txt:2"},
         ""},
        {"an error",
         "declare \"Clear\", \"bg\"\nshow 0, nobody, 1\nshow 10, bg, 0\n",
         1,
         {"      10  00:00.010  -       bg            show (layer 0)  script.txt:3"},
         "script.txt:2:9: error: EFFECT nobody not declared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchFolder folder("timeline");
        folder.write("script.txt", c.script);
        const Listing listing = listTimeline(folder.path);
        EXPECT_EQ(listing.status, c.status);
        EXPECT_EQ(listing.lines, c.lines);
        EXPECT_EQ(listing.errors.rfind(c.error, 0), 0u) << listing.errors;
    }
    // The folder exists but holds no script.
    test::ScratchFolder empty("timeline-none");
    const Listing none = listTimeline(empty.path);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.errors.rfind("script.txt: error: cannot be opened", 0), 0u) << none.errors;
}

TEST(Timeline, IsARunOfItsOwn) {
    // The third argument is the option that may not be combined with --timeline. The message has
    // to name --timeline, so a refusal for some other reason does not pass.
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"demoplayer", "--timeline", "--check"},
          {"demoplayer", "--timeline", "--edit"},
          {"demoplayer", "--timeline", "--capture", "out"}}) {
        CommandLine line;
        std::string error;
        EXPECT_FALSE(parseCommandLine(int(args.size()), args.data(), line, error)) << args[2];
        EXPECT_NE(error.find("--timeline"), std::string::npos) << error;
    }
    CommandLine line;
    std::string error;
    const char* ok[] = {"demoplayer", "--timeline", "somewhere"};
    EXPECT_TRUE(parseCommandLine(3, ok, line, error)) << error;
    EXPECT_TRUE(line.timeline);
}

} // namespace
} // namespace dp
