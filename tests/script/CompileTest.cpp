/*
 * Compiles small scripts and compares the settings, timeline records, textures and error messages
 * they leave behind. All tests but the first go through CompiledScript, which holds a script
 * together with its registry, textures, files and recorded messages. Messages count lines from 1
 * and arguments from 0 after the keyword. A line with a bad argument reports it and changes
 * nothing, while the lines after it still compile. Order matters within a script: a scene has to
 * be declared before a line names it, and a later setting replaces an earlier one.
 */
#include "script/ScriptTestSupport.h"

#include "support/GLRecorder.h"
#include "support/ResourceLimit.h"
#include "texture/TextureServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::CompiledScript;
using Texts = std::vector<std::string>;

// The complaint about a missing second argument on a script's only line, shared by several rows of
// the separator table.
const char* const kNotFound1 = "Error, line 1: Parameter not found (1)";

// The script is built without a registry or texture server, which is enough because no line is
// ever read. The failed open is not reported by compile either: the defaults stay and no message
// appears.
TEST(ScriptCompile, UnreadableScriptKeepsEveryDefault) {
    test::MessageRecorder messages;
    Script script(nullptr, nullptr, messages.layer());
    FileSystem files;
    files.open(FileSystem::kDirectory, "/nonexistent-folder/", nullptr);
    // The open has to fail first, so that compile starts on a reader with nothing open.
    EXPECT_FALSE(files.reader().open("script.txt"));
    script.compile(files.reader(), &files);

    EXPECT_STREQ(script.settings().title, "Vexlane 2");
    EXPECT_EQ(script.settings().width, 640);
    EXPECT_EQ(script.settings().height, 480);
    EXPECT_FALSE(script.settings().fullscreen);
    EXPECT_EQ(script.settings().duration, 0);
    EXPECT_STREQ(script.settings().musicFile, "");
    EXPECT_FALSE(script.settings().musicIsModule);
    EXPECT_EQ(script.settings().startTime, 0);
    EXPECT_EQ(script.eventCount(), 0);
    EXPECT_EQ(script.slideCount(), 0);
    EXPECT_TRUE(messages.messages.empty());
}

TEST(ScriptCompile, EveryMessageHasTheCaptionAndAnOkButton) {
    CompiledScript c;
    c.compile("windowsize a b\r\n");
    // One line gives two messages, since the second argument is still checked after the first has
    // failed.
    ASSERT_EQ(c.messages.messages.size(), 2u);
    for (const auto& m : c.messages.messages) {
        EXPECT_EQ(m.caption, "Script Parse Error");
        EXPECT_EQ(m.buttons, MessageButtons::Ok);
    }
}

// One script written with each line end: same lines, same numbers, same result.
TEST(ScriptCompile, CrLfLfAndCrLineEndsCompileAlike) {
    const std::vector<std::string> lines = {
        "", "# a comment still counts", "windowtitle \"Line ends\"", "windowsize 800 ,600",
        "", "fullscreen maybe",         "declare \"Probe\", \"a\"",  "show 100 a 2",
    };
    const char* const endings[] = {"\r\n", "\n", "\r"};
    for (const char* end : endings) {
        std::string text;
        for (const std::string& line : lines)
            text += line + end;
        CompiledScript c;
        c.compile(text);
        // The failure text prints the line end as character codes: 13,10 for CR LF, and 10,0 or
        // 13,0 for the single ones, whose second character is the string's final zero.
        EXPECT_EQ(c.texts(), (Texts{"Error, line 4: Parameter not found (1)",
                                    "Error, line 6: Expected BOOLEAN parameter 0 (maybe)"}))
            << "line end " << int(end[0]) << "," << int(end[1]);
        EXPECT_STREQ(c.script.settings().title, "Line ends");
        EXPECT_EQ(c.script.eventCount(), 1);
    }
}

