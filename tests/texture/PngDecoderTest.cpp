/*
 * Encodes small pictures with the engine's PNG writer, decodes them and compares the pixels byte
 * for byte, which a lossless format allows. The cases cover the expansion of palette, grey and
 * 16-bit samples to 24 or 32 bits, interlacing, and files cut or damaged at chosen offsets. Where
 * the damage falls decides the result: before the picture is allocated there is none, and after
 * that the rows already read are kept. The fixed offsets follow from the PNG layout of an 8-byte
 * signature and a 25-byte header chunk.
 */
#include "ImageWriters.h"

#include "support/MessageRecorder.h"
#include "texture/Image.h"

#include <gtest/gtest.h>

#include <png.h>

namespace dp {
namespace {

using test::Bytes;
using test::decode;
using test::pixelsOf;
using test::PngPicture;

// A picture with a distinct value in every byte, so a row or channel out of place shows.
Bytes pattern(std::size_t count, std::uint8_t seed) {
    // The step 37 is odd, so 256 consecutive bytes are all different before the sequence repeats.
    // With seed 1 it runs 1, 38, 75, and wraps at the eighth byte: 260 becomes 4.
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::uint8_t(seed + i * 37);
    return out;
}

// `expected` holds the decoded bytes, top row first and without row padding, at `bitsPerPixel` / 8
// bytes a pixel.
struct PngCase {
    const char* name;
    PngPicture picture;
    std::int32_t bitsPerPixel;
    Bytes expected;
};

TEST(PngDecoder, ColourTypesAndDepthsBecomeRgbOrRgba) {
    const Bytes rgb = pattern(3 * 3 * 2, 1);
    const Bytes rgba = pattern(4 * 3 * 2, 2);
    // Samples below 8 bits are packed from the high bits down: 00 01 10 is indices 0, 1, 2 and the
    // last two bits are padding. Two alpha values serve three palette entries, so index 2 is
    // opaque. One-bit grey scales to 0 and 255. The 16-bit samples repeat their byte (0x8080), so
    // scaling and dropping the low byte both give 0x80.
    const PngCase cases[] = {
        {"truecolour, top row first", {3, 2, PNG_COLOR_TYPE_RGB, 8, false, rgb}, 24, rgb},
        {"truecolour with alpha", {3, 2, PNG_COLOR_TYPE_RGBA, 8, false, rgba}, 32, rgba},
        {"8-bit palette",
         {3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {2, 0, 1}, {10, 11, 12, 20, 21, 22, 30, 31, 32}},
         24,
         {30, 31, 32, 10, 11, 12, 20, 21, 22}},
        {"2-bit palette with transparency",
         {3,
          1,
          PNG_COLOR_TYPE_PALETTE,
          2,
          false,
          {0b00'01'10'00},
          {10, 11, 12, 20, 21, 22, 30, 31, 32},
          {0x00, 0x80}},
         32,
         {10, 11, 12, 0x00, 20, 21, 22, 0x80, 30, 31, 32, 0xFF}},
        {"8-bit grey",
         {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {7, 200}},
         24,
         {7, 7, 7, 200, 200, 200}},
        {"1-bit grey",
         {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {0b101'00000}},
         24,
         {255, 255, 255, 0, 0, 0, 255, 255, 255}},
        {"grey with alpha",
         {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {90, 40}},
         32,
         {90, 90, 90, 40}},
        {"grey with a transparent key",
         {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {5, 6}, {}, {5}},
         32,
         {5, 5, 5, 0, 6, 6, 6, 255}},
        {"16-bit truecolour",
         {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00}},
         24,
         {0xFF, 0x80, 0x00}},
        {"16-bit truecolour with alpha",
         {1, 1, PNG_COLOR_TYPE_RGBA, 16, false, {0x12, 0x12, 0, 0, 0xFF, 0xFF, 0x80, 0x80}},
         32,
         {0x12, 0x00, 0xFF, 0x80}},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::MessageRecorder messages;
        auto image = decode(test::writePng(c.picture), messages.layer());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.picture.width);
        EXPECT_EQ(image->height, c.picture.height);
        EXPECT_EQ(image->bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(pixelsOf(*image), c.expected);
        EXPECT_TRUE(messages.messages.empty());
    }
}

TEST(PngDecoder, InterlacedGivesTheSamePixelsAsNonInterlaced) {
    // 11 x 9 reaches every one of the seven passes with partial blocks at the edges.
    for (int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA, PNG_COLOR_TYPE_PALETTE}) {
        SCOPED_TRACE(colorType);
        const std::size_t samples = colorType == PNG_COLOR_TYPE_RGBA  ? 4
                                    : colorType == PNG_COLOR_TYPE_RGB ? 3
                                                                      : 1;
        PngPicture picture{11, 9, colorType, 8, false, pattern(11 * 9 * samples, 5)};
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            // The palette below has 16 entries, so the pattern's bytes are brought into 0 to 15 to
            // stay valid indices.
            for (std::uint8_t& index : picture.rows)
                index %= 16;
            picture.palette = pattern(16 * 3, 9);
        }
        auto plain = decode(test::writePng(picture));
        // Set after the plain file is written, so the two files hold the same picture and differ
        // in the row order alone.
        picture.interlaced = true;
        const Bytes interlacedFile = test::writePng(picture);
        // Byte 28 is the interlace method: 8 signature, 4 length, 4 type, 4 width, 4 height, then
        // depth, colour type, compression and filter at 24 to 27.
        ASSERT_EQ(interlacedFile[28], 1) << "the fixture must be interlaced";
        auto interlaced = decode(interlacedFile);
        ASSERT_TRUE(plain);
        ASSERT_TRUE(interlaced);
        EXPECT_EQ(interlaced->bitsPerPixel, plain->bitsPerPixel);
        EXPECT_EQ(pixelsOf(*interlaced), pixelsOf(*plain));
    }
}

TEST(PngDecoder, DamagedFilesFailCleanly) {
    const Bytes rows = pattern(4 * 4 * 3, 3);
    const Bytes good = test::writePng({4, 4, PNG_COLOR_TYPE_RGB, 8, false, rows});
    test::MessageRecorder messages;

    // The error comes at the end of the file, after every row: the picture is kept whole.
    const Bytes noEnd(good.begin(), good.end() - 12);
    // The 12 bytes cut off are the complete end chunk: length, type and CRC of four bytes each,
    // with no data.
    auto image = decode(noEnd, messages.layer());
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOf(*image), rows);

