/*
 * Runs a music player on an SDL audio output, once with SDL's disk driver and once with a driver
 * name that does not exist. The first test reads back the raw file the driver wrote and checks it
 * frame by frame against a generated ramp; the second checks that each call on the player is
 * harmless without a device. The driver is chosen through environment variables, so these are set
 * before the output is made and put back when the test ends.
 */
#include "platform/AudioOutputSdl.h"
#include "platform/MusicPlayer.h"

#include "MusicTestFiles.h"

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
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        // Newest first, so a name set twice ends with the value it had before the first call.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

  private:
    // An empty optional means the variable was unset, which differs from an empty value.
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
    // 30000 ms at 44100 frames a second: 30 * 44100 = 1323000, leaving one second of the ramp.
    const std::uint32_t startFrame = 1323000;
    const std::int32_t wanted = 22050;
    {
        // The inner block destroys the player and the output before the file is read.
        SdlAudioOutput output;
        MusicPlayer player(output);
        player.initOutput();
        ASSERT_TRUE(output.isOpen()) << SDL_GetError();
        ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
        ASSERT_NE(player.load(wav.data(), MusicPlayer::kStream, std::int32_t(wav.size())), 0u);
        {
            // Held over both calls, so no audio from frame 0 is played before the position is set.
            AudioLock lock(output);
            player.play();
            player.setPosition(30000);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Four bytes a stereo 16-bit frame, three times over to leave room for leading silence:
        // 264600 bytes.
        const std::uintmax_t enough = std::uintmax_t(wanted) * 4 * 3;
        // A timeout only ends the wait; the length check below then fails.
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
    // Steps by whole frames, keeping left and right aligned.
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
    EXPECT_EQ(player.streamHandle, 0u);
}

} // namespace
} // namespace dp
