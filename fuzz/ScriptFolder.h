// A scratch folder for the fuzz targets that take their input as a presentation's script.txt:
// made once per process in memory (/dev/shm) where there is one, else under /tmp, with one real
// picture beside the script, so "loadtexture" and texture names can succeed as well as fail.
// Every input is written there, so a disk-backed folder would hold the fuzzer at its I/O.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzzing {

inline std::string makeScriptFolder(const char* target) {
    std::error_code error;
    const char* base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm/" : "/tmp/";
    std::string path = std::string(base) + target + "_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(path);
    static const unsigned char tga[] = {0, 0, 2, 0, 0, 0,  0, 0, 0, 0, 0,
                                        0, 1, 0, 1, 0, 24, 0, 1, 2, 3};
    if (std::FILE* f = std::fopen((path + "t.tga").c_str(), "wb")) {
        std::fwrite(tga, 1, sizeof tga, f);
        std::fclose(f);
    }
    return path;
}

// The input as folder/script.txt; false when it cannot be written.
inline bool writeScript(const std::string& folder, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen((folder + "script.txt").c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

} // namespace fuzzing
