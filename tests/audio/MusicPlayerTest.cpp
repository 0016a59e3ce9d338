#include "audio/MusicPlayer.h"

#include "audio/MusicTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace dp {
namespace {

using test::Bytes;

// A player on a null output that has been opened, as after start-up.
struct Rig {
    NullAudioOutput output;
    MessageLayer messages;
    MusicPlayer player{output};
    Rig() {
        player.setMessages(&messages);
        player.initOutput();
    }
    std::uint32_t load(const Bytes& bytes, std::int32_t type) {
        return player.load(bytes.data(), type, std::int32_t(bytes.size()));
    }
    std::vector<std::int16_t> render(std::int32_t frames) { return output.render(frames); }
};

bool silent(const std::vector<std::int16_t>& samples, std::size_t fromFrame, std::size_t toFrame) {
    return std::all_of(samples.begin() + std::ptrdiff_t(2 * fromFrame),
                       samples.begin() + std::ptrdiff_t(2 * toFrame),
                       [](std::int16_t s) { return s == 0; });
}

// The index of the first frame that breaks the run first, first + 1, ...; frames if none does.
std::int32_t consecutiveFrom(const std::vector<std::int16_t>& samples, std::uint32_t first) {
    const std::int32_t frames = std::int32_t(samples.size() / 2);
    for (std::int32_t i = 0; i < frames; ++i)
        if (test::rampIndex(&samples[2 * std::size_t(i)]) != first + std::uint32_t(i)) return i;
    return frames;
}

// Music under the other kind's flag plays as silence, and says so in one line on stderr (the
// same in a capture and a live run: both load through here); music of neither kind says
// nothing here, the checker names it.
TEST(MusicPlayer, MusicUnderTheWrongFlagSaysItPlaysAsSilence) {
    const Bytes wav = test::makeWav(22050, 1, 16, 2205, [](std::uint64_t, int) { return 0; });
    const Bytes module = test::makeModule();
    struct Case {
        const char* name;
        const Bytes& bytes;
        std::int32_t type;
        const char* line;
    };
    const Case cases[] = {
        {"stream flagged as a module", wav, MusicPlayer::kModule,
         "demoplayer: the music is a stream, but the script's music line says module (yes): it "
         "plays as silence (write no)\n"},
        {"module flagged as a stream", module, MusicPlayer::kStream,
         "demoplayer: the music is a module, but the script's music line says stream (no): it "
         "plays as silence (write yes)\n"},
        {"module as a module", module, MusicPlayer::kModule, ""},
    };
    const Bytes junk(64, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        testing::internal::CaptureStderr();
        const std::uint32_t handle = rig.load(c.bytes, c.type);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(handle == 0, *c.line != '\0');
    }
    Rig rig;
    testing::internal::CaptureStderr();
    EXPECT_EQ(rig.load(junk, MusicPlayer::kModule), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A module cut short plays partly and says so in one line under its name; the whole one is
// silent on stderr.
TEST(MusicPlayer, ATruncatedModuleSaysSoInOneLine) {
    const Bytes whole = test::makeS3m();
    const Bytes cut(whole.begin(), whole.begin() + 300);
    Rig rig;
    testing::internal::CaptureStderr();
    EXPECT_NE(
        rig.player.load(cut.data(), MusicPlayer::kModule, std::int32_t(cut.size()), "tune.s3m"),
        0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "demoplayer: tune.s3m: the module is truncated: its header declares 325 bytes, the "
              "file has 300 (it plays partly)\n");
    testing::internal::CaptureStderr();
    EXPECT_NE(rig.load(whole, MusicPlayer::kModule), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MusicPlayer, ReportsTheStreamAsItWillBePlayed) {
    struct Case {
        std::uint32_t rate;
        int channels;
        int bits;
        std::uint64_t frames;
        std::uint32_t flags;
        std::uint32_t lengthBytes;
        std::uint32_t durationSeconds;
    };
    const Case cases[] = {
        {44100, 2, 16, 13230000, 0x0, 52920000, 300}, // 300 s of CD audio
        {22050, 1, 8, 22050 * 3 + 100, 0x3, 22050 * 3 + 100, 3},
        {48000, 1, 16, 48000 / 2, 0x2, 48000, 0}, // shorter than a second
        {8000, 2, 8, 8000 * 7, 0x1, 8000 * 7 * 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " +
                     std::to_string(c.bits) + " bit");
        Rig rig;
        const Bytes wav = test::makeWav(c.rate, c.channels, c.bits, c.frames,
                                        [](std::uint64_t, int) { return 0; });
        EXPECT_NE(rig.load(wav, MusicPlayer::kStream), 0u);
        EXPECT_EQ(rig.player.frequency(), c.rate);
        EXPECT_EQ(rig.player.flags(), c.flags);
        EXPECT_EQ(rig.player.lengthBytes(), c.lengthBytes);
        EXPECT_EQ(rig.player.durationSeconds(), c.durationSeconds);
        EXPECT_EQ(rig.player.musicHandle(), 0u);
    }
}

// The frame at ms * frequency / 1000, rounded down; never between the bytes of a frame, and
// not through the whole-second duration (which put a 300.5 s stream 2205 frames late at 30 s).
TEST(MusicPlayer, PositionsAStreamAtTheExactFrame) {
    struct Case {
        std::uint64_t streamFrames;
        std::uint32_t ms;
        std::uint32_t frame;
    };
    const Case cases[] = {
        {44100 * 31, 30000, 1323000}, {44100 * 31, 0, 0},         {44100 * 31, 1, 44},
        {44100 * 31, 999, 44055},     {13230000, 30000, 1323000}, // the 300 s figure
        {13252050, 30000, 1323000},                               // 300.5 s
    };
    Bytes wav;
    std::uint64_t wavFrames = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.streamFrames) + " frames at " + std::to_string(c.ms) + " ms");
        if (wavFrames != c.streamFrames) {
            wav = test::makeRampWav(c.streamFrames);
            wavFrames = c.streamFrames;
        }
        Rig rig;
        ASSERT_NE(rig.load(wav, MusicPlayer::kStream), 0u);
        rig.player.play();
        rig.player.setPosition(c.ms);
        const auto out = rig.render(4096);
        EXPECT_EQ(test::rampIndex(&out[0]), c.frame);
        EXPECT_EQ(consecutiveFrom(out, c.frame), 4096);
    }
}

TEST(MusicPlayer, StreamEndsInSilenceAndPositionPastTheEndIsSilent) {
    Rig rig;
    const Bytes wav = test::makeRampWav(1000);
    ASSERT_NE(rig.load(wav, MusicPlayer::kStream), 0u);
    rig.player.play();
    const auto whole = rig.render(1500);
    EXPECT_EQ(consecutiveFrom(whole, 0), 1000);
    EXPECT_TRUE(silent(whole, 1000, 1500));

    rig.player.setPosition(60000);
    EXPECT_TRUE(silent(rig.render(500), 0, 500));
}

TEST(MusicPlayer, PlayRestartsAStreamAndStopSilencesTheOutput) {
    Rig rig;
    const Bytes wav = test::makeRampWav(44100);
    ASSERT_NE(rig.load(wav, MusicPlayer::kStream), 0u);
    EXPECT_TRUE(silent(rig.render(256), 0, 256)) << "loaded but not played";
    rig.player.play();
    rig.render(700);
    rig.player.play();
    EXPECT_EQ(consecutiveFrom(rig.render(300), 0), 300);

    rig.player.stop();
    EXPECT_TRUE(silent(rig.render(300), 0, 300));
    EXPECT_EQ(rig.output.calls, (std::vector<std::string>{"open 44100", "start", "stop"}));
}

// 8-bit mono at half the output rate: both sides carry the sample, scaled to 16 bits, and the
// frames between two samples are their midpoint (rounded down).
TEST(MusicPlayer, PlaysMonoOnBothSidesAndResamplesOtherRates) {
    const auto value = [](std::uint64_t frame, int) { return int(frame % 200) - 100; };
    const Bytes wav = test::makeWav(22050, 1, 8, 22050 * 2, value);
    Rig rig;
    ASSERT_NE(rig.load(wav, MusicPlayer::kStream), 0u);
    rig.player.play();
    rig.player.setPosition(1000);
    const auto out = rig.render(1000);
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t source = 22050 + std::uint64_t(i / 2);
        const int a = value(source, 0) * 256;
        const int b = value(source + 1, 0) * 256;
        const int expected = i % 2 == 0 ? a : a + ((b - a) >> 1);
        ASSERT_EQ(out[2 * i], expected) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], expected) << "frame " << i;
    }
}

