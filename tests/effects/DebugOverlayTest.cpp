/*
 * Tests the debug overlay at two levels. Most tests render it against a recorder and look for
 * texts, colours and textures in the list of calls, with dummy scenes in a registry as the rows to
 * show. The init tests use a temporary directory as the presentation and vary which font and
 * picture files it has. The last test draws into a real window, once through the library and once
 * through the browser's path, and compares the GL state before and after as well as the pixels of
 * both.
 */
#include "effects/DebugOverlay.h"

#include "data/FileSystem.h"
#include "effects/BuiltinDebugAssets.h"
#include "platform/GLStateCache.h"
#include "scene/SceneRegistry.h"
#include "support/BrowserGLPath.h"
#include "support/GLRecorder.h"
#include "support/GLTestWindow.h"
#include "texture/TextureServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace dp {
namespace {

using test::call;
using test::GLRecorder;

// Draws nothing, so the recorded calls come from the overlay alone.
class Dummy final : public Scene {
  public:
    std::int32_t init(std::int32_t, FileSystem*) override { return 0; }
    std::int32_t render(std::int32_t) override { return 1; }
};

std::unique_ptr<Scene> makeDummy() {
    return std::make_unique<Dummy>();
}

// The text drawn at (x, y), as the recorder saw it: the glCallLists right after the translate.
std::vector<std::string> textsAt(const GLRecorder& rec, double x, double y) {
    std::vector<std::string> out;
    const std::string at = call("glTranslated", x, y, 0.0);
    // The text call sits two places after the translate, with one other call between them; the
    // bound keeps i + 2 inside the list.
    for (std::size_t i = 0; i + 2 < rec.calls.size(); ++i) {
        if (rec.calls[i] != at) continue;
        const std::string& c = rec.calls[i + 2];
        // The text is what lies between the first quote and the last character, which is the
        // closing quote. A call without a quote is skipped.
        const std::size_t quote = c.find('"');
        if (c.rfind("glCallLists", 0) == 0 && quote != std::string::npos)
            out.push_back(c.substr(quote + 1, c.size() - quote - 2));
    }
    return out;
}

// The fixture has no font loaded: the tests that need one call init() themselves in
// DebugOverlayInit.
class DebugOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registry.registerType("Dummy", &makeDummy);
        overlay.textureServer = &textures;
    }
    Scene& declare(const char* name, bool active, std::int32_t layer = 127) {
        EXPECT_TRUE(registry.createInstance("Dummy", name));
        // The newest instance has the highest index. The registry owns the scene, so the reference
        // is good as long as the registry keeps it.
        Scene& s = *registry.instance(registry.instanceCount() - 1);
        s.active = active;
        s.layer = layer;
        return s;
    }

    // The order of these members matters: the bindings are passed to the texture server, and the
    // registry and messages to the overlay, so they must be built first and destroyed last.
    SceneRegistry registry;
    TextureBindingCache bindings;
    TextureServer textures{bindings};
    MessageLayer messages;
    DebugOverlay overlay{registry, messages};
};

// 3723456 ms is 1 h (3600000) + 2 min (120000) + 3 s (3000) + 456 ms. The separators and the
// values are two texts drawn at the same spot, so their columns have to line up.
TEST_F(DebugOverlayTest, ClockLineShowsHoursMinutesSecondsMillisAndRate) {
    GLRecorder rec;
    overlay.commandFloat("fps", 60.0f);
    overlay.render(3723456);
    const auto texts = textsAt(rec, 10, 70);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "        |       |            |     ");
    EXPECT_EQ(texts[1], "01:02:03     456      3723456 60.00");
}

// The hidden scene takes no line, so scene 1 stands in the first row at y 105 and the dashes
// follow 20 lower. Its time is 1000 + 500 = 1500, the name is cut to 25 characters, and 250 of the
// frame's 1000 microseconds make 25%.
TEST_F(DebugOverlayTest, RowsListActiveScenesWithNameCutAndPercent) {
    declare("hidden", false);
    Scene& shown = declare("abcdefghijklmnopqrstuvwxyz0123", true, 3);
    shown.timeOffset = 500;
    // Indexed by the scene's place in the registry, not by its row on the screen.
    overlay.sceneMicros[1] = 250;
    overlay.frameStartMicros = 1000;
    overlay.frameEndMicros = 2000;
    GLRecorder rec;
    overlay.render(1000);
    const auto row = textsAt(rec, 10, 105);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0], "  1  abcdefghijklmnopqrstuvwxy     1500     3        250 ( 25%)");
    EXPECT_EQ(row[1], "    |                       |          |     |           ");
    EXPECT_EQ(textsAt(rec, 10, 125), std::vector<std::string>{std::string(64, '-')});
}

