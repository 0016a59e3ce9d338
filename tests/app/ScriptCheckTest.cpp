/*
 * Runs checkScript on small scripts and compares the printed text and the returned status with
 * exact expectations. A test writes its script and asset files into a temporary folder, a wrapper
 * gives the checker a MessageLayer that prints to a temporary stream, and collect reads that
 * stream back and splits the closing summary from the findings. Most faults are rows of one table;
 * cases that need a special setup, such as a memory limit, a full scene table or an encrypted
 * archive, have their own tests. The checker works on a SceneRegistry passed in by the caller, so
 * a test that checks more than one script renews it between table runs. The helpers that build
 * pictures and models byte by byte produce just enough of a format to reach the finding under
 * test.
 */
#include "script/ScriptCheck.h"

#include "audio/MusicTestFiles.h"
#include "data/RarWriter.h"
#include "effects/BuiltinScenes.h"
#include "effects/DebugOverlay.h"
#include "platform/MessageBox.h"
#include "script/ScriptTestSupport.h"
#include "support/ResourceLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace dp {
namespace {

// The output of one check, split so that a test can compare the findings as a whole list, order
// included, without repeating the summary's counts.
struct CheckResult {
    // The value checkScript returned: in these tests 1 goes with an error, or with a warning under
    // strict, and 0 with anything milder.
    int status;
    std::vector<std::string> lines; // every printed line but the summary
    // Stays empty when the last printed line does not look like a summary; that line then remains
    // in `lines`.
    std::string summary;
};

// Takes over `out`: it is read from the start and closed here, so the caller must not use it
// afterwards. `status` is only carried through into the result.
CheckResult collect(std::FILE* out, int status) {
    // A stream that was just written needs a reposition before it may be read; rewind does this
    // and also pushes out what is still buffered.
    std::rewind(out);
    std::string output;
    char buffer[512];
    // The buffer is not null-terminated, so exactly the `n` bytes of each read are appended;
    // output longer than 512 bytes takes several rounds, and a read of 0 bytes ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        output.append(buffer, n);
    // Closing also deletes the file, since it came from tmpfile.
    std::fclose(out);
    CheckResult r{status, {}, {}};
    std::istringstream in(output);
    // getline drops the line breaks, so the expected strings in the tests have none, and a final
    // line break adds no empty line.
    for (std::string line; std::getline(in, line);)
        r.lines.push_back(line);
    // The summary starts "script.txt: N error".
    if (!r.lines.empty() && r.lines.back().size() > 12 && r.lines.back()[12] >= '0' &&
        r.lines.back()[12] <= '9') {
        r.summary = r.lines.back();
        r.lines.pop_back();
    }
    return r;
}

// What `run` printed through the reporter it is given, and its status.
CheckResult printed(const std::function<int(MessageLayer&)>& run) {
    // A real stream is used because the reporter writes to a FILE; it has no name to clean up and
    // vanishes when collect closes it.
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    MessageLayer reporter;
    reporter.setStream(out);
    // `run` is evaluated as an argument, so the whole check has finished printing before collect
    // starts to read.
    return collect(out, run(reporter));
}

// Checks the script.txt of a folder, with the folder passed as a path. The fixture has a method of
// the same name that fills in its own registry and folder and calls this one.
CheckResult check(SceneRegistry& registry, const test::TempFolder& folder,
                  const CheckOptions& options = {}) {
    return printed([&](MessageLayer& reporter) {
        return checkScript(registry, folder.path.string().c_str(), options, reporter);
    });
}

// Turns the byte vectors of the test file builders into the string form that the folder writes and
// that substr can cut; zero bytes are kept.
std::string asText(const test::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A 24-bit uncompressed TGA of `width` x `height`, grey.
std::string tga(std::uint32_t width, std::uint32_t height) {
    // The 18 bytes are the TGA header; fields not set below stay 0, which means no identification
    // text and no colour map.
    std::string b(18, '\0');
    b[2] = 2;
    // Sizes are stored low byte first: 9000 is 0x2328, so byte 12 gets 0x28 and byte 13 gets 0x23.
    // Two bytes hold at most 65535; larger sizes would lose their upper bits.
    b[12] = char(width & 0xFF);
    b[13] = char(width >> 8);
    b[14] = char(height & 0xFF);
    b[15] = char(height >> 8);
    // Bits per pixel. It has to agree with the three bytes per pixel appended below; the 16-bit
    // case overwrites just this byte afterwards.
    b[16] = 24;
    // A 2 x 2 picture gets 12 bytes of pixels and so is 30 bytes long. Widening to size_t first
    // keeps the product from wrapping in 32 bits.
    return b + std::string(std::size_t(width) * height * 3, '\x80');
}

// The first bytes of a JFIF JPEG up to its frame header (8 x 8, `channels` channels): what
// is read before a kind the decoder refuses is refused.
std::string jfifFrame(int channels) {
    std::string b = "\xFF\xD8\xFF\xE0";
    // The explicit length is needed because the literal contains zero bytes, at which a plain
    // conversion would stop. The segment's own length field, 0x0010, counts these same 16 bytes,
    // itself included.
    b += std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16);
    // The frame header's length covers its 8 fixed bytes (length, precision, height, width,
    // channel count) and 3 per channel: 4 channels give 8 + 12 = 20.
    b += std::string("\xFF\xC0\x00", 3) + char(8 + 3 * channels) + '\x08';
    b += std::string("\x00\x08\x00\x08", 4) + char(channels);
    // Each channel takes three bytes: its number, 1 x 1 sampling, and quantization table 0.
    for (int c = 1; c <= channels; ++c)
        b += std::string{char(c), '\x11', '\x00'};
    return b + "\xFF\xD9";
}

// A PNG signature and header of an 8-bit RGB picture, and no data: its sizes alone refuse it.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    // 16 bytes: the 8-byte signature, the header chunk's length of 13, and its name. The count is
    // given because the length field contains zeros.
    std::string b("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);
    // PNG stores numbers high byte first, so the shift runs downwards: 16384 is 0x4000 and becomes
    // 00 00 40 00. `shift` must be signed, or the loop condition would hold forever.
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            b += char((v >> shift) & 0xFF);
    // With the 8 bytes of width and height these 5 complete the 13 announced above: 8 bits per
    // channel, colour type 2 (RGB), then standard compression, standard filters and no
    // interlacing.
    b += std::string("\x08\x02\x00\x00\x00", 5);
    // The header's checksum is four zeros rather than a computed value, while the closing IEND
    // chunk is complete with its usual checksum.
    return b + std::string(4, '\0') + std::string("\x00\x00\x00\x00IEND\xAE\x42\x60\x82", 12);
}

// One chunk of a model file: kind, number, property, a length field of the payload's size.
std::string modelChunk(int kind, int index, int property, const std::string& payload) {
    // The chunk header is 8 bytes: these four, then the payload size in four bytes, low byte
    // first. A chunk without payload is therefore 8 bytes long.
    std::string b{char(kind), char(index), char(property), '\0'};
    for (int shift = 0; shift < 32; shift += 8)
        b += char((payload.size() >> shift) & 0xFF);
    return b + payload;
}

// Low byte first, as in the length field of a chunk: 1000000000 is 0x3B9ACA00 and becomes 00 CA 9A
// 3B. The braces build a string of exactly four characters, zeros included.
std::string int32Bytes(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// One object of two vertices, one given: 12 + 12 + 24 bytes, then the end chunk at 48.
std::string smallModel(std::uint32_t vertexCount, bool end = true) {
    // The first chunk gives the count of objects, the second the object's vertex count, and the
    // third one vertex: its index 0 and 12 bytes of coordinates. Because vertexCount is only
    // written down and never backed by data, a huge value costs the test nothing. Without the end
    // chunk the result stops at byte 48; with it, at 56.
    return modelChunk(1, 0, 0, int32Bytes(1)) + modelChunk(1, 0, 4, int32Bytes(vertexCount)) +
           modelChunk(1, 0, 4, int32Bytes(0) + std::string(12, '\0')) +
           (end ? modelChunk(0, 0, 0, "") : "");
}

// Binary mode keeps line-break bytes unchanged. A file that cannot be opened gives an empty
// string, so callers assert on the size before they use the content.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own folder with small valid assets and a registry of the real scene types.
// The tests add script.txt and whatever else their case needs.
class ScriptCheck : public ::testing::Test {
  protected:
    // These three files are good, so a finding about one of them comes from the script line that
    // uses it, for example a wrong module flag, and not from the file.
    void SetUp() override {
        fresh();
        folder.write("a.tga", tga(2, 2));
        folder.write("m.mod", asText(test::makeModule()));
        folder.write("s.wav", asText(test::makeWav(22050, 1, 16, 2205,
                                                   [](std::uint64_t, int) { return 0; })));
    }
    // A registry with the real scene types and no instances.
    void fresh() {
        registry = std::make_unique<SceneRegistry>();
        registerBuiltinScenes(*registry);
    }
    // The qualified name is needed: inside the class, plain `check` finds this method and hides
    // the free function.
    CheckResult check(const CheckOptions& options = {}) {
        return ::dp::check(*registry, folder, options);
    }
    // Held by pointer so that fresh() can drop the old registry and start over in the middle of a
    // test.
    std::unique_ptr<SceneRegistry> registry;
    // Lasts for the whole test, so files of one table case are still there in the next unless they
    // are overwritten or removed.
    test::TempFolder folder;
};

// Five lines that check clean; each case adds its lines from line 6 on.
constexpr const char* kBase = "windowsize 64, 48\n"
                              "loadtexture \"a.tga\", \"a\", no, no, no\n"
                              "declare \"Quad\", \"q\"\n"
                              "setup q, \"texture\", \"a\"\n"
                              "show 0, q, 1\n";

// One row of the table: what to put in the folder and what the checker must answer. The defaults
// describe the common case, a script that yields warnings only and needs no model.
struct BrokenScript {
    // Printed as the trace of a failing case, so it should identify the row on its own.
    const char* fault;
    std::string lines; // after kBase
    // The complete list in printing order; an empty list says that the script must give no finding
    // at all.
    std::vector<std::string> expected;
    // A 0 here also makes the loop check the script a second time under strict.
    int status = 0;         // without --strict
    bool withModel = false; // the sample's modelawe.bin beside the script
    std::string model;      // else these bytes as modelawe.bin, when there are any
    bool wholeFile = false; // `lines` is the whole script, without kBase
};

// A comparison of whole lists catches more than a missing message: a second message caused by the
// same fault, a wrong column or a different order fails the case too.
TEST_F(ScriptCheck, EachFaultGivesItsOwnLine) {
    // Shared by the two cases about credits. The message lists the names in this order, so it is
    // part of the expectation.
    const std::string cards =
        "zub, freln, wopa, simk, amiga01, amiga02, amiga03, amiga04, amiga05, amiga06, "
        "caida01, caida02, caida03, caida04, colu01, colu02, colu03, colu04, colu05, colu06, "
        "colu07, colu08, track";
    // The tail of the message for pictures of a known format but an unsupported kind; the 16-bit
    // TGA and the CMYK JPEG cases both end in it.
    const std::string kinds = "the kinds that load: PNG, JPEG (JFIF) in grey or RGB, TGA of 24 "
                              "or 32 bits (types 2 and 10)";
    // The byte order mark of little-endian UTF-16, followed by the valid base script with a zero
    // byte after each character. The case sets wholeFile because the mark counts only at the very
    // start of the file.
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string(kBase))
        utf16 += std::string{ch, '\0'};
    // For the cases with damaged models. The scene is shown, so no "never shown" warning joins the
    // list, and the findings point at column 23, the opening quote of the name in the declare
    // line.
    const std::string helix = "declare \"HelixScene\", \"h\"\nshow 0, h, 2\n";
    const std::vector<BrokenScript> cases = {
        {"misspelled command word",
         "shwo 0, q, 1\n",
         {"script.txt:6:1: warning: unknown command \"shwo\" (did you mean \"show\"?)"}},
        {"unknown word near nothing",
         "flash 0\n",
         {"script.txt:6:1: warning: unknown command \"flash\" (the line does nothing)"}},
        {"tab after the command word",
         "hide\t10, q\n",
         {"script.txt:6:5: warning: tab inside the line (tabs do not separate words: use a "
          "blank or a comma)"}},
        {"command word alone",
         "windowsize\n",
         {"script.txt:6:1: warning: \"windowsize\" without its arguments (the line does "
          "nothing)"}},
        {"extra argument",
         "hide 10, q, 7\n",
         {"script.txt:6:13: warning: extra argument 7 after the 2 of \"hide\" (it is "
          "ignored)"}},
        {"wrong parameter name in setup",
         "setup q, \"alpah\", 0.5\n",
         {"script.txt:6:10: warning: unknown parameter \"alpah\" for Quad (did you mean "
          "\"alpha\"?)"}},
        {"wrong parameter name in command",
         "command 5, q, \"ofsetX\", 1\n",
         {"script.txt:6:15: warning: unknown parameter \"ofsetX\" for Quad (did you mean "
          "\"offsetX\"?)"}},
        {"wrong parameter name in slide",
         "slide 5, q, \"rotateX\", 0, 90, 100\n",
         {"script.txt:6:13: warning: unknown parameter \"rotateX\" for Quad (did you mean "
          "\"rotateZ\"?)"}},
        {"parameter name far from any",
         "setup q, \"zoom\", 2\n",
         {"script.txt:6:10: warning: unknown parameter \"zoom\" for Quad (Quad takes additive, "
          "aspectRatioX, aspectRatioY, offsetX, offsetY, rotateZ, alpha, texture)"}},
        {"command-only parameter as a setup",
         "declare \"Clear\", \"c\"\nshow 0, c, 0\nsetup c, \"zbuffer\", 0\n",
         {"script.txt:8:10: warning: \"zbuffer\" of Clear does nothing as a setup (give it as a "
          "command)"}},
        {"number for a text parameter",
         "setup q, \"texture\", 3\n",
         {"script.txt:6:21: warning: \"texture\" of Quad takes text in double quotes (the "
          "number is ignored)"}},
        {"quoted number for a number parameter",
         "setup q, \"alpha\", \"0.5\"\n",
         {"script.txt:6:19: warning: \"alpha\" of Quad takes a number (remove the quotes)"}},
        {"number out of range",
         "command 5, q, \"alpha\", 2\n",
         {"script.txt:6:24: warning: value 2 for \"alpha\" of Quad is outside 0 to 1"}},
        {"word a text parameter does not know",
         "declare \"FxRenderTexture\", \"f\"\nshow 0, f, 2\nsetup f, \"type\", \"blur\"\n",
         {"script.txt:8:18: warning: \"type\" of FxRenderTexture does not know \"blur\" (it takes "
          "\"helper\", \"cut\", \"motionblur\")"}},
        {"unknown texture name",
         "command 5, q, \"texture\", \"b\"\n",
         {"script.txt:6:26: warning: unknown texture name \"b\" (no \"loadtexture\" line gives "
          "this name)"}},
        {"texture name one letter off",
         "loadtexture \"a.tga\", \"title\", no, no, no\nsetup q, \"texture\", \"titel\"\n",
         {"script.txt:7:21: warning: unknown texture name \"titel\" (did you mean \"title\"?)"}},
        {"declared, never shown",
         "declare \"Fader\", \"fade\"\n",
         {"script.txt:6:18: warning: scene \"fade\" is declared but never shown (add a \"show\" "
          "line)"}},
        {"shown, never declared",
         "show 0, ghost, 1\n",
         {"script.txt:6:9: error: EFFECT ghost not declared (declare it on an earlier line)"},
         1},
        {"shown before its declare",
         "show 0, late, 1\ndeclare \"Quad\", \"late\"\n",
         {"script.txt:6:9: error: EFFECT late not declared (declare it on an earlier line)",
          "script.txt:6:9: note: \"late\" is declared on line 7, after this line",
          "script.txt:7:17: warning: scene \"late\" is declared but never shown (add a \"show\" "
          "line)"},
         1},
        {"failed declare: one error, notes after",
         "declare \"Quadd\", \"x\"\nshow 0, x, 1\nsetup x, \"alpha\", 1\n",
         {"script.txt:6:9: error: No valid Scene type \"Quadd\" found [inserting scene \"x\"] "
          "(the types are Clear, FxRenderTexture, HelixScene, Quad, Fader, QuadCreditos)",
          "script.txt:7:9: note: EFFECT x not declared (its \"declare\" on line 6 failed)",
          "script.txt:8:7: note: EFFECT x not declared (its \"declare\" on line 6 failed)"},
         1},
        {"negative time",
         "hide -5, q\n",
         {"script.txt:6:6: warning: negative time -5 (the clock starts at 0: it is due before "
          "the first frame)"}},
        {"time after the duration",
         "duration 1000\nhide 2000, q\n",
         {"script.txt:7:6: warning: time 2000 is after the duration 1000"}},
        {"layer outside the table",
         "show 0, q, 300\n",
         {"script.txt:6:12: warning: layer 300 is outside 0 to 255 (the scene is never drawn)"}},
        {"overlapping slides of one parameter",
         "slide 0, q, \"alpha\", 0, 1, 1000\nslide 500, q, \"ALPHA\", 1, 0, 1000\n",
         {"script.txt:7:7: warning: slide of \"ALPHA\" overlaps the one on line 6 (both deliver "
          "values until 1000 ms)"}},
        {"missing music file",
         "music \"missing.ogg\", no\n",
         {"script.txt:6:7: warning: music file \"missing.ogg\" cannot be opened (no file of "
          "that name)"}},
        {"stream flagged as a module",
         "music \"s.wav\", yes\n",
         {"script.txt:6:16: warning: \"s.wav\" is a stream but the flag says module (yes) "
          "(write no: it plays as silence)"}},
        {"module flagged as a stream",
         "music \"m.mod\", no\n",
         {"script.txt:6:16: warning: \"m.mod\" is a module but the flag says stream (no) "
          "(write yes: it plays as silence)"}},
        {"start with a module",
         "music \"m.mod\", yes\nstart 5000\n",
         {"script.txt:7:7: warning: start 5000 with a module (a module always plays from its "
          "beginning; only the clock starts later)"}},
        {"credits without their cards",
         "declare \"QuadCreditos\", \"cr\"\nshow 0, cr, 2\n",
         {"script.txt:6:25: warning: QuadCreditos \"cr\" draws textures that are not loaded: " +
          cards + " (load them with \"loadtexture\" under these names)"}},
        {"helix without its model",
         "declare \"HelixScene\", \"h\"\nshow 0, h, 2\n",
         {"script.txt:6:23: warning: HelixScene \"h\" reads files that are missing: "
          "modelawe.bin"}},
        {"helix whose model names textures not loaded",
         "declare \"HelixScene\", \"h\"\nshow 0, h, 2\n",
         {"script.txt:6:23: warning: HelixScene \"h\" draws textures that are not loaded: "
          "helixstrand, helixrung, helixfloor (load them with \"loadtexture\" under these "
          "names)"},
         0,
         true},
        {"model cut inside a chunk: an error at the chunk's byte",
         helix,
         {"script.txt:6:23: error: modelawe.bin ends inside the chunk at byte 24 of its 30: the "
          "model stops there (the file is cut short or is not a model)"},
         1,
         false,
         smallModel(2).substr(0, 30)},
        {"model of garbage",
         helix,
         {"script.txt:6:23: error: modelawe.bin ends inside the chunk at byte 0 of its 64: the "
          "model stops there (the file is cut short or is not a model)"},
         1,
         false,
         std::string(64, '\xA5')},
        {"model without its end chunk",
         helix,
         {"script.txt:6:23: warning: modelawe.bin ends at byte 48 without its end chunk (the "
          "file may be cut short)"},
         0,
         false,
         smallModel(2, false)},
        {"model with a count larger than the file can describe",
         helix,
         {"script.txt:6:23: warning: modelawe.bin: 1 chunk placed nothing and was skipped (an "
          "element outside its array or too short, a record past the last, or a kind neither "
          "object nor material)",
          "script.txt:6:23: warning: modelawe.bin: 1 array count larger than the file can "
          "describe was ignored (those arrays stay empty)"},
         0,
         false,
         smallModel(1000000000)},
        {"script saved as UTF-16",
         utf16,
         {"script.txt: error: the file is UTF-16 (save it as plain text (ASCII or UTF-8))"},
         1,
         false,
         {},
         true},
        {"line over 256 characters",
         "windowtitle \"" + std::string(300, 'a') + "\"\n",
         {"script.txt:6:257: error: the line is longer than the 256 characters a line may have "
          "(the rest is cut off: shorten it or split it in two lines)"},
         1},
        {"missing closing quote",
         "windowtitle \"hello\n",
         {"script.txt:6:13: error: the text opened at column 13 is not closed (end it with a "
          "double quote on the same line)"},
         1},
        {"instance name in quotes",
         "show 0, \"q\", 20\n",
         {"script.txt:6:9: error: EFFECT \"q\" not declared (an instance name is written without "
          "quotes)"},
         1},
        {"decimal comma",
         "setup q, \"alpha\", 0,8\n",
         {"script.txt:6:21: warning: extra argument 8 after the 3 of \"setup\" (a comma "
          "separates arguments; write 0.8)"}},
        {"two declare lines of one name",
         "declare \"Fader\", \"q\"\nshow 0, q, 3\n",
         {"script.txt:6:18: warning: scene \"q\" is declared again (first on line 3) (the later "
          "one wins)"}},
        {"hide before the first show",
         "declare \"Fader\", \"f\"\nhide 5, f\nshow 10, f, 2\n",
         {"script.txt:7:6: warning: hide of \"f\" at 5 comes before its first show at 10 (it "
          "does nothing then)"}},
        {"hide of a scene never shown",
         "declare \"Fader\", \"f\"\nhide 5, f\n",
         {"script.txt:6:18: warning: scene \"f\" is declared but never shown (add a \"show\" "
          "line)",
          "script.txt:7:9: warning: hide of \"f\", which is never shown (the line does "
          "nothing)"}},
        {"render-to-texture helper above its motion-blur scene",
         "declare \"FxRenderTexture\", \"capture\"\ndeclare \"FxRenderTexture\", \"trail\"\n"
         "setup capture, \"type\", \"helper\"\nsetup trail, \"type\", \"motionblur\"\n"
         "show 0, capture, 30\nshow 0, trail, 20\n",
         {"script.txt:10:18: warning: render-to-texture helper \"capture\" is on layer 30, above "
          "its motionblur scene \"trail\" on layer 20 (put the helper on a lower layer: "
          "\"trail\" shows only what is drawn after the helper)"}},
        {"duration longer than the music",
         "music \"m.mod\", yes\nduration 600000\n",
         {"script.txt:7:10: warning: duration 600000 is longer than the music, which ends at "
          "480 (the rest plays in silence)"}},
        {"module cut in its pattern data (MOD)",
         "music \"cut1.mod\", yes\n",
         {"script.txt:6:7: warning: music file \"cut1.mod\": the module is truncated: its header "
          "declares 2172 bytes, the file has 1600 (it plays partly)"}},
        {"module cut in its sample data (MOD)",
         "music \"cut2.mod\", yes\n",
         {"script.txt:6:7: warning: music file \"cut2.mod\": the module is truncated: its header "
          "declares 2172 bytes, the file has 2140 (it plays partly)"}},
        {"module cut in its pattern data (XM)",
         "music \"cut1.xm\", yes\n",
         {"script.txt:6:7: warning: music file \"cut1.xm\": the module is truncated: its header "
          "declares at least 410 bytes, the file has 360 (it plays partly)"}},
        {"module cut in its sample data (XM)",
         "music \"cut2.xm\", yes\n",
         {"script.txt:6:7: warning: music file \"cut2.xm\": the module is truncated: its header "
          "declares 748 bytes, the file has 720 (it plays partly)"}},
        {"module cut in its pattern data (S3M)",
         "music \"cut1.s3m\", yes\n",
         {"script.txt:6:7: warning: music file \"cut1.s3m\": the module is truncated: its header "
          "declares 325 bytes, the file has 300 (it plays partly)"}},
        {"module cut in its sample data (S3M)",
         "music \"cut2.s3m\", yes\n",
         {"script.txt:6:7: warning: music file \"cut2.s3m\": the module is truncated: its header "
          "declares at least 258 bytes, the file has 220 (it plays partly)"}},
        {"module cut in its pattern data (IT)",
         "music \"cut1.it\", yes\n",
         {"script.txt:6:7: warning: music file \"cut1.it\": the module is truncated: its header "
          "declares 422 bytes, the file has 400 (it plays partly)"}},
        {"module cut in its sample data (IT)",
         "music \"cut2.it\", yes\n",
         {"script.txt:6:7: warning: music file \"cut2.it\": the module is truncated: its header "
          "declares at least 354 bytes, the file has 320 (it plays partly)"}},
        {"complete XM", "music \"whole.xm\", yes\n", {}},
        {"complete S3M", "music \"whole.s3m\", yes\n", {}},
        {"complete IT", "music \"whole.it\", yes\n", {}},
        {"complete MOD", "music \"whole.mod\", yes\n", {}},
        {"start after the duration",
         "duration 1000\nstart 2000\n",
         {"script.txt:7:7: warning: start 2000 is after the duration 1000 (the presentation "
          "ends before it starts)"}},
        {"credits card under a near name",
         "declare \"QuadCreditos\", \"cr\"\nshow 0, cr, 2\n"
         "loadtexture \"a.tga\", \"amiga1\", no, no, no\n",
         {"script.txt:6:25: warning: QuadCreditos \"cr\" draws textures that are not loaded: " +
              cards + " (load them with \"loadtexture\" under these names)",
          "script.txt:8:22: warning: texture name \"amiga1\" is none of the credits' card names "
          "(did you mean \"amiga01\"?)"}},
        {"window title beyond ASCII",
         "windowtitle \"Caf\xC3\xA9\"\n",
         {"script.txt:6:13: warning: the window title is not ASCII (it is shown as ASCII: the "
          "other characters come out wrong)"}},
        {"window size 0 x 0",
         "windowsize 0, 0\n",
         {"script.txt:6:12: warning: window size 0 x 0 is below 1 x 1 (no window can be "
          "opened)"}},
        {"texture edge over 8192",
         "loadtexture \"wide.tga\", \"w\", no, no, no\n",
         {"script.txt:6:13: warning: texture \"w\" is 9000 x 1 pixels (an edge over 8192 does "
          "not load on many GL drivers)",
          "script.txt:6:13: note: texture \"w\" is 9000 x 1: its sides are not powers of two "
          "(some OpenGL 1.1 drivers refuse it)"}},
        {"picture whose rows were cut short",
         "loadtexture \"cut.png\", \"c\", no, no, no\n",
         {"script.txt:6:13: warning: the data of \"cut.png\" ends before its last row (the rest "
          "of the picture stays black)"}},
        {"missing argument",
         "windowsize 64 , 48\n",
         {"script.txt:6:15: error: Parameter not found (1) (\"windowsize\" needs its height "
          "(int) here)"},
         1},
        {"unquoted string",
         "windowtitle hello\n",
         {"script.txt:6:13: error: Expected STRING parameter 0 (hello) (write it in double "
          "quotes)"},
         1},
        {"image file missing",
         "loadtexture \"nope.png\", \"n\", no, no, no\n",
         {"script.txt:6:13: error: File not found (nope.png)"},
         1},
        {"not an image",
         "loadtexture \"script.txt\", \"n\", no, no, no\n",
         {"script.txt:6:13: error: Texture format unknown (script.txt) (JPEG (JFIF), TGA "
          "(types 2 and 10) or PNG)"},
         1},
        {"16-bit TGA: one error naming the kind",
         "loadtexture \"deep.tga\", \"d\", no, no, no\n",
         {"script.txt:6:13: error: \"deep.tga\" is a 16-bit TGA, which does not load (" + kinds +
          ")"},
         1},
        {"CMYK JPEG: one error naming the kind",
         "loadtexture \"cmyk.jpg\", \"k\", no, no, no\n",
         {"script.txt:6:13: error: \"cmyk.jpg\" is a CMYK JPEG, which does not load (" + kinds +
          ")"},
         1},
        {"picture over the 256 MiB a picture may take",
         "loadtexture \"huge.png\", \"h\", no, no, no\n",
         {"script.txt:6:13: error: picture \"huge.png\" is 16384 x 16384: its pixels need 768 "
          "MiB, more than the 256 MiB a picture may take (make it smaller)"},
         1},
        {"sides that are not powers of two",
         "loadtexture \"odd.tga\", \"o\", no, no, no\n",
         {"script.txt:6:13: note: texture \"o\" is 3 x 2: its sides are not powers of two (some "
          "OpenGL 1.1 drivers refuse it)"}},
    };

    // 9000 is over the 8192 limit and no power of two either, so this one file accounts for both
    // the warning and the note of its case.
    folder.write("wide.tga", tga(9000, 1));
    // The sample's own model comes from the build directory. Without the assertion an absent file
    // would turn into an empty modelawe.bin and a confusing failure in the helix case.
    const std::string model = readFile(DP_BINARY_DIR "/sample/modelawe.bin");
    ASSERT_FALSE(model.empty());
    const std::string png = readFile(DP_BINARY_DIR "/sample/textures/title.png");
    ASSERT_GT(png.size(), 200u) << "the sample's title picture is built with the tests";
    // With more than 200 bytes, half the file still holds the 33 bytes of signature and header
    // chunk, so the size is readable and only the picture data breaks off.
    folder.write("cut.png", png.substr(0, png.size() / 2));
    std::string deep = tga(1, 1);
    // Byte 16 is the depth in the TGA header. The pixel data stays at three bytes, as the case is
    // about the kind that the header declares.
    deep[16] = 16;
    folder.write("deep.tga", deep);
    // Height 2 is a power of two and width 3 is not; one such side is enough for the note.
    folder.write("odd.tga", tga(3, 2));
    // Each format's small module whole, and cut once in its pattern and once in its sample data.
    const struct {
        const char* ext;
        test::Bytes bytes;
        // Lengths to keep, not offsets from the end. For mod and xm the pattern cut is the shorter
        // one, for s3m and it the sample cut is, because in those files the samples lie before the
        // patterns. The expected messages quote these lengths, so a change here or in the builders
        // must be carried into the table.
        std::size_t inPattern, inSample;
    } modules[] = {{"mod", test::makeModule(), 1600, 2140},
                   {"xm", test::makeXm(), 360, 720},
                   {"s3m", test::makeS3m(), 300, 220},
                   {"it", test::makeIt(), 400, 320}};
    for (const auto& m : modules) {
        const std::string whole = asText(m.bytes);
        folder.write(std::string("whole.") + m.ext, whole);
        folder.write(std::string("cut1.") + m.ext, whole.substr(0, m.inPattern));
        folder.write(std::string("cut2.") + m.ext, whole.substr(0, m.inSample));
    }
    // Four channels make the frame a CMYK one; the file ends right after the frame header and
    // holds no picture data.
    folder.write("cmyk.jpg", jfifFrame(4));
    // 16384 x 16384 x 3 bytes is 768 MiB, the figure in the expected message, and the file itself
    // is only a few dozen bytes.
    folder.write("huge.png", pngHeaderOnly(16384, 16384));

    for (const BrokenScript& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each row starts from a registry without instances, as nearly every script declares "q"
        // again through the base lines.
        fresh();
        folder.write("script.txt", c.wholeFile ? c.lines : std::string(kBase) + c.lines);
        // The model is the one file whose absence matters to a case, so the one left by an earlier
        // row has to go. Removing a file that does not exist is not an error.
        std::filesystem::remove(folder.path / "modelawe.bin");
        if (c.withModel) folder.write("modelawe.bin", model);
        if (!c.model.empty()) folder.write("modelawe.bin", c.model);
        const CheckResult r = check();
        EXPECT_EQ(r.lines, c.expected);
        EXPECT_EQ(r.status, c.status);
        // Rows that already fail are left out, since strict could not change their status.
        if (c.status == 0) {
            CheckOptions strict;
            strict.strict = true;
            // The same script is checked again, so the registry must be back in the state the
            // first run started from.
            fresh();
            // The expectation for strict follows from the row itself: any warning in it turns the
            // status into 1, while a row with only a note, such as the 3 x 2 texture, or with no
            // lines stays at 0.
            const bool warns =
                std::any_of(c.expected.begin(), c.expected.end(), [](const std::string& line) {
                    return line.find(": warning: ") != std::string::npos;
                });
            EXPECT_EQ(check(strict).status, warns ? 1 : 0) << "--strict fails on a warning only";
        }
    }
}

// The checker decodes, reports and drops: forty lines of one 4096 x 4096 picture (64 MiB
// decoded) take one picture's memory, not the 1 GiB budget's worth, and the lines past the
// budget are refused as a live run refuses them.
TEST_F(ScriptCheck, ManyLinesOfOneLargePictureTakeOnePicturesMemory) {
    DP_REQUIRE_ADDRESS_SPACE_LIMIT();
    constexpr std::size_t kMiB = std::size_t(1) << 20;
    folder.write("big.png", test::flatPng(4096));
    folder.write("script.txt", test::loadLines("big.png", 40));
    // The limit of 104 MiB has room for one decoded picture of 64 MiB and 40 MiB for everything
    // else; a second picture kept in memory would need 128 MiB for pixels alone. The body reports
    // through its return value instead of through test assertions.
    const int status = test::runWithAddressSpaceLimit(64 * kMiB + 40 * kMiB, 16 * kMiB, [&] {
        const CheckResult r = check();
        // 16 pictures of 64 MiB fill the 1024 MiB budget exactly, so of the 40 lines the last 24
        // must be refused, each with its own error.
        if (r.status != 1 || r.lines.size() != 24) return false;
        for (std::size_t i = 0; i < r.lines.size(); ++i)
            if (r.lines[i] != "script.txt:" + std::to_string(17 + i) + ":13: error: texture \"t" +
                                  std::to_string(16 + i) +
                                  "\" (big.png, 4096 x 4096) would take the textures past 1024 "
                                  "MiB of pixels (load fewer or smaller pictures)")
                return false;
        // Refused pictures do not count as textures: the summary has the 16 that fit.
        return r.summary.find("24 errors, 0 warnings; 16 textures") != std::string::npos;
    });
    EXPECT_EQ(status, 0) << "1: wrong result, 2: no memory left after the check";
}

TEST_F(ScriptCheck, CleanScriptGivesOnlyTheSummary) {
    folder.write("script.txt", std::string(kBase) + "music \"m.mod\", yes\n");
    // Under strict a warning would change the status as well, so both the status and the empty
    // list vouch for the base script that the table cases build on.
    CheckOptions strict;
    strict.strict = true;
    const CheckResult r = check(strict);
    EXPECT_EQ(r.status, 0);
    // The message part is evaluated only when the check fails, and then there is a first line to
    // show.
    EXPECT_TRUE(r.lines.empty()) << r.lines.front();
    // The module's length is rounded for display: it ends at 480 ms, as the duration case of the
    // table states, and appears as 0.5 s.
    EXPECT_EQ(r.summary, "script.txt: 0 errors, 0 warnings; 1 texture, 1 scene, 2 events, "
                         "music m.mod (module, 0.5 s)");
}

TEST_F(ScriptCheck, FullSceneTableNamesTheCause) {
    std::string script = kBase;
    // Starts at 1 because the base script already declares "q": with 254 more the table holds its
    // 255 instances. Each is also shown, or it would add a warning of its own.
    for (int i = 1; i < SceneRegistry::kMaxInstances; ++i)
        script += "declare \"Quad\", \"q" + std::to_string(i) + "\"\nshow 0, q" +
                  std::to_string(i) + ", 1\n";
    script += "declare \"Quad\", \"one too many\"\n";
    folder.write("script.txt", script);
    const CheckResult r = check();
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.lines.size(), 1u) << r.lines[1];
    EXPECT_EQ(r.lines[0], "script.txt:514:9: error: No valid Scene type \"Quad\" found [inserting "
                          "scene \"one too many\"] (the scene table is full: at most 255 "
                          "instances)");
}

