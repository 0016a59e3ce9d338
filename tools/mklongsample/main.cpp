// Makes a long presentation from the bundled sample, for the jump's tests and benchmarks: ten
// minutes with 3,600 timeline lines. The sample's settings, textures, scenes and setups are
// kept (its duration becomes 600000); its timeline is laid again and again, each copy 16,000 ms
// after the one before, so the copies overlap (at most five at a time) and their lines crowd
// the same scenes and parameters, until 3,600 lines below 600,000 ms are written. The other
// files are symbolic links to the sample's (no data.pak: the loose files play).
//
// usage: mklongsample SAMPLEDIR OUTDIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr long kDuration = 600000;
constexpr long kCopyEvery = 16000;
constexpr int kTimelineLines = 3600;

// A timeline line starts with its time: the keyword, blanks, the number.
bool isTimeline(const std::string& line) {
    for (const char* keyword : {"show ", "hide ", "command ", "slide ", "timer "})
        if (line.rfind(keyword, 0) == 0) return true;
    return false;
}

// The line with its time moved `shift` later; false when it then lies at or past the end.
bool shifted(const std::string& line, long shift, std::string& out) {
    const std::size_t begin = line.find_first_not_of(' ', line.find(' '));
    const std::size_t end = line.find_first_of(", ", begin);
    if (begin == std::string::npos || end == std::string::npos) return false;
    const long time = std::strtol(line.substr(begin, end - begin).c_str(), nullptr, 10) + shift;
    if (time >= kDuration) return false;
    out = line.substr(0, begin) + std::to_string(time) + line.substr(end);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mklongsample SAMPLEDIR OUTDIR\n");
        return 2;
    }
    const fs::path sample = argv[1];
    const fs::path out = argv[2];
    std::ifstream in(sample / "script.txt");
    if (!in) {
        std::fprintf(stderr, "mklongsample: cannot read %s\n", (sample / "script.txt").c_str());
        return 1;
    }
    std::ostringstream script;
    script << "# made by tools/mklongsample from the sample: its timeline every " << kCopyEvery
           << " ms\n";
    std::vector<std::string> timeline;
    for (std::string line; std::getline(in, line);) {
        if (isTimeline(line))
            timeline.push_back(line);
        else if (line.rfind("duration ", 0) == 0)
            script << "duration " << kDuration << "\n";
        else
            script << line << "\n";
    }
    int written = 0;
    for (long copy = 0; written < kTimelineLines && copy * kCopyEvery < kDuration; ++copy) {
        script << "# copy " << copy << "\n";
        for (const std::string& line : timeline) {
            std::string moved;
            if (written == kTimelineLines || !shifted(line, copy * kCopyEvery, moved)) continue;
            script << moved << "\n";
            ++written;
        }
    }

    std::error_code error;
    fs::create_directories(out, error);
    for (const auto& entry : fs::directory_iterator(sample, error)) {
        const std::string name = entry.path().filename().string();
        if (name == "script.txt" || name == "data.pak") continue;
        fs::remove(out / name, error);
        fs::create_symlink(fs::absolute(entry.path()), out / name, error);
        if (error) {
            std::fprintf(stderr, "mklongsample: cannot link %s: %s\n", name.c_str(),
                         error.message().c_str());
            return 1;
        }
    }
    std::ofstream(out / "script.txt") << script.str();
    if (written != kTimelineLines) {
        std::fprintf(stderr, "mklongsample: only %d timeline lines\n", written);
        return 1;
    }
    return 0;
}