TEST_F(DebugOverlayTest, ShowAllListsHiddenScenesInOrangeAndEqualClocksGiveZeroPercent) {
    declare("one", false);
    overlay.showAll = 1;
    overlay.sceneMicros[0] = 77;
    // A frame of zero length would be the divisor of the percentage; the row must show 0% instead,
    // whatever the scene's own time.
    overlay.frameStartMicros = overlay.frameEndMicros = 5;
    GLRecorder rec;
    overlay.render(0);
    const auto row = textsAt(rec, 10, 105);
    ASSERT_FALSE(row.empty());
    EXPECT_NE(row[0].find("(  0%)"), std::string::npos);
    const auto it =
        std::find(rec.calls.begin(), rec.calls.end(), call("glTranslated", 10.0, 105.0, 0.0));
    ASSERT_NE(it, rec.calls.end());
    // The row's colour is set three calls before its translate.
    EXPECT_EQ(*(it - 3), call("glColor3f", 1.0f, 0.8f, 0.4f));
}

// With no rows the closing dashes move up to y 105, where the first row would be.
TEST_F(DebugOverlayTest, WithoutActiveScenesTheDashesFollowTheHead) {
    declare("hidden", false);
    GLRecorder rec;
    overlay.render(0);
    EXPECT_EQ(textsAt(rec, 10, 105), std::vector<std::string>{std::string(64, '-')});
}

TEST_F(DebugOverlayTest, FpsOnlyAsCommand) {
    // The setup must leave fps at 0, while the command below is taken in any letter case.
    overlay.setupFloat("fps", 12.0f);
    EXPECT_EQ(overlay.fps, 0.0f);
    overlay.commandFloat("FPS", 59.5f);
    EXPECT_EQ(overlay.fps, 59.5f);
    overlay.commandFloat("other", 1.0f);
    EXPECT_EQ(overlay.fps, 59.5f);
}

// A step takes ten renders and the ring has eight positions, so a turn takes 80. The loops add up
// to that: 9 + 1 + 1 + 69.
TEST_F(DebugOverlayTest, SpinnerStepsEveryTenFramesAndTurnsInEighty) {
    GLRecorder rec;
    for (int i = 0; i < 9; ++i)
        overlay.render(0);
    EXPECT_EQ(overlay.spinnerPos, 0);
    overlay.render(0);
    EXPECT_EQ(overlay.spinnerPos, 1);
    // Keeps just the eleventh render in the list, the first one drawn at position 1. The three
    // characters lie 16 units apart and show three neighbouring positions.
    rec.clear();
    overlay.render(0);
    // Positions 1, 2, 3 hold codes 7, 254 and 16.
    EXPECT_EQ(textsAt(rec, 48, 380), std::vector<std::string>{"\x07"});
    EXPECT_EQ(textsAt(rec, 64, 380), std::vector<std::string>{"\xfe"});
    EXPECT_EQ(textsAt(rec, 80, 380), std::vector<std::string>{"\x10"});
    for (int i = 0; i < 69; ++i)
        overlay.render(0);
    EXPECT_EQ(overlay.spinnerPos, 0);
    EXPECT_EQ(overlay.spinnerTick, 0);
}

TEST_F(DebugOverlayTest, RenderIsBracketedAndTouchesNoCachedState) {
    GLRecorder rec;
    overlay.render(0);
    ASSERT_FALSE(rec.calls.empty());
    // As the first and last calls of the frame, the attribute push and pop enclose whatever the
    // overlay sets. Matrices aren't part of that stack, so they are saved by pairs of their own.
    EXPECT_EQ(rec.calls.front(), call("glPushAttrib", GL_ALL_ATTRIB_BITS));
    EXPECT_EQ(rec.calls.back(), call("glPopAttrib"));
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), call("glPushMatrix")), 2);
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), call("glPopMatrix")), 2);
}

