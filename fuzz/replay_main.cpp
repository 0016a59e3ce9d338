// Runs a fuzz target's entry point over saved inputs, without libFuzzer, so every build (and CI)
// replays the seed corpora and the kept crash files through the same code the fuzzer drives.
//
//   replay_TARGET PATH...   each PATH a file or a folder of files (not recursed); prints the
//                           count, exits 1 when a path cannot be read or holds no input at all
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool runFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: %s: cannot be read\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // A copy of exactly the input's size, so a read past its end is the sanitizers' to see.
    std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error)) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i], error))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(argv[i], error)) {
            files.emplace_back(argv[i]);
        } else {
            std::fprintf(stderr, "replay: %s: no such file or folder\n", argv[i]);
            ok = false;
        }
    }
    std::sort(files.begin(), files.end()); // the same order on every run
    for (const auto& file : files)
        ok = runFile(file) && ok;
    std::printf("replayed %zu inputs\n", files.size());
    return ok && !files.empty() ? 0 : 1;
}
