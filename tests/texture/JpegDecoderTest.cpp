/*
 * Sends JPEG files made by libjpeg's compressor through the decoder and checks orientation,
 * channel order and the behaviour on refused or damaged input. The two-band picture serves most
 * tests: its flat colours allow a small tolerance, and its different halves reveal flipped rows.
 * Damage before the image data gives no image, while damage within the data still gives one of
 * full size.
 */
#include "ImageWriters.h"

#include "support/MessageRecorder.h"
#include "texture/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace dp {
namespace {

using test::Bytes;
using test::decode;
using test::JpegKind;
using test::pixelsOf;

// 16 x 16, the top eight rows one colour and the bottom eight another: whole 8 x 8 blocks of
// flat colour survive the lossy round trip within a few levels.
Bytes twoBands(std::size_t samples, const Bytes& top, const Bytes& bottom) {
    // `top` and `bottom` must each hold at least `samples` bytes, since that many are copied for
    // each pixel: 16 x 16 x `samples` bytes in all.
    Bytes out;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            out.insert(out.end(), (y < 8 ? top : bottom).begin(),
                       (y < 8 ? top : bottom).begin() + std::ptrdiff_t(samples));
    return out;
}

// Requires a 24-bit image and a pixel inside it. At width 16, pixel (12, 7) starts at byte (7 x 16
// + 12) x 3 = 372. The tolerance of 4 per channel absorbs the compression loss.
void expectNear(const Image& image, std::uint32_t x, std::uint32_t y, const Bytes& rgb) {
    const std::uint8_t* p = image.pixels.get() + (std::size_t(y) * image.width + x) * 3;
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(int(p[c]) - int(rgb[std::size_t(c)])), 4)
            << "pixel " << x << "," << y << " channel " << c;
}

// Red and blue differ by far more than the tolerance in both colours, so swapped channels or
// swapped bands fail the comparison.
const Bytes kRed = {250, 10, 20};
const Bytes kBlue = {15, 30, 240};

TEST(JpegDecoder, ThreeComponentsGiveRgbTopRowFirst) {
    test::MessageRecorder messages;
    const Bytes file = test::writeJpeg(JpegKind::Rgb, 16, 16, twoBands(3, kRed, kBlue));
    auto image = decode(file, messages.layer());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 16u);
    EXPECT_EQ(image->height, 16u);
    EXPECT_EQ(image->bitsPerPixel, 24);
    // Rows 7 and 8 lie on either side of the band edge, so a picture shifted by one row fails as
    // well as a flipped one.
    expectNear(*image, 3, 0, kRed);
    expectNear(*image, 12, 7, kRed);
    expectNear(*image, 0, 8, kBlue);
    expectNear(*image, 15, 15, kBlue);
    EXPECT_TRUE(messages.messages.empty());
}

TEST(JpegDecoder, GreyIsSpreadOverTheThreeChannels) {
    const Bytes file = test::writeJpeg(JpegKind::Grey, 16, 16, twoBands(1, {60}, {190}));
    auto image = decode(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bitsPerPixel, 24);
    expectNear(*image, 5, 2, {60, 60, 60});
    expectNear(*image, 5, 12, {190, 190, 190});
    const std::uint8_t* p = image->pixels.get();
    // The level may be off by the loss, but the three channels come from one sample and must agree
    // exactly.
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
}

TEST(JpegDecoder, FilesOutsideTheFormatOrComponentsGiveNoneWithoutAMessage) {
    test::MessageRecorder messages;
    const Bytes exif = test::writeJpeg(JpegKind::Exif, 16, 16, twoBands(3, kRed, kBlue));
    ASSERT_EQ(exif[3], 0xE1) << "the fixture must start with an APP1 marker";
    EXPECT_FALSE(decode(exif, messages.layer()));

    // This file passes the format test, so its refusal comes from the four components and not from
    // the marker.
    const Bytes cmyk =
        test::writeJpeg(JpegKind::Cmyk, 16, 16, twoBands(4, {1, 2, 3, 4}, {5, 6, 7, 8}));
    ASSERT_EQ(cmyk[3], 0xE0) << "the fixture must pass the JFIF test";
    EXPECT_FALSE(decode(cmyk, messages.layer()));
    EXPECT_TRUE(messages.messages.empty());
}

TEST(JpegDecoder, DataEndingEarlyStillEndsTheImage) {
    const Bytes file = test::writeJpeg(JpegKind::Rgb, 16, 16, twoBands(3, kRed, kBlue));
    std::size_t scanStart = 0;
    // Finds the start-of-scan marker, FF DA. Zero can stand for "not found" because the file
    // itself begins with FF D8.
    for (std::size_t i = 0; i + 1 < file.size() && !scanStart; ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) scanStart = i;
    ASSERT_NE(scanStart, 0u);

    // Without its last bytes and the end marker: the top rows are kept, the rest filled in,
    // and libjpeg's own warning never reaches stderr.
    testing::internal::CaptureStderr();
    // The four bytes dropped are the two of the end marker and the last two of compressed data.
    auto shortened = decode(Bytes(file.begin(), file.end() - 4));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(shortened);
    EXPECT_EQ(shortened->height, 16u);
    expectNear(*shortened, 0, 0, kRed);

    // Nothing after the scan header: every row is filled in, and the row loop still ends.
    auto noData = decode(Bytes(file.begin(), file.begin() + std::ptrdiff_t(scanStart) + 14));
    // The 14 bytes kept from the marker on are the whole scan header for three components: 2 for
    // the marker, 2 for the length, 1 for the count, 3 x 2 for the components and 3 for the
    // parameters.
    ASSERT_TRUE(noData);
    EXPECT_EQ(noData->width, 16u);
    EXPECT_EQ(noData->height, 16u);
}

TEST(JpegDecoder, DamagedHeadersGiveNone) {
    const Bytes file = test::writeJpeg(JpegKind::Rgb, 16, 16, twoBands(3, kRed, kBlue));
    test::MessageRecorder messages;
    // The first 20 bytes are the start marker (2) and the JFIF segment (18). They pass the format
    // test, so these cases fail inside libjpeg and its error must end as a null image.
    const std::pair<const char*, Bytes> cases[] = {
        {"JFIF marker only", Bytes(file.begin(), file.begin() + 20)},
        {"cut inside the tables", Bytes(file.begin(), file.begin() + 100)},
        {"garbage after the JFIF marker",
         test::concat(Bytes(file.begin(), file.begin() + 20), Bytes(200, 0x5A))},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decode(bytes, messages.layer()));
    }
    EXPECT_TRUE(messages.messages.empty());
}

} // namespace
} // namespace dp