TEST_F(ScriptCheck, OverlayFilesAreNamed) {
    folder.write("script.txt", kBase);
    std::filesystem::create_directories(folder.path / "debug");
    // One overlay file is present, with filler as content, so the warning must name only the other
    // three.
    folder.write("debug/debfont.bin", std::string(16, '\0'));
    const SceneDescription* always[] = {&debugOverlayDescription()};
    CheckOptions options;
    // Stands for scenes that are there without a declare line. As no script line is responsible,
    // the expected warning has neither line nor column.
    options.alwaysPresent = always;
    const CheckResult r = check(options);
    // The adjacent literals join into a single string, so the vector has one element and the three
    // files must be reported in one line.
    EXPECT_EQ(r.lines, std::vector<std::string>{
                           "script.txt: warning: DebugOverlay reads files that are missing: "
                           "debug/dbTopHdr.png, debug/btnShowAll.png, debug/btnShowAllPress.png "
                           "(demoplayer --new NEWDIR writes them; copy its debug/ folder here)"});
    EXPECT_EQ(r.status, 0);
}

TEST_F(ScriptCheck, ABoxIsNeverShown) {
    // Two faults of the kind that give errors: a blank before the comma, and a word that is no
    // valid answer for fullscreen.
    folder.write("script.txt", "windowsize 8 , 8\nfullscreen maybe\n");
    // Created before the check so that it covers the whole run; the errors must arrive in the
    // printed lines and leave this recorder empty.
    test::MessageRecorder neverShown;
    const CheckResult r = check();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.summary, "script.txt: 2 errors, 0 warnings; 0 textures, 0 scenes, 0 events, "
                         "no music");
    EXPECT_TRUE(neverShown.messages.empty()) << "the check must not show message boxes";
}