TEST(ScriptCompile, LineEndEdgeCases) {
    struct Case {
        const char* what;
        std::string text;
        Texts messages;
    };
    const Case cases[] = {
        {"CR LF with an empty first line",
         "\r\nfullscreen x\r\n",
         {"Error, line 2: Expected BOOLEAN parameter 0 (x)"}},
        {"LF with an empty first line",
         "\nfullscreen x\n",
         {"Error, line 2: Expected BOOLEAN parameter 0 (x)"}},
        {"empty lines of every kind",
         "\r\n\n\r\r\n\nfullscreen x",
         {"Error, line 6: Expected BOOLEAN parameter 0 (x)"}},
        {"LF CR is two line ends",
         "\n\rfullscreen x",
         {"Error, line 3: Expected BOOLEAN parameter 0 (x)"}},
        {"no final line end",
         "fullscreen x\r\nfullscreen y",
         {"Error, line 1: Expected BOOLEAN parameter 0 (x)",
          "Error, line 2: Expected BOOLEAN parameter 0 (y)"}},
        {"a zero byte ends a line",
         std::string("fullscreen x\0fullscreen y\r\n", 27),
         {"Error, line 1: Expected BOOLEAN parameter 0 (x)",
          "Error, line 2: Expected BOOLEAN parameter 0 (y)"}},
    };
    for (const Case& k : cases) {
        CompiledScript c;
        c.compile(k.text);
        EXPECT_EQ(c.texts(), k.messages) << k.what;
    }
}

// Comma, semicolon and blank all separate, and a comma followed by a blank or tab counts once. A
// blank followed by a comma does not: argument 1 is then missing. A tab alone does not end the
// keyword.
TEST(ScriptCompile, WindowSizeSeparators) {
    struct Case {
        const char* line;
        std::int32_t width, height;
        Texts messages;
    };
    // Integers are refused for a letter, as in 800x600, but a minus sign is accepted in any place.
    // So 12-3 passes and reads as 12, and a lone minus reads as 0. Negative sizes are stored as
    // given. Tokens beyond the second are ignored.
    const Case cases[] = {
        {"windowsize 800,600", 800, 600, {}},
        {"windowsize 800, 600", 800, 600, {}},
        {"windowsize 800;600", 800, 600, {}},
        {"windowsize 800 600", 800, 600, {}},
        {"windowsize,800,600", 800, 600, {}},
        {"windowsize 800,\t600", 800, 600, {}},
        {"WINDOWSIZE 800 600", 800, 600, {}},
        {"WindowSize 800 600 and more, tokens", 800, 600, {}},
        {"windowsize 800 , 600", 640, 480, {kNotFound1}},
        {"windowsize 800", 640, 480, {kNotFound1}},
        {"windowsize,", 640, 480, {"Error, line 1: Parameter not found (0)", kNotFound1}},
        // Nothing after the keyword, or a tab glued to it: nothing happens, silently.
        {"windowsize", 640, 480, {}},
        {"windowsize\t800 600", 640, 480, {}},
        {"windowsize 800x600 9",
         640,
         480,
         {"Error, line 1: Expected INTEGER parameter 0 (800x600)"}},
        {"windowsize -5 12-3", -5, 12, {}},
        {"windowsize - 0", 0, 0, {}},
    };
    for (const Case& k : cases) {
        CompiledScript c;
        c.compile(k.line);
        // Rows that expect 640 and 480 show the defaults still in place, so a width that was read
        // correctly is not stored when the height is missing.
        EXPECT_EQ(c.script.settings().width, k.width) << k.line;
        EXPECT_EQ(c.script.settings().height, k.height) << k.line;
        EXPECT_EQ(c.texts(), k.messages) << k.line;
    }
}

// Repeated settings take the last value: the size ends as 320 by 200 and the title as the text of
// the final line. A # inside quotes does not start a comment, extra tokens after the title are
// ignored, and an unknown keyword passes without a message.
TEST(ScriptCompile, Settings) {
    CompiledScript c;
    c.compile("windowtitle \"My demo, part 2\"\r\n"
              "fullscreen YES\r\n"
              "duration 90000\r\n"
              "music \"music/song.xm\" yes\r\n"
              "start 30000\r\n"
              "windowsize 1024 768\r\n"
              "windowsize 320 200\r\n"
              "unknownkeyword 1 2 3\r\n"
              "windowtitle \"#not a comment\" ignored \"tokens\"\r\n");
    // The first message is fetched only when the check fails, and then there is one, so the index
    // is never out of range.
    EXPECT_TRUE(c.texts().empty()) << c.texts()[0];
    EXPECT_STREQ(c.script.settings().title, "#not a comment");
    EXPECT_TRUE(c.script.settings().fullscreen);
    EXPECT_EQ(c.script.settings().duration, 90000);
    EXPECT_STREQ(c.script.settings().musicFile, "music/song.xm");
    EXPECT_TRUE(c.script.settings().musicIsModule);
    EXPECT_EQ(c.script.settings().startTime, 30000);
    EXPECT_EQ(c.script.settings().width, 320);
    EXPECT_EQ(c.script.settings().height, 200);
}

