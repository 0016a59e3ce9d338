/*
 * Builds small TGA files in memory from a header and pixel bytes, decodes them and checks both the
 * pixels and the messages shown to the user. Three outcomes are kept apart: an image with no
 * message, a refusal with exactly one message, and a file not recognised as TGA, which gives
 * neither. Most cases sit in tables whose loops use a new message recorder for each row, so that
 * one row's messages can't count for another.
 */
#include "ImageWriters.h"

#include "support/MessageRecorder.h"
#include "texture/Image.h"

#include <gtest/gtest.h>

#include <string>

namespace dp {
namespace {

using test::Bytes;
using test::decode;
using test::pixelsOf;
using test::tgaHeader;

// Lets a test file be written as header + pixels + trailing bytes.
Bytes operator+(const Bytes& a, const Bytes& b) {
    return test::concat(a, b);
}

// Bytes [from, to) of `bytes`.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    // The bounds aren't checked: from must not exceed to, and to must not exceed the size.
    return Bytes(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to));
}

Bytes repeat(const Bytes& unit, std::size_t times) {
    Bytes out;
    for (std::size_t i = 0; i < times; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// Stored blue, green, red(, alpha); decoded red, green, blue(, alpha).
const Bytes kBlueGreenRed = {0x30, 0x20, 0x10};
const Bytes kRedGreenBlue = {0x10, 0x20, 0x30};

// The origin bit is set on purpose, to show that it changes nothing.
TEST(TgaDecoder, RawPixelsAreSwappedToRgbAndRowsStayInFileOrder) {
    // 2 x 2, 32 bits: the first stored row comes out first; the origin bit is not consulted.
    Bytes file = tgaHeader(2, 2, 2, 32);
    file[17] = 0x20; // top-left origin: still no flip
    file = file + Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    test::MessageRecorder messages;
    auto image = decode(file, messages.layer());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->bitsPerPixel, 32);
    // The first pixel is stored as 1, 2, 3, 4 and comes out as 3, 2, 1, 4: first and third byte
    // change places, and alpha stays fourth.
    EXPECT_EQ(pixelsOf(*image), (Bytes{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));
    EXPECT_TRUE(messages.messages.empty());
}

TEST(TgaDecoder, Raw24BitIgnoresBytesAfterThePixels) {
    // One pixel of 24 bits needs three bytes; the two 0xEE bytes after it must neither fail the
    // file nor reach the image.
    auto image = decode(tgaHeader(2, 1, 1, 24) + kBlueGreenRed + Bytes{0xEE, 0xEE});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bitsPerPixel, 24);
    EXPECT_EQ(pixelsOf(*image), kRedGreenBlue);
}

// The images are one row high, so width is also the number of pixels that the packets have to
// deliver.
struct RunLengthCase {
    const char* name;
    std::uint16_t width;
    std::uint8_t depth;
    Bytes packets;
    Bytes expected;      // decoded pixels; empty when `message` is expected
    const char* message; // null when the file decodes
};

const char* const kTooMany = "TGALoader: Too many pixels read";
const char* const kInvalid = "TGALoader: Invalid texture information";

// A header byte below 128 is followed by that many pixels plus one; from 128 on, one pixel follows
// and is repeated header - 127 times, so 0x81 gives 2. A packet that passes the last pixel refuses
// the whole image instead of being cut: two runs of 2 make 4 where 3 fit. The table uses the two
// pixel constants above, which must stay defined before it, as objects in one file are initialised
// in order.
const RunLengthCase kRunLengthCases[] = {
    {"run header 128 repeats once, raw header 0 holds one", 2, 24,
     Bytes{0x80} + kBlueGreenRed + Bytes{0x00, 3, 2, 1}, kRedGreenBlue + Bytes{1, 2, 3}, nullptr},
    {"run header 255 repeats 128 times", 128, 24, Bytes{0xFF} + kBlueGreenRed,
     repeat(kRedGreenBlue, 128), nullptr},
    {"raw header 127 holds 128", 128, 24, Bytes{0x7F} + repeat(kBlueGreenRed, 128),
     repeat(kRedGreenBlue, 128), nullptr},
    {"packets ending at the last pixel decode; later bytes are ignored", 129, 24,
     Bytes{0xFF} + kBlueGreenRed + Bytes{0x80, 9, 8, 7} + Bytes{0xFF, 0xFF, 0xFF},
     repeat(kRedGreenBlue, 128) + Bytes{7, 8, 9}, nullptr},
    {"32 bits keep alpha", 2, 32, Bytes{0x81, 0x30, 0x20, 0x10, 0x99},
     Bytes{0x10, 0x20, 0x30, 0x99, 0x10, 0x20, 0x30, 0x99}, nullptr},
    {"a run past the last pixel",
     3,
     24,
     Bytes{0x81} + kBlueGreenRed + Bytes{0x81} + kBlueGreenRed,
     {},
     kTooMany},
    {"a raw packet past the last pixel",
     2,
     24,
     Bytes{0x02} + repeat(kBlueGreenRed, 3),
     {},
     kTooMany},
    {"data ending before the last pixel", 4, 24, Bytes{0x81} + kBlueGreenRed, {}, kInvalid},
    {"a raw packet cut short", 4, 24, Bytes{0x03} + repeat(kBlueGreenRed, 2), {}, kInvalid},
    {"a run without its pixel", 1, 32, Bytes{0x80, 1, 2, 3}, {}, kInvalid},
};

TEST(TgaDecoder, RunLengthPackets) {
    for (const RunLengthCase& c : kRunLengthCases) {
        SCOPED_TRACE(c.name);
        test::MessageRecorder messages;
        auto image = decode(tgaHeader(10, c.width, 1, c.depth) + c.packets, messages.layer());
        if (c.message) {
            EXPECT_FALSE(image);
            // ASSERT and not EXPECT, because the next lines read element 0.
            ASSERT_EQ(messages.messages.size(), 1u);
            EXPECT_EQ(messages.messages[0].text, c.message);
            EXPECT_EQ(messages.messages[0].caption, "ERROR");
            // A refused file has no image, so the pixel checks below don't apply.
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->bitsPerPixel, c.depth);
        EXPECT_EQ(pixelsOf(*image), c.expected);
        EXPECT_TRUE(messages.messages.empty());
    }
}

// The caption varies too: an origin other than zero is reported as "Invalid Image", the other
// refusals as "ERROR".
struct RefusedCase {
    const char* name;
    Bytes file;
    const char* caption;
    const char* text;
};

TEST(TgaDecoder, RefusedHeadersShowTheirMessage) {
    // The blank at the end belongs to the text, which is compared exactly.
    const char* const wrongType = "TGALoader: TGA file be type 2 or type 10 ";
    // The y origin 256 has a low byte of 0, so the test must look at both bytes. The cut raw image
    // needs 2 x 2 x 3 = 12 bytes and has 9. The huge one would need 65535 x 65535 x 4 =
    // 17179344900 bytes, more than 32 bits can count, while its single packet yields 128 pixels.
    const RefusedCase cases[] = {
        {"x origin not zero", tgaHeader(2, 1, 1, 24, 5, 0) + kBlueGreenRed, "Invalid Image",
         wrongType},
        {"y origin not zero", tgaHeader(10, 1, 1, 24, 0, 256) + Bytes{0x80} + kBlueGreenRed,
         "Invalid Image", wrongType},
        {"16 bits", tgaHeader(2, 1, 1, 16) + Bytes{0, 0}, "ERROR", kInvalid},
        {"8 bits", tgaHeader(10, 1, 1, 8) + Bytes{0x80, 0}, "ERROR", kInvalid},
        {"width 0", tgaHeader(2, 0, 1, 24) + kBlueGreenRed, "ERROR", kInvalid},
        {"height 0", tgaHeader(2, 1, 0, 24) + kBlueGreenRed, "ERROR", kInvalid},
        {"raw pixels cut short", tgaHeader(2, 2, 2, 24) + repeat(kBlueGreenRed, 3), "ERROR",
         kInvalid},
        {"a huge image in a tiny file", tgaHeader(10, 65535, 65535, 32) + Bytes{0xFF, 1, 2, 3, 4},
         "ERROR", kInvalid},
        {"header cut after the origin", slice(tgaHeader(2, 1, 1, 24), 0, 12), "ERROR", kInvalid},
        {"header cut inside the origin", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, "ERROR", kInvalid},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::MessageRecorder messages;
        EXPECT_FALSE(decode(c.file, messages.layer()));
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(messages.messages[0].caption, c.caption);
        EXPECT_EQ(messages.messages[0].text, c.text);
        EXPECT_EQ(messages.messages[0].buttons, MessageButtons::Ok);
    }
}

// These files fail before the decoder takes them for TGA. Seven bytes are too few for that and
// stay silent, whereas the ten-byte header in the test above already earns a message.
TEST(TgaDecoder, HeadersOutsideTheFormatTestAreNotRecognisedSilently) {
    const Bytes valid = tgaHeader(2, 1, 1, 24) + kBlueGreenRed;
    // The first two rows each replace one leading byte of the valid file, byte 0 by 4 and byte 1
    // by 1, so nothing else can be the cause.
    const std::pair<const char*, Bytes> cases[] = {
        {"an ID field", Bytes{4} + slice(valid, 1, valid.size())},
        {"a colour map", Bytes{0, 1} + slice(valid, 2, valid.size())},
        {"type 1 (colour-mapped)", tgaHeader(1, 1, 1, 24) + kBlueGreenRed},
        {"type 3 (grey)", tgaHeader(3, 1, 1, 24) + kBlueGreenRed},
        {"only seven bytes", Bytes{0, 0, 2, 0, 0, 0, 0}},
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        test::MessageRecorder messages;
        EXPECT_FALSE(decode(file, messages.layer()));
        EXPECT_TRUE(messages.messages.empty());
    }
}

} // namespace
} // namespace dp