TEST_F(DebugOverlayTest, ButtonPictureFollowsShowAll) {
    GLRecorder rec;
    textures.add("show", createImage(2, 2, 24), {.clampS = true, .clampT = true});
    textures.add("show_press", createImage(2, 2, 24), {.clampS = true, .clampT = true});
    // The upload gives both entries their texture numbers, which the expected bind calls below are
    // built from.
    textures.uploadAll();
    const TextureEntry* show = textures.find("show");
    const TextureEntry* pressed = textures.find("show_press");
    ASSERT_TRUE(show && pressed);
    for (std::int32_t all : {0, 1}) {
        overlay.showAll = all;
        // Both memories of the last bind are cleared, so the texture has to be bound again and its
        // call appears in the new list.
        bindings.forget();
        textures.lastBoundName[0] = '\0';
        rec.clear();
        overlay.render(0);
        // The picture named "show_press" belongs to showAll 0 and "show" to showAll 1.
        const GLuint expected = all == 0 ? pressed->glTexture : show->glTexture;
        const auto binds = rec.named("glBindTexture");
        EXPECT_NE(
            std::find(binds.begin(), binds.end(), call("glBindTexture", GL_TEXTURE_2D, expected)),
            binds.end())
            << "showAll " << all;
    }
}

// Adds a presentation directory on disk to the fixture. Files must be written before init(), which
// reads them.
class DebugOverlayInit : public DebugOverlayTest {
  protected:
    void SetUp() override {
        DebugOverlayTest::SetUp();
        // The seed and the test's name keep the tests of this fixture out of each other's
        // directories.
        dir = std::filesystem::temp_directory_path() /
              ("dp_overlay_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / "debug");
        files.open(FileSystem::kDirectory, (dir.string() + "/").c_str(), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const char* name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk when
        // write() returns.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::filesystem::path dir;
    FileSystem files;
};

// The file has 100 bytes, but a 256 x 256 texture with one byte per texel reads 65536. The upload
// must keep the full size and still pass data, so the rest has to be filled in.
TEST_F(DebugOverlayInit, ShortFontIsPaddedMissingPicturesStayUnregistered) {
    write("debug/debfont.bin", std::string(100, '\x7f'));
    GLRecorder rec;
    EXPECT_EQ(overlay.init(0, &files), 0);
    const auto uploads = rec.named("glTexImage2D");
    ASSERT_EQ(uploads.size(), 1u);
    // The font buffer can't be at the recorder's address; &rec merely stands for a pointer that
    // isn't null.
    EXPECT_EQ(uploads[0], call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_ALPHA,
                               GL_UNSIGNED_BYTE, static_cast<const void*>(&rec)));
    // One display list for each character code.
    EXPECT_EQ(rec.count("glNewList"), 256);
    EXPECT_EQ(textures.entries.count, 0);
}

// A null pointer is allowed here: glTexImage2D then creates the texture without defined contents,
// and init goes on.
TEST_F(DebugOverlayInit, MissingFontUploadsWithoutData) {
    GLRecorder rec;
    overlay.init(0, &files);
    EXPECT_EQ(rec.named("glTexImage2D"),
              std::vector<std::string>{call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0,
                                            GL_ALPHA, GL_UNSIGNED_BYTE, nullptr)});
}

TEST_F(DebugOverlayInit, GlyphCellsAdvanceTwelveUnits) {
    GLRecorder rec;
    overlay.init(0, &files);
    // Code 17 sits in column 1, row 1 from the top: s from 1/16, t from 15/16.
    const auto begin = std::find(rec.calls.begin(), rec.calls.end(),
                                 call("glNewList", overlay.fontListBase + 17, GL_COMPILE));
    ASSERT_NE(begin, rec.calls.end());
    // The list's first texture coordinate. Rows count from the top but t grows upwards, hence 1 -
    // 1/16.
    EXPECT_EQ(*(begin + 2), call("glTexCoord2f", 1.0f / 16, 1.0f - 1.0f / 16));
    // Each glyph's list ends by moving 12 units right, which is what places the next character of
    // a string drawn by glCallLists.
    EXPECT_EQ(*(begin + 11), call("glTranslated", 12.0, 0.0, 0.0));
}

// In edit mode a presentation without debug/ files still gets the panel: the font and the
// pictures come from the copy built into the program, which holds the bytes the build drew;
// a file the presentation has still wins.
TEST_F(DebugOverlayInit, EditModeFallsBackToTheBuiltInFontAndPictures) {
    // A picture one pixel wide, so that its width tells it from the built-in button, which is
    // wider.
    const std::uint8_t tinyTga[] = {0, 0, 2, 0, 0, 0,  0, 0, 0, 0, 0,
                                    0, 1, 0, 1, 0, 32, 0, 1, 2, 3, 4};
    struct Case {
        const char* what;
        bool fallback;
        bool ownButton;
        int pictures;
        bool fontData;
        std::uint32_t showWidth; // 0: "show" not registered
    };
    const Case cases[] = {
        {"a viewer's run: nothing built in", false, false, 0, false, 0},
        {"edit mode: all from the program", true, false, 3, true, 0},
        {"edit mode: the presentation's button wins", true, true, 3, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one directory, so a button left by an earlier case has to go first.
        std::filesystem::remove(dir / "debug/btnShowAll.png");
        if (c.ownButton)
            write("debug/btnShowAll.png",
                  std::string(reinterpret_cast<const char*>(tinyTga), sizeof tinyTga));
        // A new texture server for each case makes the picture count start at zero.
        TextureBindingCache caseBindings;
        TextureServer caseTextures(caseBindings);
        DebugOverlay fresh(registry, messages);
        fresh.textureServer = &caseTextures;
        // Must be set before init(), where the missing files are replaced.
        fresh.builtinFallback = c.fallback;
        GLRecorder rec;
        fresh.init(0, &files);
        EXPECT_EQ(caseTextures.entries.count, c.pictures);
        const auto uploads = rec.named("glTexImage2D");
        ASSERT_EQ(uploads.size(), 1u);
        // The recorded call shows the word null when no data was passed, so its absence means that
        // a font was uploaded.
        EXPECT_EQ(uploads[0].find("null") == std::string::npos, c.fontData) << uploads[0];
        const TextureEntry* show = caseTextures.find("show");
        if (c.pictures > 0) {
            ASSERT_TRUE(show);
            ASSERT_TRUE(caseTextures.find("debugTopHdr"));
            ASSERT_TRUE(caseTextures.find("show_press"));
            // In the cases with pictures, a width of 0 in the table means the built-in button: it
            // has to be wider than the one-pixel file.
            if (c.showWidth)
                EXPECT_EQ(show->image->width, c.showWidth);
            else
                EXPECT_GT(show->image->width, 1u);
        }
    }
}

TEST(BuiltinDebugAssets, HoldTheBytesTheBuildDrew) {
    const std::filesystem::path debug = DP_BINARY_DIR "/sample/debug";
    for (const char* name : {"debug/debfont.bin", "debug/dbTopHdr.png", "debug/btnShowAll.png",
                             "debug/btnShowAllPress.png"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::filesystem::path(DP_BINARY_DIR "/sample") / name, std::ios::binary);
        const std::vector<std::uint8_t> drawn((std::istreambuf_iterator<char>(in)), {});
        // A file that can't be opened reads as empty and would equal an empty asset, so this is
        // checked first.
        ASSERT_FALSE(drawn.empty());
        const auto built = builtinDebugAsset(name);
        // With both ends given, std::equal also returns false when the lengths differ.
        EXPECT_TRUE(std::equal(built.begin(), built.end(), drawn.begin(), drawn.end()));
    }
    // An unknown name and a null name both give an empty result.
    EXPECT_TRUE(builtinDebugAsset("debug/other.png").empty());
    EXPECT_TRUE(builtinDebugAsset(nullptr).empty());
}

// What the overlay must leave as it found it: every switch and value the scenes rely on.
struct GLSnapshot {
    // Values are stored by position, in the order snapshot() asks for them, so two snapshots can
    // be compared only because both use the same lists. Floats must match exactly.
    std::vector<int> switches;
    std::vector<GLint> integers;
    std::vector<GLfloat> floats;
    bool operator==(const GLSnapshot&) const = default;
};

GLSnapshot snapshot() {
    GLSnapshot s;
    for (GLenum cap : {GL_TEXTURE_2D, GL_DEPTH_TEST, GL_BLEND, GL_LIGHTING, GL_ALPHA_TEST,
                       GL_COLOR_MATERIAL, GL_NORMALIZE})
        s.switches.push_back(gl.IsEnabled(cap));
    for (GLenum name : {GL_BLEND_SRC, GL_BLEND_DST, GL_TEXTURE_BINDING_2D, GL_LIST_BASE,
                        GL_ALPHA_TEST_FUNC, GL_MATRIX_MODE, GL_DEPTH_FUNC, GL_VIEWPORT}) {
        // GetIntegerv writes as many values as the name has: four for the viewport, one for the
        // others here. The buffer fits the largest, and only the values written are kept.
        GLint v[4] = {};
        gl.GetIntegerv(name, v);
        s.integers.insert(s.integers.end(), v, v + (name == GL_VIEWPORT ? 4 : 1));
    }
    for (GLenum name : {GL_CURRENT_COLOR, GL_ALPHA_TEST_REF, GL_MODELVIEW_MATRIX,
                        GL_PROJECTION_MATRIX, GL_LINE_WIDTH}) {
        GLfloat v[16] = {};
        gl.GetFloatv(name, v);
        // Four values for the colour, one for the alpha reference and the line width, 16 for a
        // matrix.
        const int n = name == GL_CURRENT_COLOR                               ? 4
                      : (name == GL_ALPHA_TEST_REF || name == GL_LINE_WIDTH) ? 1
                                                                             : 16;
        s.floats.insert(s.floats.end(), v, v + n);
    }
    return s;
}

struct OverlayFrame {
    GLSnapshot before, after;
    GLenum error = GL_NO_ERROR;
    std::vector<std::uint8_t> pixels;
};

// The overlay drawn over a scene's state at 1234 ms, through the library or through the seam's
// own path as in the browser (its font's lists, the attribute stack, the font's bias); false
// without a window.
bool drawOverlay(bool browser, OverlayFrame& frame, std::string& skip) {
    // Declared before the window, which takes the state cache and a callback into the bindings;
    // both must outlive it.
    GLStateCache glState;
    TextureBindingCache bindings;
    test::GLTestWindow window(800, 600, glState, [&] { bindings.forget(); });
    if (!window.ok()) {
        skip = window.skipReason();
        return false;
    }
    // Stays empty for the library run. Being declared after the window, the browser path is taken
    // down before the window goes.
    std::optional<test::BrowserGLPath> path;
    // GL_CLAMP by the driver: Mesa's samples a rounding apart from any other wrap mode.
    if (browser) path.emplace(gl, false);
    window.applyStartState();
    const std::filesystem::path sample = DP_BINARY_DIR "/sample/";
    FileSystem files;
    files.open(FileSystem::kDirectory, sample.string().c_str(), nullptr);
    SceneRegistry registry;
    TextureServer textures(bindings);
    textures.add("scene", createImage(4, 4, 24), {.linearMin = true, .linearMag = true});
    MessageLayer messages;
    DebugOverlay overlay(registry, messages);
    overlay.textureServer = &textures;
    overlay.init(0, &files);
    // Comes after init(), so that the pictures registered there are uploaded together with the
    // scene's texture.
    textures.uploadAll();

    // A scene's state: its texture bound, normal blending, a colour, a modelview matrix.
    textures.bind("scene");
    glState.disableCap(GL_DEPTH_TEST);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(0.25f, 0.5f, 0.75f, 1.0f);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.Translatef(1, 2, 3);
    // Taken right before the render, so that the setup above isn't mistaken for a change by the
    // overlay.
    frame.before = snapshot();
    overlay.render(1234);
    // glGetError reports errors kept since the last query, so a failure in the setup above would
    // show here as well.
    frame.error = gl.GetError();
    frame.after = snapshot();
    frame.pixels = window.readAll();
    // The font's GL objects are given back while the window's context still exists.
    overlay.releaseFont();
    return true;
}

TEST(DebugOverlayPixels, LeavesTheGLStateAsItFoundIt) {
    OverlayFrame library, browser;
    std::string skip;
    // No window is a reason to skip. Once the first run has got one, a failure of the second is a
    // real one and is asserted.
    if (!drawOverlay(false, library, skip)) GTEST_SKIP() << skip;
    ASSERT_TRUE(drawOverlay(true, browser, skip));
    for (const OverlayFrame* f : {&library, &browser}) {
        const char* path = f == &library ? "library" : "browser";
        EXPECT_EQ(f->error, GLenum(GL_NO_ERROR)) << path;
        EXPECT_TRUE(f->after == f->before) << path;
    }
    // The loop below indexes both buffers with one counter, so the sizes must agree first.
    ASSERT_EQ(library.pixels.size(), browser.pixels.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < library.pixels.size(); ++i)
        differing += library.pixels[i] != browser.pixels[i];
    // Two blank frames would pass this comparison too, which is why the check after it asks for
    // more than 1000 bytes of full brightness.
    EXPECT_EQ(differing, 0u);
    // The panel is there at all: its dark box and the yellow text lines.
    EXPECT_GT(std::count(library.pixels.begin(), library.pixels.end(), 255), 1000);
}

} // namespace
} // namespace dp
