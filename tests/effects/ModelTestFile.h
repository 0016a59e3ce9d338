// Builds small "modelawe.bin" files chunk by chunk for the model and Helix tests, and writes
// them where a directory FileSystem finds them.
#pragma once

#include "data/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dp::test {

using Bytes = std::vector<std::uint8_t>;

// Writes the least significant byte first: 258 becomes 02 01 00 00. The cast to unsigned makes the
// shifts plain bit moves for negative values too, so -2 becomes FE FF FF FF.
inline void putInt(Bytes& b, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
}
inline void putFloat(Bytes& b, float f) {
    std::int32_t v;
    // Copies the bit pattern instead of converting the number: 1.0f (3F800000) is stored as 00 00
    // 80 3F, where a cast to int would store 1.
    std::memcpy(&v, &f, 4);
    putInt(b, v);
}

// Builder whose chunk methods append to `bytes` and return the object, so calls chain and their
// order is the order in the file. It checks neither counts nor indices nor the closing chunk, so a
// test can also build incomplete or contradictory files.
class ModelFile {
  public:
    enum : std::uint8_t { kEnd = 0, kObject = 1, kMaterial = 2 };

    // One chunk with the length field as given (not necessarily the payload's size).
    ModelFile& chunk(std::uint8_t kind, std::uint8_t index, std::uint8_t property,
                     std::uint32_t lengthField, const Bytes& payload) {
        // The zero fills up the first four bytes, so the length field begins at offset 4 of the
        // chunk and the payload at offset 8.
        bytes.insert(bytes.end(), {kind, index, property, 0});
        putInt(bytes, std::int32_t(lengthField));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    ModelFile& chunk(std::uint8_t kind, std::uint8_t index, std::uint8_t property,
                     const Bytes& payload) {
        return chunk(kind, index, property, std::uint32_t(payload.size()), payload);
    }
    static Bytes ints(std::initializer_list<std::int32_t> values) {
        Bytes b;
        for (std::int32_t v : values)
            putInt(b, v);
        return b;
    }
    static Bytes element(std::int32_t index, std::initializer_list<float> values) {
        // The index comes first as an integer, then the floats: three floats make 16 bytes in all,
        // two make 12.
        Bytes b = ints({index});
        for (float f : values)
            putFloat(b, f);
        return b;
    }
    static Bytes text(const std::string& s) {
        Bytes b(s.begin(), s.end());
        // The closing zero counts towards the chunk's length: a name of three letters gives a
        // payload of 4 bytes.
        b.push_back(0);
        return b;
    }

    ModelFile& objectCount(std::int32_t n) { return chunk(kObject, 0, 0, ints({n})); }
    ModelFile& materialCount(std::int32_t n) { return chunk(kMaterial, 0, 0, ints({n})); }
    ModelFile& name(std::uint8_t object, const std::string& s) {
        return chunk(kObject, object, 1, text(s));
    }
    ModelFile& textured(std::uint8_t object, char flag = 'Y') {
        return chunk(kObject, object, 2, Bytes{std::uint8_t(flag)});
    }
    // A count and its elements carry the same property number, here 4, and differ in payload: 4
    // bytes for the count, 16 for a vertex.
    ModelFile& vertexCount(std::uint8_t object, std::int32_t n) {
        return chunk(kObject, object, 4, ints({n}));
    }
    ModelFile& vertex(std::uint8_t object, std::int32_t i, float x, float y, float z) {
        return chunk(kObject, object, 4, element(i, {x, y, z}));
    }
    // Defaults to 0, and `triangle` leaves it so although three normals follow; a reader of that
    // file cannot take their number from here.
    ModelFile& normalCount(std::uint8_t object, std::int32_t payload = 0) {
        return chunk(kObject, object, 7, ints({payload}));
    }
    ModelFile& normal(std::uint8_t object, std::int32_t i, float x, float y, float z) {
        return chunk(kObject, object, 7, element(i, {x, y, z}));
    }
    ModelFile& texCoordCount(std::uint8_t object, std::int32_t n) {
        return chunk(kObject, object, 6, ints({n}));
    }
    ModelFile& texCoord(std::uint8_t object, std::int32_t i, float u, float v) {
        return chunk(kObject, object, 6, element(i, {u, v}));
    }
    ModelFile& faceCount(std::uint8_t object, std::int32_t n) {
        return chunk(kObject, object, 5, ints({n}));
    }
    // A face element chunk: length field 16, 36 bytes of payload.
    ModelFile& face(std::uint8_t object, std::int32_t i, float v0, float v1, float v2, float t0,
                    float t1, float t2, std::int32_t material) {
        // v0 to v2 and t0 to t2 go in as floats, the material as an integer: 16 bytes from
        // `element`, 4 for the zero, 12 for the t values and 4 for the material make 36.
        Bytes p = element(i, {v0, v1, v2});
        putInt(p, 0);
        for (float t : {t0, t1, t2})
            putFloat(p, t);
        putInt(p, material);
        // Needs the overload with an explicit length, as the other would write 36. The 16 covers
        // just the index and v0 to v2.
        return chunk(kObject, object, 5, 16, p);
    }
    ModelFile& materialName(std::uint8_t material, const std::string& s) {
        return chunk(kMaterial, material, 1, text(s));
    }
    ModelFile& end() { return chunk(kEnd, 0, 0, Bytes{}); }

    // One triangle (0,0,z), (1,0,z), (0,1,z) with normals (0,0,1), texture coordinates
    // (0,0), (1,0), (0,1) and one face of material `material`.
    ModelFile& triangle(std::uint8_t object, float z, std::int32_t material) {
        // Each count goes in before its elements. The object count, the name and the closing chunk
        // are left to the caller.
        vertexCount(object, 3).vertex(object, 0, 0, 0, z).vertex(object, 1, 1, 0, z);
        vertex(object, 2, 0, 1, z).normalCount(object);
        for (int i = 0; i < 3; ++i)
            normal(object, i, 0, 0, 1);
        texCoordCount(object, 3).texCoord(object, 0, 0, 0).texCoord(object, 1, 1, 0);
        texCoord(object, 2, 0, 1);
        return faceCount(object, 1).face(object, 0, 0, 1, 2, 0, 1, 2, material);
    }

    Bytes bytes;
};

// A fresh folder per test under the test temp directory; removed with the object.
class TempFolder {
  public:
    TempFolder() {
        // Null outside a running test, so the object must be created inside one. The path depends
        // on suite and test name alone: a second object in the same test would empty the first
        // one's folder.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::path(::testing::TempDir()) /
               ("dp_" + std::string(info->test_suite_name()) + "_" + info->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor, which would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void write(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(path / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The prefix a directory FileSystem puts before every name.
    std::string prefix() const { return path.string() + "/"; }

    std::filesystem::path path;
};

} // namespace dp::test
