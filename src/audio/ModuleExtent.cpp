#include "audio/ModuleExtent.h"

#include <algorithm>
#include <cstring>

namespace dp {
namespace {

// Little- and big-endian reads that give 0 past the end: a field cut off reads as nothing, the
// part it belongs to still counts up to its own header's end, and the measure is a lower bound.
class Bytes {
  public:
    explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const { return bytes_.size(); }
    std::uint32_t u8(std::uint64_t at) const {
        if (at < size()) return bytes_[at];
        cut = true;
        reach = std::max(reach, at + 1);
        return 0;
    }
    std::uint32_t le16(std::uint64_t at) const { return u8(at) | u8(at + 1) << 8; }
    std::uint32_t le32(std::uint64_t at) const { return le16(at) | le16(at + 2) << 16; }
    std::uint32_t be16(std::uint64_t at) const { return u8(at) << 8 | u8(at + 1); }
    bool has(std::uint64_t at, const char* text) const {
        const std::size_t n = std::strlen(text);
        return at + n <= size() && std::memcmp(bytes_.data() + at, text, n) == 0;
    }

    // Set once a read (or a header the measure needs) lies past the end.
    mutable bool cut = false;
    // One past the furthest byte read past the end: the file needs at least that much, whatever
    // the fields read as nothing make of the rest.
    mutable std::uint64_t reach = 0;

