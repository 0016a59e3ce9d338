/*
 * Runs checkScript on script folders and compares its status and the text it prints. The fixture's
 * cases write a small script.txt into a temporary folder and register the Probe type; the last
 * case uses the built sample folder with the real scene types. The output passes through a
 * std::tmpfile stream, which has to be rewound before it can be read back.
 */
#include "script/ScriptCheck.h"

#include "effects/BuiltinScenes.h"
#include "script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace dp {
namespace {

struct CheckResult {
    int status;
    std::string output;
};

// Runs the check on `folder` and collects what it printed.
CheckResult check(SceneRegistry& registry, const test::TempFolder& folder) {
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    const int status = checkScript(registry, folder.path.string().c_str(), out);
    std::rewind(out);
    std::string output;
    char buffer[512];
    // Appending by count keeps output longer than the buffer whole; a read of zero bytes ends the
    // loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        output.append(buffer, n);
    std::fclose(out);
    return {status, output};
}

class ScriptCheck : public ::testing::Test {
  protected:
    void SetUp() override { registry.registerType("Probe", test::createProbe); }
    // The full qualification reaches the free function: inside the class a plain check would find
    // this member, which takes no arguments.
    CheckResult check() { return ::dp::check(registry, folder); }
    SceneRegistry registry;
    test::TempFolder folder;
};

TEST_F(ScriptCheck, CleanScriptPrintsNothing) {
    folder.write("script.txt", "windowsize 800 600\n"
                               "declare \"Probe\" \"a\"\n"
                               "show 0 a 1\n");
    const CheckResult r = check();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
}

TEST_F(ScriptCheck, EveryMessageIsOneLineWithItsLineNumber) {
    // A TGA header with 16 bits per pixel: the decoder's own message carries no line number.
    std::string tga(18, '\0');
    // Type 2 is uncompressed true colour, and bytes 12 and 14 are the low bytes of width and
    // height: one pixel of 16 bits, whose data is the "xx" below.
    tga[2] = 2;
    tga[12] = 1;
    tga[14] = 1;
    tga[16] = 16;
    folder.write("deep.tga", tga + "xx");
    folder.write("script.txt", "# header\n"
                               "windowsize 800 , 600\n"
                               "show 0 nothing 1\n"
                               "loadtexture \"deep.tga\" \"t\" yes yes yes\n"
                               "fullscreen maybe\n");
    const CheckResult r = check();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "script.txt:2: Error, line 2: Parameter not found (1)\n"
                        "script.txt:3: Error, line 3: EFFECT nothing not declared\n"
                        "script.txt:4: TGALoader: Invalid texture information\n"
                        "script.txt:4: Error, line 4: Texture format unknown (deep.tga)\n"
                        "script.txt:5: Error, line 5: Expected BOOLEAN parameter 0 (maybe)\n");
}

TEST_F(ScriptCheck, MissingScriptFails) {
    const CheckResult r = check();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "script.txt: cannot be opened\n");
}

// The built sample presentation (script and the assets our tools make) must stay free of
// messages with the real scene types.
TEST(ScriptCheckSample, SampleScriptIsClean) {
    SceneRegistry registry;
    registerBuiltinScenes(registry);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const int status = checkScript(registry, DP_BINARY_DIR "/sample", out);
    std::rewind(out);
    // Zeroed so that the failure texts below print an empty string when fgets reads nothing.
    char line[512] = {};
    const bool printed = std::fgets(line, sizeof line, out) != nullptr;
    std::fclose(out);
    EXPECT_EQ(status, 0) << line;
    EXPECT_FALSE(printed) << line;
}

} // namespace
} // namespace dp
