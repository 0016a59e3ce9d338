/*
 * Tests image creation and the format detection in front of the decoders. Small PNG and JPEG files
 * are made in memory, then cut or altered byte by byte to show which leading bytes decide the
 * format. Unrecognised data must give no image and no message, which a recorder on the message
 * layer checks. The last test goes through a real file and a FileReader, and checks that decoding
 * leaves the reader's state alone.
 */
#include "ImageWriters.h"

#include "data/FileSystem.h"
#include "support/MessageRecorder.h"
#include "texture/Image.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace dp {
namespace {

using test::Bytes;
using test::decode;
using test::pixelsOf;

TEST(CreateImage, IsZeroFilledWithThreeOrFourBytesPerPixel) {
    auto rgba = createImage(2, 2, 32);
    ASSERT_TRUE(rgba);
    // 2 x 2 pixels at 4 bytes each make 16; at 24 bits the same picture takes 12, with no row
    // padding.
    EXPECT_EQ(rgba->byteCount(), 16u);
    EXPECT_EQ(pixelsOf(*rgba), Bytes(16, 0));
    auto rgb = createImage(2, 2, 24);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->bitsPerPixel, 24);
    EXPECT_EQ(pixelsOf(*rgb), Bytes(12, 0));
}

TEST(CreateImage, RefusesSizesThatOverflowOrCannotBeHeld) {
    EXPECT_FALSE(createImage(0xFFFFFFFFu, 0xFFFFFFFFu, 32));
    // 65536 x 65536 is 2^32, which wraps to 0 in 32-bit arithmetic and would pass as a tiny image.
    EXPECT_FALSE(createImage(65536, 65536, 24));
    EXPECT_FALSE(createImage(2, 2, 16));
}

TEST(DecodeImage, RecognisesFormatsOnlyByTheirFirstBytes) {
    const Bytes png = test::writePng({1, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3}});
    Bytes jfif = test::writeJpeg(test::JpegKind::Rgb, 8, 8, Bytes(8 * 8 * 3, 128));
    test::MessageRecorder messages;

    EXPECT_TRUE(decode(png, messages.layer()));
    EXPECT_TRUE(decode(jfif, messages.layer()));
    EXPECT_FALSE(decodeImage(png.data(), 0, messages.layer()));
    EXPECT_FALSE(decodeImage(nullptr, 10, messages.layer()));
    // Too short to hold the bytes a test examines: the test does not match.
    EXPECT_FALSE(decode(Bytes(jfif.begin(), jfif.begin() + 9), messages.layer()));
    EXPECT_FALSE(decode(Bytes(png.begin(), png.begin() + 3), messages.layer()));
    // The JFIF identifier is compared at bytes 6-9 exactly.
    Bytes jfxx = jfif;
    // Turns the identifier's last letter, so "JFIF" becomes "JFIX".
    jfxx[9] = 'X';
    EXPECT_FALSE(decode(jfxx, messages.layer()));
    // ... and only behind an APP0 marker.
    Bytes app1 = jfif;
    // Byte 3 is the second half of the marker after the two start-of-image bytes: FF E0 (APP0)
    // becomes FF E1 (APP1).
    app1[3] = 0xE1;
    EXPECT_FALSE(decode(app1, messages.layer()));
    EXPECT_TRUE(messages.messages.empty());
}

TEST(DecodeImage, ReadsTheReadersBytesAndLeavesTheReaderAsItWas) {
    const Bytes png = test::writePng({2, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3, 4, 5, 6}});
    // The process id keeps test processes running at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("dp_texture_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::FILE* f = std::fopen((dir / "pic.png").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
    FileSystem files;
    files.open(FileSystem::kDirectory, (dir.string() + "/").c_str(), nullptr);
    FileReader& reader = files.reader();
    MessageLayer messages;
    EXPECT_FALSE(decodeImage(reader, messages)) << "a reader that holds no file";

    ASSERT_TRUE(reader.open("pic.png"));
    // Moves the reader off the start, so the test shows both that decoding covers the whole file
    // and that the position is still 1 afterwards.
    reader.nextChar();
    auto image = decodeImage(reader, messages);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOf(*image), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(reader.position(), 1);
    EXPECT_EQ(reader.size(), std::int32_t(png.size()));
    EXPECT_EQ(Bytes(reader.data(), reader.data() + reader.size()), png);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace dp