  private:
    std::span<const std::uint8_t> bytes_;
};

// How many of a table's `count` entries of `width` bytes from `table` start inside the file. An
// entry wholly past the end reads as 0, which every table here takes as "none", so the walk can
// stop there (a header may claim 65535 of each) once the cut is noted.
std::uint64_t entriesWithin(const Bytes& b, std::uint64_t table, std::uint64_t count,
                            std::uint64_t width) {
    const std::uint64_t within = table >= b.size() ? 0 : (b.size() - table + width - 1) / width;
    if (within >= count) return count;
    b.cut = true;
    return within;
}

bool isDigit(std::uint32_t c) {
    return c >= '0' && c <= '9';
}

// Channels named by a MOD's tag at 1080; 0 for a tag it does not know (or FLT8, whose
// patterns are stored as pairs of 4-channel halves).
std::uint32_t modChannels(const Bytes& b) {
    for (const char* four : {"M.K.", "M!K!", "M&K!", "FLT4", "FEST", "NSMS", "LARD", "N.T."})
        if (b.has(1080, four)) return 4;
    for (const char* eight : {"CD81", "OKTA", "OCTA"})
        if (b.has(1080, eight)) return 8;
    const std::uint32_t c0 = b.u8(1080), c1 = b.u8(1081), c2 = b.u8(1082), c3 = b.u8(1083);
    if (isDigit(c0) && c1 == 'C' && c2 == 'H' && c3 == 'N') return c0 - '0';
    if (isDigit(c0) && isDigit(c1) && c2 == 'C' && (c3 == 'H' || c3 == 'N'))
        return (c0 - '0') * 10 + (c1 - '0');
    if (b.has(1080, "TDZ") && isDigit(c3)) return c3 - '0';
    return 0;
}

std::optional<std::uint64_t> modSize(const Bytes& b) {
    if (b.size() < 1084) return std::nullopt;
    const std::uint32_t channels = modChannels(b);
    if (channels == 0) return std::nullopt;
    std::uint32_t highest = 0;
    for (std::uint64_t i = 0; i < 128; ++i)
        highest = std::max(highest, b.u8(952 + i));
    std::uint64_t end = 1084 + std::uint64_t(highest + 1) * 64 * channels * 4;
    for (std::uint64_t i = 0; i < 31; ++i)
        end += std::uint64_t(b.be16(20 + 30 * i + 22)) * 2;
    return end;
}

// XM 1.04: the header's size, then each pattern (header and packed data) and each instrument
// (header, its sample headers, then their data), one after the other.
std::optional<std::uint64_t> xmSize(const Bytes& b) {
    if (!b.has(0, "Extended Module: ") || b.le16(58) != 0x0104) return std::nullopt;
    const std::uint32_t patterns = b.le16(70), instruments = b.le16(72);
    // Beyond what any tracker writes the header is not one to measure.
    if (patterns > 256 || instruments > 256) return std::nullopt;
    std::uint64_t at = 60 + std::uint64_t(b.le32(60));
    for (std::uint32_t p = 0; p < patterns; ++p) {
        if (at + 9 > b.size()) return b.cut = true, at + 9;
        at += std::uint64_t(b.le32(at)) + b.le16(at + 7);
    }
    for (std::uint32_t i = 0; i < instruments; ++i) {
        if (at + 29 > b.size()) return b.cut = true, at + 29;
        const std::uint64_t header = b.le32(at);
        const std::uint32_t samples = b.le16(at + 27);
        if (samples > 256) return std::nullopt;
        if (samples == 0) {
            at += std::max<std::uint64_t>(header, 29);
            continue;
        }
        const std::uint64_t sampleHeader = b.le32(at + 29);
        std::uint64_t headers = at + std::max<std::uint64_t>(header, 33);
        std::uint64_t data = 0;
        for (std::uint32_t s = 0; s < samples; ++s, headers += sampleHeader) {
            if (headers + 18 > b.size()) return b.cut = true, headers + 18;
            const std::uint64_t length = b.le32(headers);
            // ModPlug's 4-bit ADPCM: a 16-byte table, then two samples a byte.
            data += b.u8(headers + 17) == 0xAD && !(b.u8(headers + 14) & 0x10)
                        ? 16 + (length + 1) / 2
                        : length;
        }
        at = headers + data;
    }
    return at;
}

// Bytes of one S3M or IT sample's data: samples x (2 if 16-bit) x (2 if stereo).
std::uint64_t pcmBytes(std::uint64_t length, bool sixteenBit, bool stereo) {
    return length * (sixteenBit ? 2 : 1) * (stereo ? 2 : 1);
}

std::optional<std::uint64_t> s3mSize(const Bytes& b) {
    if (!b.has(44, "SCRM") || b.u8(29) != 16) return std::nullopt;
    const std::uint64_t orders = b.le16(32), instruments = b.le16(34), patterns = b.le16(36);
    const std::uint64_t pointers = 96 + orders;
    std::uint64_t end = pointers + 2 * (instruments + patterns) + (b.u8(53) == 252 ? 32 : 0);
    for (std::uint64_t i = 0, n = entriesWithin(b, pointers, instruments, 2); i < n; ++i) {
        const std::uint64_t at = std::uint64_t(b.le16(pointers + 2 * i)) * 16;
        if (at == 0) continue;
        end = std::max(end, at + 80);
        if (at + 80 > b.size()) b.cut = true;
        if (at + 80 > b.size() || b.u8(at) != 1 || b.u8(at + 30) != 0) continue;
        const std::uint64_t data = (std::uint64_t(b.u8(at + 13)) << 16 | b.le16(at + 14)) * 16;
        const std::uint32_t flags = b.u8(at + 31);
        const std::uint64_t bytes = pcmBytes(b.le32(at + 16), flags & 4, flags & 2);
        if (data != 0 && bytes != 0) end = std::max(end, data + bytes);
    }
    const std::uint64_t patternPointers = pointers + 2 * instruments;
    for (std::uint64_t p = 0, n = entriesWithin(b, patternPointers, patterns, 2); p < n; ++p) {
        const std::uint64_t at = std::uint64_t(b.le16(patternPointers + 2 * p)) * 16;
        // The packed length counts its own two bytes.
        if (at != 0) end = std::max(end, at + std::max<std::uint64_t>(b.le16(at), 2));
    }
    return end;
}

// A compressed IT sample is a chain of blocks, each a 16-bit byte count and that many bytes,
// one per 32768 samples (16384 at 16 bits) of each channel: its end is where the chain ends.
// `steps` bounds the walk over all samples (each block takes at least two bytes, so a file
// needs fewer steps than half its size); none once it is spent.
std::optional<std::uint64_t> compressedEnd(const Bytes& b, std::uint64_t at, std::uint64_t length,
                                           std::uint32_t flags, std::uint64_t& steps) {
    const std::uint64_t perBlock = (flags & 2) ? 0x4000 : 0x8000;
    std::uint64_t blocks = (length + perBlock - 1) / perBlock * ((flags & 4) ? 2 : 1);
    for (; blocks > 0; --blocks) {
        if (steps == 0) return std::nullopt;
        --steps;
        if (at + 2 > b.size()) return b.cut = true, at + 2;
        at += 2 + std::uint64_t(b.le16(at));
    }
    return at;
}

std::optional<std::uint64_t> itSize(const Bytes& b) {
    if (!b.has(0, "IMPM")) return std::nullopt;
    const std::uint64_t orders = b.le16(32), instruments = b.le16(34), samples = b.le16(36),
                        patterns = b.le16(38);
    const std::uint64_t pointers = 192 + orders;
    std::uint64_t end = pointers + 4 * (instruments + samples + patterns);
    const bool newInstruments = b.le16(42) >= 0x200;
    std::uint64_t steps = b.size() / 2 + 1024;
    for (std::uint64_t i = 0, n = entriesWithin(b, pointers, instruments, 4); i < n; ++i) {
        const std::uint64_t at = b.le32(pointers + 4 * i);
        if (at != 0 && newInstruments) end = std::max(end, at + 554);
    }
    const std::uint64_t samplePointers = pointers + 4 * instruments;
    for (std::uint64_t s = 0, n = entriesWithin(b, samplePointers, samples, 4); s < n; ++s) {
        const std::uint64_t at = b.le32(samplePointers + 4 * s);
        if (at == 0) continue;
        end = std::max(end, at + 80);
        if (at + 80 > b.size()) {
            b.cut = true;
            continue;
        }
        const std::uint32_t flags = b.u8(at + 18);
        if (!(flags & 1)) continue; // no data
        const std::uint64_t length = b.le32(at + 48), data = b.le32(at + 72);
        if (flags & 8) {
            const std::optional<std::uint64_t> packed =
                compressedEnd(b, data, length, flags, steps);
            if (!packed) return std::nullopt;
            if (length != 0) end = std::max(end, *packed);
            continue;
        }
        // ModPlug's 4-bit ADPCM: a 16-byte table, then two samples a byte.
        const std::uint64_t bytes =
            b.u8(at + 46) == 0xFF ? 16 + (length + 1) / 2 : pcmBytes(length, flags & 2, flags & 4);
        if (length != 0) end = std::max(end, data + bytes);
    }
    const std::uint64_t patternPointers = samplePointers + 4 * samples;
    for (std::uint64_t p = 0, n = entriesWithin(b, patternPointers, patterns, 4); p < n; ++p) {
        const std::uint64_t at = b.le32(patternPointers + 4 * p);
        if (at != 0) end = std::max(end, at + 8 + b.le16(at));
    }
    return end;
}

} // namespace

std::optional<ModuleExtent> moduleExtent(std::span<const std::uint8_t> bytes) {
    for (auto measure : {xmSize, itSize, s3mSize, modSize}) {
        const Bytes b(bytes);
        if (std::optional<std::uint64_t> size = measure(b))
            return ModuleExtent{std::max(*size, b.reach), b.cut};
    }
    return std::nullopt;
}

std::string moduleTruncationText(std::span<const std::uint8_t> bytes) {
    const std::optional<ModuleExtent> extent = moduleExtent(bytes);
    if (!extent || extent->declared <= bytes.size()) return {};
    return std::string("the module is truncated: its header declares ") +
           (extent->atLeast ? "at least " : "") + std::to_string(extent->declared) +
           " bytes, the file has " + std::to_string(bytes.size()) + " (it plays partly)";
}

} // namespace dp