// The player starts the module library's set-up as soon as a music line names a module, while
// the lines after it (the textures) still compile.
TEST(ScriptCompile, ModuleNamedHookRunsAtTheModulesLine) {
    // The hook runs while its line is being compiled, so it sees only the settings made above it.
    // In the first script the duration is still 0 although a later line sets 5000. The third
    // script names two modules and gets two calls; a music line that says no gets none.
    const struct {
        const char* script;
        std::vector<std::int32_t> durationsSeen; // at each call: set by a later line or not
    } cases[] = {
        {"music \"a.xm\" yes\nduration 5000\n", {0}},
        {"music \"a.ogg\" no\nduration 5000\n", {}},
        {"duration 5000\nmusic \"a.ogg\" no\nmusic \"b.mod\" yes\nmusic \"c.it\", yes\n",
         {5000, 5000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        CompiledScript compiled;
        std::vector<std::int32_t> seen;
        // The hook has to be in place before compile, as that is when it is called.
        compiled.script.setModuleNamedHook(
            [&] { seen.push_back(compiled.script.settings().duration); });
        compiled.compile(c.script);
        EXPECT_EQ(seen, c.durationsSeen);
    }
}

TEST(ScriptCompile, ArgumentMessages) {
    struct Case {
        const char* line;
        Texts messages;
    };
    // Checking does not stop at the first fault: the show line reports its time, its scene and its
    // number, in argument order. Floats accept digits, dots and minus signs but no exponent, so
    // 1e3 is refused. A single quote character is not a string.
    const Case cases[] = {
        {"windowtitle Hello", {"Error, line 1: Expected STRING parameter 0 (Hello)"}},
        {"windowtitle \"", {"Error, line 1: Expected STRING parameter 0 (\")"}},
        {"fullscreen true", {"Error, line 1: Expected BOOLEAN parameter 0 (true)"}},
        {"start 1.5", {"Error, line 1: Expected INTEGER parameter 0 (1.5)"}},
        {"music song.xm maybe",
         {"Error, line 1: Expected STRING parameter 0 (song.xm)",
          "Error, line 1: Expected BOOLEAN parameter 1 (maybe)"}},
        {"show abc nothing 1.5",
         {"Error, line 1: Expected INTEGER parameter 0 (abc)",
          "Error, line 1: EFFECT nothing not declared",
          "Error, line 1: Expected INTEGER parameter 2 (1.5)"}},
        {"slide 0 a \"p\" 1e3 x",
         {"Error, line 1: Expected FLOAT parameter 3 (1e3)",
          "Error, line 1: Expected FLOAT parameter 4 (x)",
          "Error, line 1: Parameter not found (5)"}},
        {"setup a \"p\" abc", {"Error, line 1: Expected STRING or FLOAT parameter 2 (abc)"}},
        {"command 0 a p 1", {"Error, line 1: Expected STRING parameter 2 (p)"}},
        // Quotes are part of the compared name, so a quoted instance never matches.
        {"hide 0 \"a\"", {"Error, line 1: EFFECT \"a\" not declared"}},
    };
    for (const Case& k : cases) {
        CompiledScript c;
        c.compile(std::string("declare \"Probe\" \"a\"\r\n") + k.line);
        Texts expected;
        for (std::string text : k.messages)
            expected.push_back(text.replace(12, 1, "2"));
        EXPECT_EQ(c.texts(), expected) << k.line;
        // A failed line is dropped whole.
        EXPECT_EQ(c.script.eventCount(), 0) << k.line;
        // These checks apply to every row, whatever its keyword, so a faulty line cannot leave a
        // mark on another setting either.
        EXPECT_EQ(c.script.slideCount(), 0) << k.line;
        EXPECT_STREQ(c.script.settings().title, "Vexlane 2") << k.line;
        EXPECT_FALSE(c.script.settings().fullscreen) << k.line;
        EXPECT_STREQ(c.script.settings().musicFile, "") << k.line;
        EXPECT_EQ(c.script.settings().startTime, 0) << k.line;
    }
}

// Names of scene types and instances are compared without regard to case. A line is resolved when
// it is compiled, so a declaration further down does not help it. A declaration with an unknown
// type creates no instance, which is why the later hide fails with a message of its own.
TEST(ScriptCompile, InstancesResolveOnlyAfterTheirDeclaration) {
    CompiledScript c;
    c.compile("show 100 fx 3\n"
              "declare \"Probe\" \"fx\"\n"
              "show 200 FX 3\n"
              "declare \"probe\" \"Fx\"\n"
              "show 300 fx 4\n"
              "declare \"Nothing\" \"gone\"\n"
              "hide 400 gone\n");
    EXPECT_EQ(
        c.texts(),
        (Texts{"Error, line 1: EFFECT fx not declared",
               "Error, line 6: No valid Scene type \"Nothing\" found [inserting scene \"gone\"]",
               "Error, line 7: EFFECT gone not declared"}));
    // Only the two valid declarations count, and they are indexed in script order.
    ASSERT_EQ(c.registry->instanceCount(), 2);
    Scene* first = c.registry->instance(0);
    Scene* second = c.registry->instance(1);
    ASSERT_EQ(c.script.eventCount(), 2);
    // The failed first line leaves no gap in the table, so entry 0 is the show at 200.
    const TimelineEvent& early = *c.script.eventTable()[0];
    EXPECT_EQ(early.kind, EventKind::Show);
    EXPECT_EQ(early.time, 200);
    // The third argument of show is kept in the record's general number field.
    EXPECT_EQ(early.floatValue, 3.0f);
    EXPECT_EQ(early.scene, first);
    EXPECT_FALSE(early.fired);
    // The same name declared twice: the later instance is taken.
    EXPECT_EQ(c.script.eventTable()[1]->scene, second);
    EXPECT_EQ(c.script.eventTable()[1]->floatValue, 4.0f);
}

// Covers each kind of record, in the order of the script lines. Events and slides go into separate
// tables, so the two slides do not shift the event indices.
TEST(ScriptCompile, TimelineRecords) {
    CompiledScript c;
    c.compile("declare \"Probe\" \"a\"\n"
              "setup a \"colorR\" 0.5\n"
              "setup a \"name\" \"0.5\"\n"
              "command 1000, a, \"speed\", -2\n"
              "command 1000; a; \"text\"; \"hi there\"\n"
              "hide 3000 a\n"
              "timer 5000 a 0\n"
              "slide 1000 a \"value\" 1.5.2 . 500\n"
              "slide 2147483000 a \"wrap\" 0 1 1000\n");
    ASSERT_TRUE(c.texts().empty()) << c.texts()[0];
    ASSERT_EQ(c.script.eventCount(), 6);
    // The count and the table size are asserted before the entries are read by index.
    ASSERT_EQ(c.script.eventTable().size(), 6u);
    const auto& e = c.script.eventTable();
    Scene* a = c.registry->instance(0);

    EXPECT_EQ(e[0]->kind, EventKind::SetupFloat);
    // Setup lines have no time argument; their records get -1, which puts them before time 0.
    EXPECT_EQ(e[0]->time, -1);
    EXPECT_STREQ(e[0]->paramName, "colorR");
    EXPECT_EQ(e[0]->floatValue, 0.5f);
    EXPECT_EQ(e[0]->scene, a);
    // The quotes decide the kind, not the content: "0.5" in quotes stays a text, while the bare
    // 0.5 above became a number.
    EXPECT_EQ(e[1]->kind, EventKind::SetupString);
    EXPECT_EQ(e[1]->time, -1);
    EXPECT_STREQ(e[1]->textValue, "0.5");
    EXPECT_EQ(e[2]->kind, EventKind::CommandFloat);
    EXPECT_EQ(e[2]->time, 1000);
    EXPECT_STREQ(e[2]->paramName, "speed");
    EXPECT_EQ(e[2]->floatValue, -2.0f);
    EXPECT_EQ(e[3]->kind, EventKind::CommandString);
    EXPECT_STREQ(e[3]->textValue, "hi there");
    EXPECT_EQ(e[4]->kind, EventKind::Hide);
    EXPECT_EQ(e[4]->time, 3000);
    EXPECT_EQ(e[5]->kind, EventKind::Timer);
    EXPECT_EQ(e[5]->time, 5000);
    EXPECT_EQ(e[5]->floatValue, 0.0f);

    ASSERT_EQ(c.script.slideCount(), 2);
    const Slide& s = *c.script.slideTable()[0];
    EXPECT_EQ(s.scene, a);
    EXPECT_EQ(s.startTime, 1000);
    // The last argument of slide is a length, not an end time: 1000 + 500 = 1500.
    EXPECT_EQ(s.endTime, 1500);
    // The number is read as far as it makes sense: 1.5.2 gives 1.5, and the lone dot used as the
    // target gives 0.
    EXPECT_EQ(s.fromValue, 1.5f);
    EXPECT_EQ(s.toValue, 0.0f);
    EXPECT_STREQ(s.paramName, "value");
    EXPECT_FALSE(s.finished);
    // An end time past the 32-bit range wraps instead of overflowing.
    EXPECT_EQ(c.script.slideTable()[1]->endTime, std::int32_t(2147483000u + 1000u));
}

// Lines, tokens and texts beyond their fields are cut to the field; the next line keeps its
// number.
TEST(ScriptCompile, OverlongTextIsCutToItsField) {
    // The length is chosen to hit the limit exactly: 12 characters of keyword and blank, two
    // quotes and 242 letters make 256.
    const std::string title(242, 't');
    const std::string exact = "windowtitle \"" + title + "\""; // 256 characters: whole
    ASSERT_EQ(exact.size(), 256u);
    const std::string param(40, 'p');
    const std::string text(90, 'x');
    const std::string name(100, 'n');
    CompiledScript c;
    // The first and second lines test the line limit, the declare, command and slide lines the
    // limits of single fields. The command line is 246 characters long, so it reaches the parser
    // whole and only its parameter name and text are shortened.
    c.compile(exact + "\r\n" + "windowtitle \"" + std::string(300, 'u') +
              "\"\r\n" + // 315: cut, quote lost
              "declare \"Probe\" \"" + name + "\"\r\n" + "command 0 " + name + " \"" + param +
              "\" \"" + text + "\"\r\n" + "slide 0 " + name + " \"" + param + "\" 0 1 10\r\n" +
              "fullscreen x\r\n");
    ASSERT_EQ(c.texts().size(), 2u);
    // Of the 256 characters kept, 13 are the keyword, the blank and the opening quote, which
    // leaves 243 letters. The closing quote is lost with the rest, so the argument no longer
    // counts as a string.
    EXPECT_EQ(c.texts()[0],
              "Error, line 2: Expected STRING parameter 0 (\"" + std::string(256 - 13, 'u') + ")");
    EXPECT_EQ(c.texts()[1], "Error, line 6: Expected BOOLEAN parameter 0 (x)");
    EXPECT_EQ(std::string(c.script.settings().title), title);
    ASSERT_EQ(c.registry->instanceCount(), 1);
    // The instance name of 100 characters is kept whole, and the command and slide lines find the
    // scene by it.
    EXPECT_EQ(std::string(c.registry->instance(0)->name), name);
    ASSERT_EQ(c.script.eventCount(), 1);
    // Parameter names keep 31 characters and texts 63.
    EXPECT_EQ(std::string(c.script.eventTable()[0]->paramName), param.substr(0, 31));
    EXPECT_EQ(std::string(c.script.eventTable()[0]->textValue), text.substr(0, 63));
    ASSERT_EQ(c.script.slideCount(), 1);
    EXPECT_EQ(std::string(c.script.slideTable()[0]->paramName), param.substr(0, 31));
}

// Bytes above 127 are trimmed from both ends together with blanks and tabs, here a UTF-8 byte
// order mark in front and a stray byte behind. An untrimmed mark would make the keyword unknown,
// and that passes silently, so the title has to be checked as well as the messages.
TEST(ScriptCompile, TrimmingRemovesHighBytes) {
    CompiledScript c;
    c.compile("\xEF\xBB\xBFwindowtitle \"x\"\xE9\r\n\t  fullscreen yes \t\r\n");
    EXPECT_TRUE(c.texts().empty());
    EXPECT_STREQ(c.script.settings().title, "x");
    EXPECT_TRUE(c.script.settings().fullscreen);
}

// A minimal uncompressed 24-bit TGA of 2 x 1 pixels.
std::string tinyTga() {
    // The 18-byte header starts as zeros and only four fields are set: the image type, the low
    // bytes of width and height, and the bits per pixel. The zero high bytes keep the size at 2 by
    // 1.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 1;
    tga[16] = 24;
    // Two pixels of three bytes each make the 6 bytes of data.
    return tga + std::string("\x01\x02\x03\x04\x05\x06", 6);
}

// The three flags stand for linear filtering, tiling and mipmaps, in that order. Each failing line
// has its own cause: no such file, a file that is no picture, a flag that is neither yes nor no.
TEST(ScriptCompile, LoadTexture) {
    CompiledScript c;
    c.folder.write("tex.tga", tinyTga());
    c.folder.write("junk.bin", "not an image at all");
    c.compile("loadtexture \"tex.tga\" \"Smooth\" yes yes yes\n"
              "loadtexture \"tex.tga\" \"Sharp\" no no no\n"
              "loadtexture \"missing.tga\" \"m\" yes yes yes\n"
              "loadtexture \"junk.bin\" \"j\" yes yes yes\n"
              "loadtexture \"tex.tga\" \"bad\" yes maybe yes\n");
    EXPECT_EQ(c.texts(), (Texts{"Error, line 3: File not found (missing.tga)",
                                "Error, line 4: Texture format unknown (junk.bin)",
                                "Error, line 5: Expected BOOLEAN parameter 3 (maybe)"}));
    // One file loaded under two names makes two entries, and the three failed lines add none.
    ASSERT_EQ(c.textures.entries.count, 2);
    // The lookup ignores case: the script wrote Smooth.
    const TextureEntry* smooth = c.textures.find("smooth");
    ASSERT_NE(smooth, nullptr);
    ASSERT_NE(smooth->image, nullptr);
    EXPECT_EQ(smooth->image->width, 2u);
    EXPECT_TRUE(smooth->options.linearMin && smooth->options.linearMag && smooth->options.mipmaps);
    // The tiling flag is stored the other way round: yes leaves both clamp options off, and no
    // turns both on.
    EXPECT_FALSE(smooth->options.clampS || smooth->options.clampT);
    const TextureEntry* sharp = c.textures.find("Sharp");
    ASSERT_NE(sharp, nullptr);
    EXPECT_FALSE(sharp->options.linearMin || sharp->options.linearMag || sharp->options.mipmaps);
    EXPECT_TRUE(sharp->options.clampS && sharp->options.clampT);
}

// The textures' pixels together stay within the server's budget: the picture that would pass
// it is refused with its name and size, and the ones before it stay loaded.
TEST(ScriptCompile, LoadTextureStopsAtThePixelBudget) {
    CompiledScript c;
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 64;
    tga[14] = 64;
    tga[16] = 24;
    c.folder.write("big.tga", tga + std::string(64 * 64 * 3, '\x40'));
    // One picture takes 64 * 64 * 3 = 12288 bytes and the budget is three of them, 36864. The
    // third fills it exactly and is still accepted, so only going past the limit is refused. The
    // same file counts again for each name. In the message this budget shows as 0 MiB, since it is
    // given in whole MiB.
    c.textures.setPixelBudget(3 * 64 * 64 * 3);
    c.compile("loadtexture \"big.tga\" \"a\" yes yes yes\n"
              "loadtexture \"big.tga\" \"b\" yes yes yes\n"
              "loadtexture \"big.tga\" \"c\" yes yes yes\n"
              "loadtexture \"big.tga\" \"d\" yes yes yes\n");
    EXPECT_EQ(c.texts(), (Texts{"Error, line 4: texture \"d\" (big.tga, 64 x 64) would take the "
                                "textures past 0 MiB of pixels"}));
    EXPECT_EQ(c.textures.entries.count, 3);
    EXPECT_EQ(c.textures.pixelBytes(), std::size_t(3 * 64 * 64 * 3));
    // Clearing has to give the bytes back as well, or later loads would be measured against
    // textures that are gone.
    c.textures.clear();
    EXPECT_EQ(c.textures.pixelBytes(), 0u);
}

// Forty lines of one 4096 x 4096 picture (64 MiB decoded) under a budget of two: the two that
// fit share one decode, the other 38 are refused by the header before any pixel is allocated,
// so the compile never holds more than the budget.
TEST(ScriptCompile, ManyLinesOfOneLargePictureDecodeItOnceAndRefuseTheRestFirst) {
    DP_REQUIRE_ADDRESS_SPACE_LIMIT();
    constexpr std::size_t kMiB = std::size_t(1) << 20;
    CompiledScript c;
    c.folder.write("big.png", test::flatPng(4096));
    // At four bytes a pixel the picture takes 4096 * 4096 * 4 bytes, which is 64 MiB, so two fill
    // the budget exactly.
    c.textures.setPixelBudget(128 * kMiB);
    c.folder.write("script.txt", test::loadLines("big.png", 40));
    // The first figure is the budget plus 40 MiB. That margin is smaller than the 64 MiB of one
    // more decoded picture, so a third decode would not fit beside the two that are kept.
    const int status = test::runWithAddressSpaceLimit(128 * kMiB + 40 * kMiB, 16 * kMiB, [&] {
        c.scriptFiles.reader().open("script.txt");
        c.script.compile(c.scriptFiles.reader(), &c.assetFiles);
        const Texts texts = c.texts();
        // Wrong results are returned as false and show up in the status checked below, where 1
        // means a wrong result.
        if (c.textures.entries.count != 2 || texts.size() != 38) return false;
        for (const std::string& text : texts)
            if (text.find("(big.png, 4096 x 4096) would take the textures past 128 MiB") ==
                std::string::npos)
                return false;
        const TextureEntry* second = c.textures.find("t1");
        // The two entries come from one decode but must not point to the same pixels. Index 4096 *
        // 4 is the first byte of the second row, which shows that the copy goes beyond the first
        // row.
        return second && second->image && second->image->pixels &&
               second->image->pixels != c.textures.find("t0")->image->pixels &&
               second->image->pixels[4096 * 4] == 0x55;
    });
    EXPECT_EQ(status, 0) << "1: wrong result, 2: no memory left after the compile";
}

// Each of the three flags chooses its own GL setting. Over these three lines no two flags
// agree throughout, so arguments taken in the wrong place show.
TEST(ScriptCompile, LoadTextureFlagsReachTheUpload) {
    CompiledScript c;
    c.folder.write("tex.tga", tinyTga());
    c.compile("loadtexture \"tex.tga\" \"linearClamped\" yes no no\n"
              "loadtexture \"tex.tga\" \"nearestTiledMipmapped\" no yes yes\n"
              "loadtexture \"tex.tga\" \"linearClampedMipmapped\" yes no yes\n");
    ASSERT_TRUE(c.texts().empty()) << c.texts()[0];

    // The recorder is set up after the compile and before the upload, so the calls it holds are
    // those of uploadAll.
    test::GLRecorder rec;
    c.textures.uploadAll();
    using test::call;
    // Each texture makes four calls, in the order of the script lines. Mipmaps change only the
    // minifying filter; the magnifying filter follows the linear flag alone.
    EXPECT_EQ(
        rec.named("glTexParameteri"),
        (Texts{
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR),
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP),
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP),
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                 GL_NEAREST_MIPMAP_NEAREST),
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST),
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT),
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT),
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR),
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP),
            call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP),
        }));
    Texts uploads;
    // Keeps only the two calls that hand over pixels, found by the start of their text, and cuts
    // off the arguments so that just the names are compared.
    for (const std::string& made : rec.calls)
        if (made.rfind("glTexImage2D(", 0) == 0 || made.rfind("gluBuild2DMipmaps(", 0) == 0)
            uploads.push_back(made.substr(0, made.find('(')));
    // Without mipmaps the picture goes up by glTexImage2D; the two lines that ask for them use
    // gluBuild2DMipmaps.
    EXPECT_EQ(uploads, (Texts{"glTexImage2D", "gluBuild2DMipmaps", "gluBuild2DMipmaps"}));
}

// A texture line needs both a file system and a texture server. Each is left out once, and the
// result is a message and no texture.
TEST(ScriptCompile, LoadTextureWithoutServerOrFileSystem) {
    CompiledScript c;
    c.folder.write("tex.tga", tinyTga());
    c.folder.write("script.txt", "loadtexture \"tex.tga\" \"t\" yes yes yes\n");
    c.scriptFiles.reader().open("script.txt");
    c.script.compile(c.scriptFiles.reader(), nullptr);

    // The second script shares the registry and the message recorder, so both messages end up in
    // one list, in the order of the compiles.
    Script noServer(c.registry.get(), nullptr, c.messages.layer());
    // The first compile has read the file to its end, so it is opened again for the second.
    c.scriptFiles.reader().open("script.txt");
    noServer.compile(c.scriptFiles.reader(), &c.assetFiles);

    EXPECT_EQ(c.texts(), (Texts{"Error, line 1: No valid FileSystem found [loading texture]",
                                "Error, line 1: No valid Texture Server found [loading texture]"}));
    EXPECT_EQ(c.textures.entries.count, 0);
}

} // namespace
} // namespace dp
