// The fixture folder's MANIFEST.tsv: one row per archive member with its expected result.
#pragma once

#include "support/Fixtures.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace dp::test {

struct RarManifestRow {
    std::string archive;  // path below fixtures/rar
    std::string password; // empty when the manifest says "-"
    bool hasPassword = false;
    std::string member; // "*" for every member, "(none)" for an empty archive
    std::string unpackVersion;
    std::string method; // "0(raw)", "3(raw)", "0x30(m0)", ...
    std::string sha256;
    std::string expected; // ok, fail, unsupported, reject-volume, reject-sfx, empty

    bool stored() const { return method.rfind("0(", 0) == 0 || method.rfind("0x30", 0) == 0; }
};

inline std::filesystem::path rarFixturesDir() {
    return fixturesDir() / "rar";
}

inline std::vector<RarManifestRow> loadRarManifest() {
    std::vector<RarManifestRow> rows;
    std::ifstream in(rarFixturesDir() / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() < 11) continue;
        RarManifestRow row;
        row.archive = f[0];
        row.hasPassword = f[1] != "-";
        row.password = row.hasPassword ? f[1] : "";
        row.member = f[2];
        row.unpackVersion = f[3];
        row.method = f[4];
        row.sha256 = f[9];
        row.expected = f[10];
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<std::uint8_t> readFixture(const std::string& archive) {
    std::ifstream in(rarFixturesDir() / archive, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

} // namespace dp::test
