// --loop's seamless wrap: the piece played to the loop's end goes on from its start in the same
// pull, for a stream and for a module, told once, with the played position counted from it.
#include "audio/MusicPlayer.h"

#include "audio/MusicTestFiles.h"

#include <gtest/gtest.h>

namespace dp {
namespace {

struct LoopRig {
    NullAudioOutput output;
    MusicPlayer player{output};
    LoopRig() { player.initOutput(); }
};

TEST(MusicLoop, AStreamGoesOnFromTheLoopsStartInTheSamePull) {
    const test::Bytes wav = test::makeRampWav(44100);
    LoopRig rig;
    ASSERT_NE(rig.player.load(wav.data(), MusicPlayer::kStream, std::int32_t(wav.size())), 0u);
    rig.player.play();
    rig.player.setLoop(100, 300); // frames 4410 to 13230
    std::vector<std::int16_t> all;
    for (int pull = 0; pull < 24; ++pull) {
        const auto part = rig.output.render(1000);
        all.insert(all.end(), part.begin(), part.end());
        if (pull == 13) {
            EXPECT_TRUE(rig.player.takeLoopWrap()) << "wrapped in the 14th pull";
            EXPECT_FALSE(rig.player.takeLoopWrap()) << "told once";
        }
    }
    // 0 .. 13229, then 4410 .. on: two loops' worth and more, without a gap.
    std::uint32_t expected = 0;
    for (std::size_t frame = 0; frame < all.size() / 2; ++frame) {
        if (expected == 13230) expected = 4410;
        ASSERT_EQ(test::rampIndex(&all[2 * frame]), expected) << "frame " << frame;
        ++expected;
    }
}

TEST(MusicLoop, AModuleAtItsEndGoesOnFromItsBeginning) {
    const test::Bytes module = test::makeModule();
    LoopRig rig;
    ASSERT_NE(rig.player.load(module.data(), MusicPlayer::kModule, std::int32_t(module.size())),
              0u);
    rig.player.play();
    rig.player.setLoop(0, 480); // the song's whole length: 21168 frames
    const std::int32_t length = 21168;
    const auto first = rig.output.render(length + 1000);
    EXPECT_TRUE(rig.player.takeLoopWrap());
    const auto more = rig.output.render(length);
    std::vector<std::int16_t> all(first);
    all.insert(all.end(), more.begin(), more.end());
    // The second pass is the first one again, sample for sample, from the wrap's frame on.
    const std::vector<std::int16_t> pass1(all.begin(), all.begin() + 2 * length);
    const std::vector<std::int16_t> pass2(all.begin() + 2 * length, all.begin() + 4 * length);
    EXPECT_EQ(pass1, pass2);
    EXPECT_NE(pass1, std::vector<std::int16_t>(pass1.size(), 0));
}

} // namespace
} // namespace dp
