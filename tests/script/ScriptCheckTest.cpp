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
CheckResult check(const test::TempFolder& folder) {
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    const int status = checkScript(folder.path.string().c_str(), out);
    std::rewind(out);
    std::string output;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        output.append(buffer, n);
    std::fclose(out);
    return {status, output};
}

class ScriptCheck : public ::testing::Test {
  protected:
    void SetUp() override { sceneRegistry().registerType("Probe", test::createProbe); }
    void TearDown() override { sceneRegistry().reset(); }
    test::TempFolder folder;
};

TEST_F(ScriptCheck, CleanScriptPrintsNothing) {
    folder.write("script.txt", "windowsize 800 600\n"
                               "declare \"Probe\" \"a\"\n"
                               "show 0 a 1\n");
    const CheckResult r = check(folder);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
}

TEST_F(ScriptCheck, EveryMessageIsOneLineWithItsLineNumber) {
    folder.write("junk.png", "\x89PNG but not really");
    folder.write("script.txt", "# header\n"
                               "windowsize 800 , 600\n"
                               "show 0 nothing 1\n"
                               "loadtexture \"junk.png\" \"t\" yes yes yes\n");
    test::MessageRecorder neverShown;
    const CheckResult r = check(folder);
    EXPECT_EQ(r.status, 1);
    const std::string expectedStart = "script.txt:2: Error, line 2: Parameter not found (1)\n"
                                      "script.txt:3: Error, line 3: EFFECT nothing not declared\n";
    EXPECT_EQ(r.output.substr(0, expectedStart.size()), expectedStart);
    // Whatever the PNG decoder says first, it is on line 4, as the compiler's verdict is.
    EXPECT_NE(r.output.find("script.txt:4: Error, line 4: Texture format unknown (junk.png)\n"),
              std::string::npos)
        << r.output;
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = r.output.find("\nscript.txt:", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_GE(lines, 2u);
    EXPECT_TRUE(neverShown.messages.empty()) << "the check must not show message boxes";
}

TEST_F(ScriptCheck, MissingScriptFails) {
    const CheckResult r = check(folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "script.txt: cannot be opened\n");
}

// The sample folder's script must stay free of messages with the real scene types.
TEST(ScriptCheckSample, SampleScriptIsClean) {
    registerBuiltinScenes(sceneRegistry());
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const int status = checkScript(DP_SOURCE_DIR "/sample", out);
    std::rewind(out);
    char line[512] = {};
    const bool printed = std::fgets(line, sizeof line, out) != nullptr;
    std::fclose(out);
    sceneRegistry().reset();
    EXPECT_EQ(status, 0) << line;
    EXPECT_FALSE(printed) << line;
}

} // namespace
} // namespace dp
