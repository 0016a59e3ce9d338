/*
 * Checks the image layer shared by the three file formats: creating and copying pictures, reading
 * a header's sizes, picking a decoder and decoding from a FileReader. The fixtures come from the
 * in-memory writers, so their expected sizes and pixels are known by construction. The header test
 * sends the same bytes through readImageHeader and through a full decode and compares the answers,
 * which ties the two paths together. Refusals show as a null image, and where a MessageRecorder
 * listens it must stay empty.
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
    EXPECT_EQ(rgba->byteCount(), 16u);
    EXPECT_EQ(pixelsOf(*rgba), Bytes(16, 0));
    auto rgb = createImage(2, 2, 24);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->bitsPerPixel, 24);
    // 2 x 2 pixels of 3 bytes make 12: rows are packed without padding. Rows rounded up to four
    // bytes would take 8 each and give 16.
    EXPECT_EQ(pixelsOf(*rgb), Bytes(12, 0));
}

TEST(CreateImage, RefusesSizesThatOverflowOrCannotBeHeld) {
    // The first product does not fit in 64 bits. The second, 65536 x 65536, is 2^32 pixels: it
    // wraps to 0 in 32-bit arithmetic and asks for 12 GiB in 64-bit.
    EXPECT_FALSE(createImage(0xFFFFFFFFu, 0xFFFFFFFFu, 32));
    EXPECT_FALSE(createImage(65536, 65536, 24));
    EXPECT_FALSE(createImage(2, 2, 16));
}

// The header's sizes are the decoded image's, for every kind that loads; a kind the decoders
// refuse is named. Only the first bytes are read: a file cut after its header says the same.
TEST(ReadImageHeader, GivesTheDecodedSizesOrNamesTheRefusedKind) {
    using test::JpegKind;
    // `kind` is null when the bytes are no known image; `refused` is set when the kind is known
    // but its variant is not decoded.
    struct Case {
        const char* what;
        Bytes file;
        const char* kind;
        std::int32_t bitsPerPixel; // 0: refused (or not an image)
        const char* refused;
    };
    const auto png = [](int colorType, int channels, Bytes transparent = {}) {
        test::PngPicture p{5, 3, colorType, 8, false, Bytes(std::size_t(5 * 3 * channels), 7)};
        // Each sample is 7, so a palette picture uses index 7 and needs at least eight entries of
        // three bytes.
        if (colorType == 3) p.palette = Bytes(3 * 8, 9);
        // For a palette this is one alpha byte per entry; for RGB it is one colour key of two
        // bytes per channel.
        p.transparent = std::move(transparent);
        return test::writePng(p);
    };
    // Uncompressed 16-bit pixels: 5 x 3 x 2 bytes = 30, so the data is complete and the depth
    // alone causes the refusal.
    Bytes tga16 = test::concat(test::tgaHeader(2, 5, 3, 16), Bytes(30, 1));
    // In the RLE case 0x8E has its high bit set, which marks a run, and its low seven bits hold
    // 14, the length less one: 15 pixels, the whole 5 x 3 picture, share the four bytes that
    // follow.
    const Case cases[] = {
        {"PNG RGB", png(2, 3), "PNG", 24, nullptr},
        {"PNG RGBA", png(6, 4), "PNG", 32, nullptr},
        {"PNG grey", png(0, 1), "PNG", 24, nullptr},
        {"PNG grey and alpha", png(4, 2), "PNG", 32, nullptr},
        {"PNG palette", png(3, 1), "PNG", 24, nullptr},
        {"PNG palette with transparency", png(3, 1, Bytes{0, 255}), "PNG", 32, nullptr},
        // 8-bit RGB is read as stored, its colour key left aside.
        {"PNG RGB with a colour key", png(2, 3, Bytes{0, 1, 0, 2, 0, 3}), "PNG", 24, nullptr},
        {"JPEG RGB", test::writeJpeg(JpegKind::Rgb, 5, 3, Bytes(45, 80)), "JPEG", 24, nullptr},
        {"JPEG grey", test::writeJpeg(JpegKind::Grey, 5, 3, Bytes(15, 80)), "JPEG", 24, nullptr},
        {"JPEG CMYK", test::writeJpeg(JpegKind::Cmyk, 5, 3, Bytes(60, 80)), "JPEG", 0, "CMYK JPEG"},
        {"TGA 24", test::concat(test::tgaHeader(2, 5, 3, 24), Bytes(45, 1)), "TGA", 24, nullptr},
        {"TGA 32 RLE", test::concat(test::tgaHeader(10, 5, 3, 32), Bytes{0x8E, 1, 2, 3, 4}), "TGA",
         32, nullptr},
        {"TGA 16", tga16, "TGA", 0, "16-bit TGA"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageHeader header = readImageHeader(c.file.data(), c.file.size());
        // EXPECT_STREQ takes two null pointers as equal, which the text case relies on.
        EXPECT_STREQ(header.kind, c.kind);
        EXPECT_STREQ(header.refused, c.refused);
        EXPECT_EQ(header.bitsPerPixel, c.bitsPerPixel);
        const std::unique_ptr<Image> image = decode(c.file);
        // A depth of 0 in the table must go with a null image, so a header that promises a picture
        // the decoder refuses fails here.
        EXPECT_EQ(image != nullptr, c.bitsPerPixel != 0);
        if (!image) continue;
        EXPECT_EQ(header.width, image->width);
        EXPECT_EQ(header.height, image->height);
        EXPECT_EQ(header.bitsPerPixel, image->bitsPerPixel);
        EXPECT_EQ(header.byteCount(), image->byteCount());
    }
    ImageHeader huge;
    // The claimed size is beyond 64 bits. A wrapped product could come out small and pass a size
    // check, so byteCount() stops at SIZE_MAX.
    huge.width = huge.height = 0xFFFFFFFFu;
    huge.bitsPerPixel = 32;
    EXPECT_EQ(huge.byteCount(), SIZE_MAX) << "a header's claim saturates";
}

TEST(CopyImage, CopiesThePixelsOrOnlyTheSizes) {
    auto image = createImage(3, 2, 32);
    ASSERT_TRUE(image);
    // A byte other than zero tells a real copy from a freshly created, zero-filled image.
    image->pixels[5] = 42;
    image->rowsMissing = true;
    const auto copy = copyImage(*image);
    ASSERT_TRUE(copy && copy->pixels);
    EXPECT_NE(copy->pixels.get(), image->pixels.get());
    EXPECT_EQ(pixelsOf(*copy), pixelsOf(*image));
    EXPECT_TRUE(copy->rowsMissing);
    image->pixels.reset();
    const auto sizes = copyImage(*image);
    ASSERT_TRUE(sizes);
    EXPECT_FALSE(sizes->pixels);
    // 3 x 2 x 4 = 24: the count comes from the sizes and does not need the pixels.
    EXPECT_EQ(sizes->byteCount(), 24u);
}

TEST(DecodeImage, RecognisesFormatsOnlyByTheirFirstBytes) {
    const Bytes png = test::writePng({1, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3}});
    Bytes jfif = test::writeJpeg(test::JpegKind::Rgb, 8, 8, Bytes(8 * 8 * 3, 128));
    test::MessageRecorder messages;

    EXPECT_TRUE(decode(png, messages.layer()));
    EXPECT_TRUE(decode(jfif, messages.layer()));
    // An empty range and a null pointer with a length both give no image, before a byte is
    // examined.
    EXPECT_FALSE(decodeImage(png.data(), 0, messages.layer()));
    EXPECT_FALSE(decodeImage(nullptr, 10, messages.layer()));
    // Too short to hold the bytes a test examines: the test does not match.
    EXPECT_FALSE(decode(Bytes(jfif.begin(), jfif.begin() + 9), messages.layer()));
    EXPECT_FALSE(decode(Bytes(png.begin(), png.begin() + 3), messages.layer()));
    // The JFIF identifier is compared at bytes 6-9 exactly.
    Bytes jfxx = jfif;
    jfxx[9] = 'X';
    EXPECT_FALSE(decode(jfxx, messages.layer()));
    // ... and only behind an APP0 marker.
    Bytes app1 = jfif;
    // Byte 3 is the second byte of the marker after the two-byte start of image; 0xE1 makes it
    // APP1 while the identifier stays intact.
    app1[3] = 0xE1;
    EXPECT_FALSE(decode(app1, messages.layer()));
    EXPECT_TRUE(messages.messages.empty());
}

TEST(DecodeImage, ReadsTheReadersBytesAndLeavesTheReaderAsItWas) {
    const Bytes png = test::writePng({2, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3, 4, 5, 6}});
    // The process id keeps test programs that run at the same time out of each other's folder.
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
    // Moves the reader to position 1. Decoding must still start at byte 0, and the position must
    // be 1 again afterwards.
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
