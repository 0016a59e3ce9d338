// Throughput of the RAR decompressors in MB/s of unpacked data, per unpack version, on the
// largest compressed members of the fixture archives. "unpack/..." times the decoder alone;
// "extract/..." the archive reader's whole path (decryption, decoding, checksum).
// Fixtures come from DP_FIXTURES_DIR; without them every case is skipped with a note.
#include "data/RarArchive.h"
#include "data/RarUnpack.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* label;   // the scheme measured
    const char* archive; // under DP_FIXTURES_DIR/rar
    const char* member;
};

const Case kCases[] = {
    {"unpack13-rar14", "junrar/rar14-solid.rar", "BIG.TXT"},
    {"unpack15", "junrar/BoatModernEnglish-regular-unpack15-win.rar", "BoatModernEnglish.wav"},
    {"unpack20-lz", "junrar/BoatModernEnglish-regular-unpack20.rar", "BoatModernEnglish.wav"},
    {"unpack20-audio", "junrar/BoatModernEnglish-audio-text-unpack20.rar", "BoatModernEnglish.wav"},
};

// Keeps the file's bytes beside the archive parsed from them, because benchUnpack reads packed
// data straight out of bytes at the entry's offset.
struct Loaded {
    std::vector<std::uint8_t> bytes;
    dp::RarArchive archive;
    std::ptrdiff_t index = -1;
};

// Fails the same way for a file that cannot be opened and for a member that find does not locate
// (a negative index), so both benchmarks skip with one message.
bool load(const Case& c, Loaded& l) {
    std::ifstream in(std::string(DP_FIXTURES_DIR) + "/rar/" + c.archive, std::ios::binary);
    if (!in) return false;
    l.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    l.archive.open(l.bytes.data(), l.bytes.size());
    l.index = l.archive.find(c.member);
    return l.index >= 0;
}

// Call it after the timing loop, when the iteration count is final. Ten iterations of 2,000,000
// bytes make a total of 20 MB; kIsRate divides that by the measured time, so 2 s prints as 10.
void reportRate(benchmark::State& state, std::size_t bytesPerIteration) {
    const double total = double(bytesPerIteration) * double(state.iterations());
    state.SetBytesProcessed(std::int64_t(total));
    state.counters["MB"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
}

void benchUnpack(benchmark::State& state, const Case& c) {
    Loaded l;
    if (!load(c, l)) {
        state.SkipWithError("fixture not found");
        return;
    }
    const dp::RarEntry& e = l.archive.entries()[std::size_t(l.index)];
    // Versions below 15 all go to the decoder as 13, so 14 becomes 13, while 15 and 20 pass
    // unchanged.
    const int version = e.unpackVersion < 15 ? 13 : e.unpackVersion;
    // Allocated once at the entry's full unpacked size and reused, so allocation stays out of the
    // timing.
    std::vector<std::uint8_t> out(std::size_t(e.unpackedSize));
    dp::RarUnpacker unpacker;
    for (auto _ : state) {
        // The final false marks the data as not solid, so no iteration asks to continue from the
        // one before.
        bool ok = unpacker.unpack(version, l.bytes.data() + e.dataOffset, std::size_t(e.packedSize),
                                  out.data(), out.size(), false);
        if (!ok) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    reportRate(state, out.size());
}

void benchExtract(benchmark::State& state, const Case& c) {
    Loaded l;
    if (!load(c, l)) {
        state.SkipWithError("fixture not found");
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        // Declared inside the loop, so its destruction is timed along with the extraction.
        dp::RarBytes bytes;
        if (l.archive.extract(std::size_t(l.index), nullptr, bytes, size) != dp::RarStatus::Ok) {
            state.SkipWithError("extraction failed");
            return;
        }
        benchmark::DoNotOptimize(bytes.get());
    }
    // Every iteration extracts the same member, so the last size stands for each of them.
    reportRate(state, size);
}

} // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        // The lambdas run only after this loop has ended; capturing c by reference works because
        // it refers to an element of the static kCases, not to a copy.
        benchmark::RegisterBenchmark((std::string("unpack/") + c.label).c_str(),
                                     [&c](benchmark::State& s) { benchUnpack(s, c); });
        benchmark::RegisterBenchmark((std::string("extract/") + c.label).c_str(),
                                     [&c](benchmark::State& s) { benchExtract(s, c); });
    }
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever remains is a
    // mistake and ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