// Why script.txt cannot be opened: no archive and no file, the wrong password, no password,
// no such member. The password itself is never printed.
TEST_F(ScriptCheck, UnreadableScriptSaysWhy) {
    // A command word without arguments: once the archive opens, it gives a warning of its own,
    // which proves at the end that the content was really read.
    const std::vector<std::uint8_t> script = {'s', 'h', 'o', 'w', '\n'};
    const RarWriteResult encrypted = rarWriteArchive({{"script.txt", script}}, "right-one");
    const RarWriteResult otherMember = rarWriteArchive({{"readme.txt", script}}, nullptr);
    // Both archives must exist before the cases run, because the rows hold pointers to their
    // bytes.
    ASSERT_TRUE(encrypted.ok && otherMember.ok);
    const std::string archive = (folder.path / "data.pak").string();
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* bytes; // null: no archive
        // Null means that no password is given, which is a different cause from a wrong one and
        // has its own message.
        const char* password;
        const char* expected;
    };
    const Case cases[] = {
        {"no archive, no file", nullptr, nullptr,
         "script.txt: error: cannot be opened (no archive, and no loose file of that name)"},
        {"wrong password", &encrypted.bytes, "wrong-one",
         "script.txt: error: cannot be opened (the archive password is wrong, or the archive is "
         "damaged)"},
        {"no password", &encrypted.bytes, nullptr,
         "script.txt: error: cannot be opened (the archive is encrypted and no password was "
         "given: set DEMOPLAYER_PASSWORD or use --password-file)"},
        {"no such member", &otherMember.bytes, nullptr,
         "script.txt: error: cannot be opened (the archive has no member of that name)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the rows independent of their order: one without bytes must not find the archive
        // of the row before.
        std::filesystem::remove(archive);
        if (c.bytes) folder.write("data.pak", std::string(c.bytes->begin(), c.bytes->end()));
        // New objects for each row, so nothing from an earlier archive or password is carried
        // over. The overload of checkScript used here takes three of them in place of a folder,
        // and all three open the same archive.
        FileSystem files[3];
        for (FileSystem& f : files)
            f.open(FileSystem::kArchive, archive.c_str(), c.password);
        // This path skips the folder wrapper, as the password is given to the file systems and not
        // to the checker.
        const CheckResult r = printed([&](MessageLayer& reporter) {
            return checkScript(*registry, files[0], files[1], files[2], {}, reporter);
        });
        EXPECT_EQ(r.status, 1);
        // The exact match also shows that the password does not appear among the findings: an
        // extra line or an extra word would fail it.
        EXPECT_EQ(r.lines, std::vector<std::string>{c.expected});
    }
    folder.write("data.pak", std::string(encrypted.bytes.begin(), encrypted.bytes.end()));
    FileSystem files[3];
    for (FileSystem& f : files)
        f.open(FileSystem::kArchive, archive.c_str(), "right-one");
    const CheckResult r = printed([&](MessageLayer& reporter) {
        return checkScript(*registry, files[0], files[1], files[2], {}, reporter);
    });
    EXPECT_EQ(r.lines, std::vector<std::string>{"script.txt:1:1: warning: \"show\" without its "
                                                "arguments (the line does nothing)"});
    EXPECT_EQ(r.status, 0) << "the right password opens it";
}

// The built sample (script and the assets our tools make) checks clean with --strict.
TEST(ScriptCheckSample, SampleScriptIsClean) {
    SceneRegistry registry;
    registerBuiltinScenes(registry);
    const SceneDescription* always[] = {&debugOverlayDescription()};
    CheckOptions strict;
    strict.strict = true;
    // With the overlay included, the files it reads must be present in the sample folder too, or
    // the strict check returns 1.
    strict.alwaysPresent = always;
    const CheckResult r = printed([&](MessageLayer& reporter) {
        return checkScript(registry, DP_BINARY_DIR "/sample", strict, reporter);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.lines.empty()) << r.lines.front();
    // The counts describe the sample as a whole, so adding or removing a texture, scene or event
    // there requires an update here even if the script stays clean.
    EXPECT_EQ(r.summary, "script.txt: 0 errors, 0 warnings; 30 textures, 12 scenes, 132 events, "
                         "music music/sample.mod (module, 76.8 s)");
}

} // namespace
} // namespace dp
