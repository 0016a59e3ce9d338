/*
 * Estimates in bytes what an offline run's pictures cost and turns a size that is too large into a
 * one-line error. The estimate multiplies the pixels by a driver share plus a share for each frame
 * buffer, and the buffer count follows from the mode and the output name. The budget check needs
 * only the options, while the driver check queries GL and so needs a current context.
 */
#include "offline/FrameBudget.h"

#include "offline/Capture.h"
#include "offline/FfmpegPipe.h"
#include "platform/GL.h"

namespace dp {

namespace {

std::string sizeText(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Rounds up, so an estimate one byte over the 3072 MiB budget reads 3073 MiB and the message never
// shows two equal figures.
std::string mebibytes(std::int64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

} // namespace

std::int32_t captureFrameBuffers(const OfflineOptions& options) {
    if (options.mode != OfflineMode::Capture) return 0;
    // As the sinks make them: a video's four, a folder's encoders plus two.
    if (videoContainerOf(options.outputDir) != VideoContainer::None) return 4;
    return encoderThreads(options.threads) + 2;
}

std::int64_t offlinePictureBytes(const OfflineOptions& options, std::int32_t width,
                                 std::int32_t height) {
    // Widened before multiplying, since 65536x65536 would overflow 32 bits. A 3840x2160 video has
    // 8294400 pixels at 16 + 4 * 10 = 56 bytes, about 443 MiB.
    const std::int64_t pixels = std::int64_t(width) * height;
    return pixels * (FrameBudget::kGlBytesPerPixel +
                     captureFrameBuffers(options) * FrameBudget::kFrameBytesPerPixel);
}

bool checkFrameBudget(const OfflineOptions& options, std::string& error) {
    if (options.width <= 0 || options.height <= 0) return true;
    const std::int64_t bytes = offlinePictureBytes(options, options.width, options.height);
    if (bytes <= FrameBudget::kBudgetBytes) return true;
    const std::int32_t buffers = captureFrameBuffers(options);
    error = "--size " + sizeText(options.width, options.height) + " needs about " +
            mebibytes(bytes) + " for its pictures (" +
            std::to_string(FrameBudget::kGlBytesPerPixel) + " bytes a pixel in the driver" +
            (buffers > 0 ? " and " + std::to_string(FrameBudget::kFrameBytesPerPixel) +
                               " in each of " + std::to_string(buffers) + " frame buffers"
                         : std::string()) +
            "), more than the " + mebibytes(FrameBudget::kBudgetBytes) +
            " an offline run may take" +
            (buffers > 2 && options.mode == OfflineMode::Capture &&
                     videoContainerOf(options.outputDir) == VideoContainer::None
                 ? "; fewer --threads keep fewer frames"
                 : "");
    return false;
}

bool checkDriverLimit(std::int32_t width, std::int32_t height, std::string& error) {
    GLint largest[2] = {0, 0};
    gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    // The zeros set above remain if the query writes nothing; an unknown limit then refuses no
    // size.
    if (largest[0] <= 0 || largest[1] <= 0) return true;
    if (width <= largest[0] && height <= largest[1]) return true;
    error = "--size " + sizeText(width, height) + " is beyond the GL driver's largest picture, " +
            sizeText(largest[0], largest[1]);
    return false;
}

} // namespace dp