TEST(MusicPlayer, ModuleIgnoresThePositionPlaysOnceAndEndsWithoutATail) {
    const Bytes mod = test::makeModule();
    const std::int32_t end = std::int32_t(test::kModuleSeconds * 44100);

    Rig positioned;
    ASSERT_NE(positioned.load(mod, MusicPlayer::kModule), 0u);
    EXPECT_EQ(positioned.player.streamHandle(), 0u);
    positioned.player.play();
    positioned.player.setPosition(30000);
    const auto a = positioned.render(44100);

    Rig fromStart;
    ASSERT_NE(fromStart.load(mod, MusicPlayer::kModule), 0u);
    fromStart.player.play();
    const auto b = fromStart.render(44100);

    EXPECT_EQ(a, b) << "undithered renders of the same module are identical";
    EXPECT_FALSE(silent(a, 0, 2000));
    EXPECT_FALSE(silent(a, std::size_t(end) - 2000, std::size_t(end) - 100));
    EXPECT_TRUE(silent(a, std::size_t(end) + 100, 44100));
}

// A module the library gives an infinite length (found by fuzz_music, kept with its findings):
// its length is unknown (0) rather than a conversion of infinity to a count, and it plays.
TEST(MusicPlayer, AModuleWithoutEndHasAnUnknownLengthAndPlays) {
    std::ifstream in(DP_SOURCE_DIR "/fuzz/regressions/fuzz_music/module-of-endless-length",
                     std::ios::binary);
    Bytes bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(bytes.empty());
    bytes.erase(bytes.begin()); // the fuzz target's byte that picks a module
    const std::unique_ptr<MusicDecoder> decoder = openModuleDecoder(bytes, 44100);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->format().frames, 0u);
    std::vector<std::int16_t> out(2 * 1024);
    EXPECT_EQ(decoder->render(out.data(), 1024), 1024);
}