    // Errors before the picture is allocated give none.
    const std::pair<const char*, Bytes> refused[] = {
        {"signature only", Bytes(good.begin(), good.begin() + 8)},
        {"header chunk cut", Bytes(good.begin(), good.begin() + 20)},
        {"no image data", Bytes(good.begin(), good.begin() + 33)},
        {"four bytes", Bytes(good.begin(), good.begin() + 4)},
    };
    // The header chunk takes bytes 8 to 32, so a cut at 20 falls inside it and one at 33 leaves a
    // valid header with nothing behind it.
    for (const auto& [name, file] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decode(file, messages.layer()));
    }
    Bytes badCrc = good;
    badCrc[29] ^= 0xFF; // the header chunk's CRC
    EXPECT_FALSE(decode(badCrc, messages.layer()));
    EXPECT_TRUE(messages.messages.empty());
}

// libpng's own handlers print "libpng error: ..." and its warnings to stderr; the caller words
// what went wrong, so nothing of the library's reaches stderr.
TEST(PngDecoder, TheLibrarysOwnTextNeverReachesStderr) {
    const Bytes good = test::writePng({4, 4, PNG_COLOR_TYPE_RGB, 8, false, pattern(48, 5)});
    Bytes badCrc = good;
    badCrc[29] ^= 0xFF;
    testing::internal::CaptureStderr();
    // 40 bytes end seven bytes past the header chunk, one short of the next chunk's length and
    // type.
    EXPECT_FALSE(decode(Bytes(good.begin(), good.begin() + 40)));
    EXPECT_FALSE(decode(badCrc));
    // Here an image does come back although libpng met an error, and that error must be just as
    // silent.
    EXPECT_TRUE(decode(Bytes(good.begin(), good.end() - 12)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PngDecoder, DataCutInsideTheRowsKeepsTheRowsReadSoFar) {
    // Uncompressible rows in small chunks, so that the cut lands between known rows.
    const std::uint32_t width = 64, height = 32;
    Bytes rows(width * height * 3);
    std::uint32_t state = 12345;
    for (std::uint8_t& b : rows) {
        // A fixed seed gives the same file on each run. The top byte is used because the low bits
        // of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        b = std::uint8_t(state >> 24);
    }
    const Bytes good =
        test::writePng({width, height, PNG_COLOR_TYPE_RGB, 8, false, rows, {}, {}, 256});
    // Noise does not shrink under compression, so half of the file holds roughly half of the 32
    // rows.
    const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    auto image = decode(cut);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->height, height);
    const Bytes pixels = pixelsOf(*image);
    const std::size_t rowBytes = width * 3;
    // The first row, 64 x 3 = 192 bytes, was read before the cut. The last was never reached and
    // keeps the zeros the image was created with.
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + rowBytes),
              Bytes(rows.begin(), rows.begin() + rowBytes));
    EXPECT_EQ(Bytes(pixels.end() - rowBytes, pixels.end()), Bytes(rowBytes, 0));
}

} // namespace
} // namespace dp
