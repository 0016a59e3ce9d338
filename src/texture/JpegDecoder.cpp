// JFIF JPEG through libjpeg's IJG interface, from memory. A fatal library error jumps back here
// and ends the decode with null; data that ends early is closed with a fake end-of-image
// marker, so the library fills the missing rows and the row loop always ends.
#include "texture/ImageDecoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it needs the library's types.
#include <jerror.h>

namespace dp::detail {

namespace {

// A progressive file can repeat its scans until decoding takes minutes; real files use a few.
constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf recovery;
};

struct MemorySource {
    jpeg_source_mgr library;
    bool ranOut; // the data ended and the end marker was made up
};

// Everything that must survive a jump back to the recovery point lives outside the function
// that sets it.
struct JpegDecode {
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    jpeg_progress_mgr progress;
    const std::uint8_t* bytes;
    std::size_t size;
    std::unique_ptr<Image> image;
};

[[noreturn]] void onFatalError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}

// The library prints its warnings ("Premature end of JPEG file") to stderr; the caller words
// what went wrong (rowsMissing), so nothing of the library's reaches stderr.
void onMessage(j_common_ptr) {}

void onProgress(j_common_ptr cinfo) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) onFatalError(cinfo);
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    // The whole file was the one buffer; past its end the library gets an end-of-image marker.
    static const JOCTET fakeEnd[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    reinterpret_cast<MemorySource*>(cinfo->src)->ranOut = true;
    cinfo->src->next_input_byte = fakeEnd;
    cinfo->src->bytes_in_buffer = sizeof fakeEnd;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    const std::size_t skip = std::size_t(count);
    if (skip > src->bytes_in_buffer) {
        // Skipping past the end leaves nothing; the next fill ends the image.
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        return;
    }
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

void installMemorySource(j_decompress_ptr cinfo, const std::uint8_t* bytes, std::size_t size) {
    // The reader's buffer outlives the decode, so the source reads it in place.
    auto* src = static_cast<MemorySource*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
    src->library.init_source = initSource;
    src->library.fill_input_buffer = fillInputBuffer;
    src->library.skip_input_data = skipInputData;
    src->library.resync_to_restart = jpeg_resync_to_restart;
    src->library.term_source = termSource;
    src->library.next_input_byte = bytes;
    src->library.bytes_in_buffer = size;
    src->ranOut = false;
    cinfo->src = &src->library;
}

// Only trivially destructible locals here: a library error jumps back to the setjmp below.
bool run(JpegDecode& d) {
    j_decompress_ptr cinfo = &d.cinfo;
    if (setjmp(d.errors.recovery)) return false;
    jpeg_create_decompress(cinfo);
    d.progress.progress_monitor = onProgress;
    cinfo->progress = &d.progress;
    installMemorySource(cinfo, d.bytes, d.size);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;

    // Three components give RGB; one gives grey, which is spread over red, green and blue
    // because an Image holds only 24 or 32 bits. CMYK and the like are refused.
    const int components = cinfo->num_components;
    if (components != 3 && components != 1) return false;
    d.image = createImage(cinfo->image_width, cinfo->image_height, 24);
    if (!d.image) return false;

    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != d.image->width || cinfo->output_height != d.image->height ||
        cinfo->output_components != components)
        return false;
    const std::size_t width = cinfo->output_width;
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 JDIMENSION(width * std::size_t(components)), 1);
    std::uint8_t* out = d.image->pixels.get();
    while (cinfo->output_scanline < cinfo->output_height) {
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) return false;
        const JSAMPLE* in = row[0];
        if (components == 3) {
            std::memcpy(out, in, width * 3);
        } else {
            for (std::size_t x = 0; x < width; ++x)
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
        }
        out += width * 3;
    }
    // Taken before the end marker is looked for: a file that lacks only the marker is whole.
    d.image->rowsMissing = reinterpret_cast<MemorySource*>(cinfo->src)->ranOut;
    jpeg_finish_decompress(cinfo);
    return true;
}

} // namespace

std::unique_ptr<Image> decodeJpeg(const std::uint8_t* bytes, std::size_t size, MessageLayer&) {
    JpegDecode d{};
    d.bytes = bytes;
    d.size = size;
    d.cinfo.err = jpeg_std_error(&d.errors.library);
    d.errors.library.error_exit = onFatalError;
    d.errors.library.output_message = onMessage;
    const bool ok = run(d);
    // Safe also when creation itself failed: the library frees only what it made.
    jpeg_destroy_decompress(&d.cinfo);
    if (!ok) return nullptr;
    return std::move(d.image);
}

} // namespace dp::detail
