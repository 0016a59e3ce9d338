// The capture's own PNG writer: straight from the read-back's rows (RGB or B, G, R, x; bottom row
// first), byte for byte the file writePng makes of the same picture, on either side of the size
// where libpng narrows its zlib window, for odd widths and single rows (zlib); the ISA-L and stored
// files hold the same pixels, in the same bytes on every run and in every thread.
#include "offline/FrameWriter.h"
#include "platform/MessageBox.h"
#include "texture/Image.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace dp {
namespace {

// A picture with flat areas, gradients and noise, as RGB rows top first.
std::vector<std::uint8_t> picture(std::int32_t width, std::int32_t height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            const bool noisy = (x / 7 + y / 5) % 3 == 0;
            p[0] = std::uint8_t(noisy ? random() : x * 3);
            p[1] = std::uint8_t(noisy ? random() : y * 2);
            p[2] = std::uint8_t(x < width / 2 ? 40 : 200);
        }
    return rgb;
}

// The read-back's layout of the same picture: bottom row first, 3 or 4 bytes a pixel.
std::vector<std::uint8_t> readBack(const std::vector<std::uint8_t>& rgb, std::int32_t width,
                                   std::int32_t height, std::int32_t bytesPerPixel) {
    std::vector<std::uint8_t> out(std::size_t(width) * std::size_t(height) *
                                  std::size_t(bytesPerPixel));
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* in =
                &rgb[(std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)) * 3];
            std::uint8_t* o = &out[(std::size_t(y) * std::size_t(width) + std::size_t(x)) *
                                   std::size_t(bytesPerPixel)];
            if (bytesPerPixel == 3) {
                std::memcpy(o, in, 3);
            } else {
                o[0] = in[2];
                o[1] = in[1];
                o[2] = in[0];
                o[3] = 0x5a; // whatever the unused byte holds, it is not written
            }
        }
    return out;
}

TEST(FramePng, ZlibIsWritePngsFileByteForByteAndEveryKindHoldsTheSamePixelsEveryTime) {
    struct Size {
        std::int32_t width;
        std::int32_t height;
    };
    // 16 KiB of filtered rows is where libpng narrows its window: 78 x 70 is 16,450 bytes.
    const Size sizes[] = {{1, 1},   {3, 2},    {16, 12},  {77, 70},   {78, 70},
                          {33, 24}, {2000, 1}, {1, 3000}, {800, 600}, {1021, 37}};
    const auto scratchFile = std::filesystem::temp_directory_path() /
                             ("dp_frame_png_" + std::to_string(::getpid()) + ".png");
    std::vector<std::uint8_t> out;
    PngScratch scratch;
    for (const Size& size : sizes) {
        const auto rgb = picture(size.width, size.height, unsigned(size.width * 31 + size.height));
        std::vector<const std::uint8_t*> rows(std::size_t(size.height));
        for (std::int32_t y = 0; y < size.height; ++y)
            rows[std::size_t(y)] = &rgb[std::size_t(y) * std::size_t(size.width) * 3];
        std::string error;
        ASSERT_TRUE(
            writePng(scratchFile.string(), size.width, size.height, rows.data(), error, nullptr))
            << error;
        std::ifstream in(scratchFile, std::ios::binary);
        const std::vector<std::uint8_t> expected(std::istreambuf_iterator<char>(in), {});
        for (std::int32_t bytesPerPixel : {3, 4}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                         std::to_string(bytesPerPixel) + " bytes a pixel");
            const auto pixels = readBack(rgb, size.width, size.height, bytesPerPixel);
            const FramePixels frame{pixels.data(), size.width, size.height, bytesPerPixel};
            ASSERT_TRUE(encodeFramePng(frame, PngCompression::Zlib, out, scratch, error)) << error;
            EXPECT_EQ(out, expected);

            for (PngCompression kind :
                 {PngCompression::Isal, PngCompression::Zlib, PngCompression::Stored}) {
                SCOPED_TRACE(pngDeflateName(kind));
                // A reused scratch (the last frame's tables, a grown buffer) and a fresh one
                // (another encoder thread's) give the same file.
                ASSERT_TRUE(encodeFramePng(frame, kind, out, scratch, error)) << error;
                MessageLayer messages;
                const auto image = decodeImage(out.data(), out.size(), messages);
                ASSERT_TRUE(image);
                ASSERT_EQ(image->width, std::uint32_t(size.width));
                ASSERT_EQ(image->height, std::uint32_t(size.height));
                EXPECT_EQ(std::memcmp(image->pixels.get(), rgb.data(), rgb.size()), 0);
                PngScratch fresh;
                std::vector<std::uint8_t> again;
                ASSERT_TRUE(encodeFramePng(frame, kind, again, fresh, error)) << error;
                EXPECT_EQ(again, out);
                if (kind == PngCompression::Stored) {
                    EXPECT_GT(out.size(), rgb.size()) << "stored blocks hold every byte";
                }
            }
        }
    }
    std::filesystem::remove(scratchFile);
}

} // namespace
} // namespace dp