// An uninterrupted render of `bytes` from its beginning, read `readFrames` at a time.
std::vector<std::int16_t> renderWhole(const Bytes& bytes, std::int32_t readFrames,
                                      std::int32_t frames) {
    Rig rig;
    EXPECT_NE(rig.load(bytes, MusicPlayer::kModule), 0u);
    rig.player.play();
    std::vector<std::int16_t> out;
    out.reserve(std::size_t(frames) * 2);
    for (std::int32_t done = 0; done < frames; done += readFrames) {
        const auto part = rig.render(std::min(readFrames, frames - done));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Whoever pulls a module and in whatever sizes (a live device's 1024 frames, a capture's 735 a
// frame, odd sizes), it plays the same samples: the library is always read in the same chunks.
TEST(MusicPlayer, ModuleSoundsTheSameWhateverSizesThePullsHave) {
    const Bytes mod = test::sampleModule();
    if (mod.empty()) GTEST_SKIP() << "the sample is not built";
    const std::int32_t frames = 44100 * 12;
    const auto reference = renderWhole(mod, 1024, frames);
    for (const std::int32_t size : {735, 4096, 1, 1023, 44100}) {
        SCOPED_TRACE("reads of " + std::to_string(size));
        EXPECT_EQ(renderWhole(mod, size, frames), reference);
    }
}

// A jump lands a module sample-exactly where an uninterrupted play from its beginning is, also
// where libopenmpt's seek plays unrelated audio (40 s and 72 s of the sample); the player's
// state (playing, paused) is kept, and a jump back works as well as one forward; a jump into
// the last second plays the song's end (a jump past it is silent without rendering the way
// there, so the end must not be guessed early). The same with
// the whole module rendered once in the background (edit mode), where a jump copies from that.
TEST(MusicPlayer, ModuleJumpPlaysWhatAnUninterruptedRenderPlays) {
    const Bytes mod = test::sampleModule();
    if (mod.empty()) GTEST_SKIP() << "the sample is not built";
    const std::int32_t window = 44100;
    const std::int32_t total = 44100 * 78;
    const auto whole = renderWhole(mod, 1024, total);
    ASSERT_FALSE(silent(whole, std::size_t(44100 * 76.7), std::size_t(44100 * 76.79)));
    for (const bool rendered : {false, true}) {
        SCOPED_TRACE(rendered ? "from the rendered copy" : "rendered forward");
        Rig rig;
        rig.player.setKeepModuleRendered(rendered);
        ASSERT_NE(rig.load(mod, MusicPlayer::kModule), 0u);
        rig.player.waitForModuleRender();
        EXPECT_EQ(rig.player.moduleRendered(), rendered);
        rig.player.play();
        rig.render(3000);
        for (const std::uint32_t ms :
             {12500u, 40000u, 45000u, 72000u, 76000u, 76790u, 0u, 30001u, 1u}) {
            SCOPED_TRACE(std::to_string(ms) + " ms");
            const std::size_t frame = std::size_t(ms) * 44100 / 1000;
            ASSERT_LE(frame + window, std::size_t(total));
            rig.player.jumpTo(ms);
            const auto out = rig.render(window);
            const std::vector<std::int16_t> expected(whole.begin() + std::ptrdiff_t(2 * frame),
                                                     whole.begin() +
                                                         std::ptrdiff_t(2 * (frame + window)));
            EXPECT_EQ(out, expected);
        }
        // Past its end a jump plays silence, as the module would.
        rig.player.jumpTo(90000);
        EXPECT_TRUE(silent(rig.render(1000), 0, 1000));
    }
}

// A reload lets go of the music bytes and loads the file again: the same piece keeps the whole
// render (no second render, jumps copy at once, also when the first buffer is gone), while
// another piece drops it and renders its own. A tiny piece may be rendered whole before the
// first look, so right after its load only what a jump plays is checked: its own samples, never
// the kept ones of the piece before.
TEST(MusicPlayer, ReloadOfTheSamePieceKeepsTheWholeRender) {
    const Bytes mod = test::sampleModule();
    if (mod.empty()) GTEST_SKIP() << "the sample is not built";
    const std::int32_t window = 4410;
    const std::size_t frame = std::size_t(30000) * 44100 / 1000;
    const auto whole = renderWhole(mod, 1024, std::int32_t(frame) + window);
    const std::vector<std::int16_t> expected(whole.begin() + std::ptrdiff_t(2 * frame),
                                             whole.end());
    Rig rig;
    rig.player.setKeepModuleRendered(true);
    auto first = std::make_unique<Bytes>(mod);
    ASSERT_NE(rig.load(*first, MusicPlayer::kModule), 0u);
    rig.player.waitForModuleRender();
    ASSERT_TRUE(rig.player.moduleRendered());

    rig.player.load(nullptr, MusicPlayer::kModule, 0);
    std::fill(first->begin(), first->end(), std::uint8_t(0));
    first.reset();
    const Bytes again = mod;
    ASSERT_NE(rig.load(again, MusicPlayer::kModule), 0u);
    EXPECT_TRUE(rig.player.moduleRendered()) << "kept, not rendered again";
    rig.player.jumpTo(30000, true);
    EXPECT_EQ(rig.render(window), expected);

    const Bytes other = test::makeModule();
    const auto otherWhole = renderWhole(other, 1024, 4410);
    ASSERT_NE(rig.load(other, MusicPlayer::kModule), 0u);
    rig.player.jumpTo(0, true);
    EXPECT_EQ(rig.render(4410), otherWhole) << "another piece drops the kept render";
    rig.player.waitForModuleRender();
    EXPECT_TRUE(rig.player.moduleRendered()) << "another piece renders its own";
    rig.player.jumpTo(0, true);
    EXPECT_EQ(rig.render(4410), otherWhole);
}

TEST(MusicPlayer, JumpsBeforePlayWaitAndPauseHoldsThePlace) {
    const Bytes wav = test::makeRampWav(44100 * 3);
    Rig rig;
    ASSERT_NE(rig.load(wav, MusicPlayer::kStream), 0u);
    rig.player.jumpTo(1000);
    EXPECT_TRUE(silent(rig.render(100), 0, 100)) << "not playing yet";
    rig.player.jumpTo(1000, true);
    EXPECT_EQ(consecutiveFrom(rig.render(100), 44100), 100);

    rig.player.setPaused(true);
    EXPECT_TRUE(rig.player.paused());
    EXPECT_TRUE(silent(rig.render(500), 0, 500));
    rig.player.jumpTo(2000);
    EXPECT_TRUE(silent(rig.render(10), 0, 10)) << "a jump keeps the pause";
    rig.player.setPaused(false);
    EXPECT_EQ(consecutiveFrom(rig.render(100), 88200), 100);
}

// What PgUp and PgDn step through: the sample has ten patterns of 7680 ms; a stream has none.
TEST(MusicPlayer, KnowsWhereEachPatternOfAModuleBegins) {
    const Bytes mod = test::sampleModule();
    if (mod.empty()) GTEST_SKIP() << "the sample is not built";
    Rig rig;
    ASSERT_NE(rig.load(mod, MusicPlayer::kModule), 0u);
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < 10; ++i)
        expected.push_back(i * 7680);
    EXPECT_EQ(rig.player.patternStartsMs(), expected);

    ASSERT_NE(rig.load(test::makeRampWav(4410), MusicPlayer::kStream), 0u);
    EXPECT_TRUE(rig.player.patternStartsMs().empty());
    EXPECT_TRUE(modulePatternStartsMs(Bytes{1, 2, 3}).empty());
}

// Each case: what is prefetched, what is then loaded. The piece loaded plays exactly as a plain
// load of it would, and every decoder made ahead is either used or freed.
TEST(MusicPlayer, APrefetchedDecoderServesOnlyTheSameBytesAndType) {
    const Bytes mod = test::makeModule();
    const Bytes wav = test::makeRampWav(44100);
    const Bytes junk(200, 0x55);
    struct Case {
        const char* what;
        const Bytes* prefetched;
        std::int32_t prefetchType;
        const Bytes* loaded;
        std::int32_t loadType;
    };
    const Case cases[] = {
        {"the same module", &mod, MusicPlayer::kModule, &mod, MusicPlayer::kModule},
        {"the same stream", &wav, MusicPlayer::kStream, &wav, MusicPlayer::kStream},
        {"other bytes", &mod, MusicPlayer::kModule, &wav, MusicPlayer::kStream},
        {"the same bytes as another type", &wav, MusicPlayer::kModule, &wav, MusicPlayer::kStream},
        {"bytes no decoder takes", &junk, MusicPlayer::kModule, &junk, MusicPlayer::kModule},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecoderCount aheadCount, plainCount;
        {
            Rig ahead;
            Rig plain;
            aheadCount = ahead.player.liveDecoders();
            plainCount = plain.player.liveDecoders();
            ahead.player.prefetch(c.prefetched->data(), c.prefetchType,
                                  std::int32_t(c.prefetched->size()));
            const std::uint32_t handle = ahead.load(*c.loaded, c.loadType);
            EXPECT_EQ(handle != 0, plain.load(*c.loaded, c.loadType) != 0);
            EXPECT_EQ(*aheadCount, *plainCount) << "the one prefetched is used or freed";
            EXPECT_EQ(ahead.player.patternStartsMs(), plain.player.patternStartsMs());
            ahead.player.play();
            plain.player.play();
            EXPECT_EQ(ahead.render(4410), plain.render(4410));
        }
        EXPECT_EQ(*aheadCount, 0);
        EXPECT_EQ(*plainCount, 0);
    }
    // A prefetch never loaded is waited for and freed with the player.
    DecoderCount unusedCount;
    {
        Rig unused;
        unusedCount = unused.player.liveDecoders();
        unused.player.prefetch(mod.data(), MusicPlayer::kModule, std::int32_t(mod.size()));
    }
    EXPECT_EQ(*unusedCount, 0);
}

// Each player counts the decoders it made, and only those: not another player's, not one made
// outside any player (as the checker makes its own), until that one is counted in it.
TEST(MusicPlayer, EachPlayerCountsOnlyItsOwnDecoders) {
    Rig first;
    Rig second;
    const Bytes mod = test::makeModule();
    ASSERT_NE(first.load(mod, MusicPlayer::kModule), 0u);
    std::unique_ptr<MusicDecoder> loose = openModuleDecoder(mod, 44100);
    ASSERT_TRUE(loose);
    EXPECT_EQ(*first.player.liveDecoders(), 1);
    EXPECT_EQ(*second.player.liveDecoders(), 0);
    ASSERT_NE(second.load(test::makeRampWav(4410), MusicPlayer::kStream), 0u);
    EXPECT_EQ(*first.player.liveDecoders(), 1);
    EXPECT_EQ(*second.player.liveDecoders(), 1);

    loose->countIn(second.player.liveDecoders());
    EXPECT_EQ(*second.player.liveDecoders(), 2);
    loose->countIn(first.player.liveDecoders());
    EXPECT_EQ(*first.player.liveDecoders(), 2);
    EXPECT_EQ(*second.player.liveDecoders(), 1);
    loose.reset();
    EXPECT_EQ(*first.player.liveDecoders(), 1);
    EXPECT_EQ(*second.player.liveDecoders(), 1);
}

TEST(MusicPlayer, SecondLoadStopsAndFreesTheFirst) {
    Rig rig;
    const DecoderCount& live = rig.player.liveDecoders();
    const Bytes mod = test::makeModule();
    const std::uint32_t first = rig.load(mod, MusicPlayer::kModule);
    ASSERT_NE(first, 0u);
    rig.player.play();
    rig.render(1000);
    EXPECT_EQ(*live, 1);

    const Bytes wav = test::makeRampWav(44100);
    const std::uint32_t second = rig.load(wav, MusicPlayer::kStream);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(rig.player.musicHandle(), 0u);
    EXPECT_EQ(rig.player.streamHandle(), second);
    EXPECT_EQ(*live, 1);
    EXPECT_EQ(rig.output.calls, (std::vector<std::string>{"open 44100", "start", "stop", "start"}));
    EXPECT_TRUE(silent(rig.render(100), 0, 100)) << "the new piece waits for play";
    rig.player.play();
    EXPECT_EQ(consecutiveFrom(rig.render(500), 0), 500);
}

TEST(MusicPlayer, WithoutMusicLoadReturnsZeroAndTheRestDoesNothing) {
    const Bytes wav = test::makeRampWav(44100);
    const std::string text = "this is not music, not even a little bit of it";
    const Bytes garbage(text.begin(), text.end());
    struct Case {
        const char* what;
        const Bytes* bytes;
        std::int32_t type;
        bool outputFails;
    };
    const Case cases[] = {
        {"no music file", nullptr, MusicPlayer::kStream, false},
        {"no module file", nullptr, MusicPlayer::kModule, false},
        {"bytes that are no stream", &garbage, MusicPlayer::kStream, false},
        {"bytes that are no module", &garbage, MusicPlayer::kModule, false},
        {"a stream without an output", &wav, MusicPlayer::kStream, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NullAudioOutput output;
        output.failOpen = c.outputFails;
        MusicPlayer player(output);
        player.initOutput();
        const void* data = c.bytes ? c.bytes->data() : nullptr;
        const std::int32_t size = c.bytes ? std::int32_t(c.bytes->size()) : 0;
        EXPECT_EQ(player.load(data, c.type, size), 0u);
        EXPECT_EQ(player.musicHandle(), 0u);
        EXPECT_EQ(player.streamHandle(), 0u);
        player.play();
        player.setPosition(30000);
        const auto out = output.render(512);
        player.stop();
        EXPECT_EQ(output.calls, std::vector<std::string>{"open 44100"});
        EXPECT_TRUE(silent(out, 0, 512));
    }
}

// Every stream format lands on the same samples as playing it from the start: a positioned
// render equals the from-the-start render at frame ms * 44100 / 1000, and the reported length
// is what the decoder actually delivers.
struct EncodedFormat {
    const char* name;
    int format;
    int bitrateMode;
    bool stripInfoFrame;
};

void PrintTo(const EncodedFormat& format, std::ostream* os) {
    *os << format.name;
}

class StreamFormatTest : public ::testing::TestWithParam<EncodedFormat> {};

TEST_P(StreamFormatTest, PositionsExactlyAndReportsTheDecodedLength) {
    const EncodedFormat& f = GetParam();
    const std::uint64_t sourceFrames = 44100 * 4;
    Bytes bytes = test::encodeWithSndfile(f.format, 44100, test::makeSweep(44100, sourceFrames),
                                          f.bitrateMode);
    if (bytes.empty()) GTEST_SKIP() << "libsndfile cannot write " << f.name;
    if (f.stripInfoFrame) {
        bytes = test::stripMp3InfoFrame(bytes);
        ASSERT_FALSE(bytes.empty()) << "the encoder wrote no Info frame to strip";
    }

    auto decoder = openStreamDecoder(bytes, 44100);
    ASSERT_TRUE(decoder);
    std::vector<std::int16_t> all(std::size_t(decoder->format().frames + 10000) * 2);
    std::uint64_t delivered = 0;
    while (std::int32_t got = decoder->render(&all[2 * delivered], 1000))
        delivered += std::uint64_t(got);
    EXPECT_EQ(delivered, decoder->format().frames);

    // Positions early, in the middle and near the end (where libsndfile's own Vorbis seek goes
    // astray); MP3 through the library's seek is off at the first two already.
    const std::int32_t frames = 8192;
    for (const std::uint32_t ms : {500u, 2345u, 3700u}) {
        SCOPED_TRACE(std::to_string(ms) + " ms");
        const std::uint64_t frame = std::uint64_t(ms) * 44100 / 1000;
        Rig rig;
        ASSERT_NE(rig.load(bytes, MusicPlayer::kStream), 0u);
        EXPECT_EQ(rig.player.lengthBytes(), std::uint32_t(delivered * 4));
        rig.player.play();
        rig.player.setPosition(ms);
        const auto out = rig.render(frames);
        const std::vector<std::int16_t> expected(all.begin() + std::ptrdiff_t(2 * frame),
                                                 all.begin() +
                                                     std::ptrdiff_t(2 * (frame + frames)));
        EXPECT_EQ(out, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, StreamFormatTest,
    ::testing::Values(EncodedFormat{"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, -1, false},
                      EncodedFormat{"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, -1, false},
                      EncodedFormat{"OggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, -1, false},
                      EncodedFormat{"Mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, -1, false},
                      EncodedFormat{"Mp3WithoutLameTag", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                    SF_BITRATE_MODE_CONSTANT, true}),
    [](const ::testing::TestParamInfo<EncodedFormat>& param) { return param.param.name; });

} // namespace
} // namespace dp
