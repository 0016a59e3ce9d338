#include "platform/AudioOutputSdl.h"
#include "audio/MusicPlayer.h"

#include "audio/MusicTestFiles.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace dp {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
  public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

bool audioDriverBuiltIn(const char* name) {
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
        if (std::string(SDL_GetAudioDriver(i)) == name) return true;
    return false;
}

// What SDL's disk driver wrote is what the device played: after the silence before play, the
// first frame is the one at the start time, and the frames run on from there.
TEST(SdlAudioOutput, DiskDriverPlaysAStreamFromTheStartTime) {
    if (!audioDriverBuiltIn("disk")) GTEST_SKIP() << "SDL has no disk audio driver";
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("dp_music_disk_" + std::to_string(::getpid()) + ".raw");
    ScopedEnvironment environment;
    environment.set("SDL_AUDIODRIVER", "disk");
    environment.set("SDL_DISKAUDIOFILE", file.string());
    environment.set("SDL_DISKAUDIODELAY", "1");

    const test::Bytes wav = test::makeRampWav(44100 * 31);
    const std::uint32_t startFrame = 1323000;
    const std::int32_t wanted = 22050;
    {
        SdlAudioOutput output;
        MusicPlayer player(output);
        player.initOutput();
        ASSERT_TRUE(output.isOpen()) << SDL_GetError();
        ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
        ASSERT_NE(player.load(wav.data(), MusicPlayer::kStream, std::int32_t(wav.size())), 0u);
        {
            AudioLock lock(output);
            player.play();
            player.setPosition(30000);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const std::uintmax_t enough = std::uintmax_t(wanted) * 4 * 3;
        while (std::chrono::steady_clock::now() < deadline &&
               (!std::filesystem::exists(file) || std::filesystem::file_size(file) < enough))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        player.stop();
    }

    std::ifstream in(file, std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    std::vector<std::int16_t> played(raw.size() / 2);
    std::memcpy(played.data(), raw.data(), played.size() * 2);

    std::size_t first = 0;
    while (first + 1 < played.size() && played[first] == 0 && played[first + 1] == 0)
        first += 2;
    ASSERT_GE(played.size() - first, std::size_t(wanted) * 2) << "the device played too little";
    for (std::int32_t i = 0; i < wanted; ++i)
        ASSERT_EQ(test::rampIndex(&played[first + 2 * std::size_t(i)]),
                  startFrame + std::uint32_t(i))
            << "played frame " << i;
}

// A machine without a usable audio device: the output does not open and the presentation
// goes on without music.
TEST(SdlAudioOutput, WithoutADeviceThePlayerStaysSilent) {
    ScopedEnvironment environment;
    environment.set("SDL_AUDIODRIVER", "no-such-driver");
    SdlAudioOutput output;
    MusicPlayer player(output);
    player.initOutput();
    EXPECT_FALSE(output.isOpen());
    const test::Bytes wav = test::makeRampWav(44100);
    EXPECT_EQ(player.load(wav.data(), MusicPlayer::kStream, std::int32_t(wav.size())), 0u);
    player.play();
    player.setPosition(30000);
    player.stop();
    EXPECT_EQ(player.streamHandle(), 0u);
}

std::vector<std::string> linesOf(std::FILE* file) {
    std::vector<std::string> lines;
    std::rewind(file);
    char line[512];
    while (std::fgets(line, sizeof line, file))
        lines.push_back(line);
    return lines;
}

// A named output that does not exist: one line, and the default output plays. (SDL's dummy
// driver has only its default output; the disk driver would take the name for a file.)
TEST(SdlAudioOutput, UnknownDeviceNameFallsBackToTheDefault) {
    if (!audioDriverBuiltIn("dummy")) GTEST_SKIP() << "SDL has no dummy audio driver";
    ScopedEnvironment environment;
    environment.set("SDL_AUDIODRIVER", "dummy");
    std::FILE* notices = std::tmpfile();
    ASSERT_NE(notices, nullptr);
    {
        MessageLayer messages;
        messages.setStream(notices);
        SdlAudioOutput output;
        output.messages = &messages;
        output.deviceName = "no such output";
        EXPECT_TRUE(output.open(44100, nullptr));
        EXPECT_TRUE(output.isOpen());
        EXPECT_EQ(output.position().latencyFrames, SdlAudioOutput::kBufferFrames);
    }
    const auto lines = linesOf(notices);
    std::fclose(notices);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("audio: cannot open the output 'no such output'", 0), 0u) << lines[0];
}

// Headphones unplugged, played with SDL's disk driver writing to a full disk: SDL drops the
// device at its first write. The output goes on with the default device (the same full disk,
// lost again at once) and then silently, one line each time; the pulls counted so far stay.
TEST(SdlAudioOutput, LostDeviceGoesOnWithTheDefaultThenSilently) {
    if (!audioDriverBuiltIn("disk")) GTEST_SKIP() << "SDL has no disk audio driver";
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ScopedEnvironment environment;
    environment.set("SDL_AUDIODRIVER", "disk");
    environment.set("SDL_DISKAUDIOFILE", "/dev/full");
    environment.set("SDL_DISKAUDIODELAY", "1");
    std::FILE* notices = std::tmpfile();
    ASSERT_NE(notices, nullptr);
    const test::Bytes wav = test::makeRampWav(44100);
    {
        MessageLayer messages;
        messages.setStream(notices);
        SdlAudioOutput output;
        output.messages = &messages;
        MusicPlayer player(output);
        player.initOutput();
        ASSERT_TRUE(output.isOpen()) << SDL_GetError();
        ASSERT_NE(player.load(wav.data(), MusicPlayer::kStream, std::int32_t(wav.size())), 0u);
        player.play();
        std::int64_t pulledBefore = 0;
        // As the main loop does, once a frame.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (output.isOpen() && std::chrono::steady_clock::now() < deadline) {
            pulledBefore = std::max(pulledBefore, output.position().pulled);
            output.keepAlive();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(output.isOpen());
        EXPECT_GE(output.position().pulled, pulledBefore);
        EXPECT_FALSE(player.playedPosition().valid);
        // Nothing more happens, and the player's calls stay harmless.
        output.keepAlive();
        player.setPosition(500);
        player.stop();
    }
    const auto lines = linesOf(notices);
    std::fclose(notices);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "audio: the output is gone; going on with the default output\n");
    EXPECT_EQ(lines[1].rfind("audio: the output is gone and no other plays", 0), 0u) << lines[1];
}

} // namespace
} // namespace dp
