// Hand-made archives for the reader's fault tests: every header field can be set, including
// wrong ones, and CRCs are computed unless a test breaks them on purpose.
#pragma once

#include "data/RarCrypt.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dp::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline void put16(Bytes& b, unsigned v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void set16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
inline std::uint16_t crc16Of(const Bytes& b, std::size_t from, std::size_t to) {
    return std::uint16_t(rarCrc32(0, b.data() + from, to - from));
}

// One file header of the 1.5-2.x block format and the data after it.
struct TestFile {
    std::string name = "a.txt";
    Bytes content = bytesOf("hello, archive");
    std::uint8_t version = 20;
    std::uint8_t method = 0x30;
    std::uint16_t flags = 0x8000;
    std::uint8_t host = 2;
    std::uint32_t attributes = 0x20;
    std::optional<std::string> password; // encrypts the stored data with the version's cipher
    std::optional<std::uint32_t> crc;    // default: CRC-32 of content
    std::optional<std::uint32_t> unpackedSize;
    std::optional<std::uint32_t> packedSize;        // default: the data written
    std::uint32_t highPacked = 0, highUnpacked = 0; // written when flags has 0x100
    std::optional<std::uint16_t> nameSize;
    std::optional<std::uint16_t> headSize;
    Bytes nameBytes; // replaces `name` when not empty (zero bytes, Unicode tails)
    Bytes afterName; // salt, extended time, embedded comment ...
    std::size_t crcCoversAfterName = SIZE_MAX; // bytes of afterName inside the header CRC
    bool breakCrc = false;
    std::optional<Bytes> data; // replaces the (encrypted) content as written
};

class TestArchive15 {
  public:
    explicit TestArchive15(std::uint16_t mainFlags = 0, Bytes mainExtra = {},
                           bool crcOverFirst13 = false) {
        bytes = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
        const std::size_t at = bytes.size();
        put16(bytes, 0);
        bytes.push_back(0x73);
        put16(bytes, mainFlags);
        put16(bytes, unsigned(13 + mainExtra.size()));
        put16(bytes, 0);
        put32(bytes, 0);
        bytes.insert(bytes.end(), mainExtra.begin(), mainExtra.end());
        set16(bytes, at, crc16Of(bytes, at + 2, crcOverFirst13 ? at + 13 : bytes.size()));
    }

    TestArchive15& file(const TestFile& f) {
        Bytes data = f.data ? *f.data : encryptedContent(f);
        const Bytes name = f.nameBytes.empty() ? bytesOf(f.name) : f.nameBytes;
        Bytes h;
        put16(h, 0);
        h.push_back(0x74);
        put16(h, f.flags);
        put16(h, 0);
        put32(h, f.packedSize.value_or(std::uint32_t(data.size())));
        put32(h, f.unpackedSize.value_or(std::uint32_t(f.content.size())));
        h.push_back(f.host);
        put32(h, f.crc.value_or(rarCrc32(0, f.content.data(), f.content.size())));
        put32(h, 0x21000000); // 1996-08-00, any DOS time
        h.push_back(f.version);
        h.push_back(f.method);
        put16(h, f.nameSize.value_or(std::uint16_t(name.size())));
        put32(h, f.attributes);
        if (f.flags & 0x100) {
            put32(h, f.highPacked);
            put32(h, f.highUnpacked);
        }
        h.insert(h.end(), name.begin(), name.end());
        const std::size_t crcEnd = h.size() + std::min(f.crcCoversAfterName, f.afterName.size());
        h.insert(h.end(), f.afterName.begin(), f.afterName.end());
        set16(h, 5, f.headSize.value_or(std::uint16_t(h.size())));
        std::uint16_t crc = crc16Of(h, 2, crcEnd);
        if (f.breakCrc) crc ^= 0x5555;
        set16(h, 0, crc);
        bytes.insert(bytes.end(), h.begin(), h.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }

    // A block of any other type with a correct CRC over its header.
    TestArchive15& block(std::uint8_t type, std::uint16_t flags, Bytes fields, Bytes data = {},
                         bool checkedCrc = true) {
        Bytes h;
        put16(h, 0);
        h.push_back(type);
        put16(h, flags);
        put16(h, unsigned(7 + fields.size()));
        h.insert(h.end(), fields.begin(), fields.end());
        set16(h, 0, checkedCrc ? crc16Of(h, 2, h.size()) : 0xBEEF);
        bytes.insert(bytes.end(), h.begin(), h.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }

    static Bytes encryptedContent(const TestFile& f) {
        Bytes data = f.content;
        if (!f.password) return data;
        if (f.version == 15) {
            RarCipher15(*f.password).crypt(data.data(), data.size());
        } else {
            data.resize((data.size() + 15) & ~std::size_t(15), 0xAA);
            RarCipher20(*f.password).encrypt(data.data(), data.size());
        }
        return data;
    }

    Bytes bytes;
};

// The RAR 1.4 format: main header, then file headers without a block type or CRC.
class TestArchive14 {
  public:
    explicit TestArchive14(std::uint8_t flags = 0, std::uint16_t headSize = 7) {
        bytes = {0x52, 0x45, 0x7E, 0x5E};
        put16(bytes, headSize);
        bytes.push_back(flags);
    }
    TestArchive14& file(const std::string& name, const Bytes& content, std::uint8_t flags = 0,
                        std::uint8_t attributes = 0x20,
                        std::optional<std::uint16_t> headSize = std::nullopt,
                        std::optional<std::uint16_t> checksum = std::nullopt) {
        put32(bytes, std::uint32_t(content.size()));
        put32(bytes, std::uint32_t(content.size()));
        put16(bytes, checksum.value_or(rarChecksum14(content.data(), content.size())));
        put16(bytes, headSize.value_or(std::uint16_t(21 + name.size())));
        put32(bytes, 0x21000000);
        bytes.push_back(attributes);
        bytes.push_back(flags);
        bytes.push_back(2);
        bytes.push_back(std::uint8_t(name.size()));
        bytes.push_back(0);
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.insert(bytes.end(), content.begin(), content.end());
        return *this;
    }
    Bytes bytes;
};

} // namespace dp::test
