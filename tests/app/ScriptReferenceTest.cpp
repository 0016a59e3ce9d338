// docs/script.md stays true to the code: every command word, every scene type with every
// parameter, fixed texture name and file of the code's tables appears in it (each type's in
// its own section), every type it describes exists, and its complete example passes
// --check --strict.
#include "audio/MusicTestFiles.h"
#include "effects/BuiltinScenes.h"
#include "effects/DebugOverlay.h"
#include "platform/MessageBox.h"
#include "scene/SceneDescription.h"
#include "scene/SceneRegistry.h"
#include "script/Script.h"
#include "script/ScriptCheck.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dp {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so callers have to check for
// that.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Read once, on the first call; the later calls and tests share the same text, and the returned
// reference stays valid between them.
const std::string& reference() {
    static const std::string text = readAll(DP_SOURCE_DIR "/docs/script.md");
    return text;
}

// The text from the heading "### `title`" to the next heading of that level or above.
std::string section(const std::string& title) {
    const std::string& doc = reference();
    // The newlines on both sides make the title match a whole line, so a type whose name merely
    // begins another heading does not find that one.
    const std::size_t start = doc.find("\n### " + title + "\n");
    if (start == std::string::npos) return {};
    // Searching from start + 1 passes over the section's own heading. npos is the largest size_t,
    // so min picks whichever heading exists and stays npos only for the last section. The second
    // pattern needs a space after two hashes, so it does not match a deeper heading.
    const std::size_t end = std::min(doc.find("\n### ", start + 1), doc.find("\n## ", start + 1));
    return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Both backticks are part of the search, so `colorR` in the text does not count as a mention of
// `color`.
bool mentions(const std::string& text, const std::string& name) {
    return text.find("`" + name + "`") != std::string::npos;
}

// A failed ASSERT in here leaves only this helper; the calling loop goes on with the next type.
void expectDescribed(const SceneDescription& d, const std::string& heading) {
    SCOPED_TRACE(d.typeName);
    std::string text = section(heading);
    ASSERT_FALSE(text.empty()) << "no section \"### " << heading << "\"";
    // A type that extends another may point at the other's table.
    const std::size_t of = text.find("every number parameter of ");
    if (of != std::string::npos) {
        const std::size_t nameStart = of + std::string("every number parameter of ").size();
        // The other type's name must stand without backticks and end at one of these characters.
        // Only the first such phrase is followed, and only one level deep: the text added below is
        // not searched for another.
        const std::size_t nameEnd = text.find_first_of(" .,:\n", nameStart);
        text += section(text.substr(nameStart, nameEnd - nameStart));
    }
    for (const SceneParameter& p : d.parameters)
        EXPECT_TRUE(mentions(text, p.name)) << "parameter " << p.name;
    for (const char* name : d.textures)
        EXPECT_TRUE(mentions(text, name)) << "texture " << name;
    for (const char* file : d.files)
        EXPECT_TRUE(mentions(text, file)) << "file " << file;
}

TEST(ScriptReference, NamesEveryCommandWord) {
    // Stops at an unreadable reference with one failure instead of two for each word.
    ASSERT_FALSE(reference().empty());
    const std::vector<std::string> words = scriptCommandWords();
    ASSERT_EQ(words.size(), 14u);
    for (const std::string& word : words) {
        EXPECT_TRUE(mentions(reference(), word)) << word;
        // A mention in running text is not enough: the word must fill a table cell with exactly
        // one space on each side.
        EXPECT_NE(reference().find("| `" + word + "` |"), std::string::npos)
            << word << " has no row in the command table";
    }
}

TEST(ScriptReference, DescribesEverySceneTypeAndNoOther) {
    SceneRegistry registry;
    registerBuiltinScenes(registry);
    std::vector<std::string> types;
    // Type numbers start at 1, while instance indices start at 0, so the newest instance is at
    // instanceCount() - 1.
    for (std::int32_t t = 1; t <= registry.typeCount(); ++t) {
        const std::string type = registry.typeName(t);
        types.push_back(type);
        ASSERT_TRUE(registry.createInstance(type.c_str(), "probe"));
        const Scene* scene = registry.instance(registry.instanceCount() - 1);
        ASSERT_NE(scene->description(), nullptr) << type;
        EXPECT_EQ(scene->description()->typeName, type);
        expectDescribed(*scene->description(), type);
    }
    expectDescribed(debugOverlayDescription(), "The debug overlay");

    const std::string& doc = reference();
    for (std::size_t at = doc.find("\n### "); at != std::string::npos;
         at = doc.find("\n### ", at + 1)) {
        // The 5 skips the newline, three hashes and the space; the rest up to the line's end is
        // the heading.
        const std::string heading = doc.substr(at + 5, doc.find('\n', at + 5) - at - 5);
        if (heading == "The debug overlay") continue;
        EXPECT_NE(std::find(types.begin(), types.end(), heading), types.end())
            << "the reference describes a type the player does not have: " << heading;
    }
}

TEST(ScriptReference, CompleteExamplePassesTheStrictCheck) {
    const std::string& doc = reference();
    const std::size_t heading = doc.find("## A complete example");
    ASSERT_NE(heading, std::string::npos);
    // The opening fence must carry no language tag; open + 4 is then the first character of the
    // script.
    const std::size_t open = doc.find("```\n", heading);
    ASSERT_NE(open, std::string::npos);
    const std::size_t close = doc.find("```", open + 4);
    ASSERT_NE(close, std::string::npos);
    const std::string example = doc.substr(open + 4, close - open - 4);

    const fs::path folder =
        fs::temp_directory_path() / ("dp_reference_" + std::to_string(::getpid()));
    // Process ids get reused, and the recursive copy below fails on files that already exist.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "script.txt", std::ios::binary) << example;
    // An uncompressed 24-bit TGA of 4 by 4 pixels: an 18-byte header, then 48 bytes of grey.
    std::string logo(18, '\0');
    logo[2] = 2;
    logo[12] = 4;
    logo[14] = 4;
    logo[16] = 24;
    logo += std::string(4 * 4 * 3, '\x7f');
    std::ofstream(folder / "logo.tga", std::ios::binary) << logo;
    // The example's duration is 12 s: the module's one pattern 26 times is 12.48 s.
    test::Bytes tune = test::makeModule();
    // The song length byte of a 31-sample MOD: 26 positions of 0.48 s each.
    tune[950] = 26;
    std::ofstream(folder / "tune.mod", std::ios::binary)
        .write(reinterpret_cast<const char*>(tune.data()), std::streamsize(tune.size()));
    // The overlay's files, as the sample has them.
    fs::copy(DP_BINARY_DIR "/sample/debug", folder / "debug", fs::copy_options::recursive);

    SceneRegistry registry;
    registerBuiltinScenes(registry);
    const SceneDescription* always[] = {&debugOverlayDescription()};
    CheckOptions strict;
    strict.strict = true;
    strict.alwaysPresent = always;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    MessageLayer reporter;
    reporter.setStream(out);
    const int status = checkScript(registry, folder.string().c_str(), strict, reporter);
    // A stream just written to must be repositioned before it can be read.
    std::rewind(out);
    std::string printed;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        printed.append(buffer, n);
    std::fclose(out);
    fs::remove_all(folder);
    EXPECT_EQ(status, 0) << printed;
    // Compared whole, so a change to the example's scenes, events or music needs this line changed
    // too.
    EXPECT_EQ(printed, "script.txt: 0 errors, 0 warnings; 1 texture, 3 scenes, 13 events, music "
                       "tune.mod (module, 12.5 s)\n");
}

} // namespace
} // namespace dp
