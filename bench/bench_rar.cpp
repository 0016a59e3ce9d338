// Throughput of the RAR decompressors in MB/s of unpacked data, per unpack version, on the
// largest compressed members of the fixture archives. "unpack/..." times the decoder alone;
// "extract/..." the archive reader's whole path (decryption, decoding, checksum).
// Fixtures come from DP_FIXTURES_DIR; without them every case is skipped with a note.
// "unpack/synthetic-audio-N" decodes a made stream: one RAR 2.0 audio block of N channels
// (N = 1 to 4, as the fixtures lack 1, 3 and 4) of random deltas under a flat code.
#include "data/RarArchive.h"
#include "data/RarUnpack.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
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

// One audio block of `channels` channels and `size` bytes: the pre-code gives lengths 0..15 four
// bits each, the audio code 255 symbols of 8 bits (code = symbol) and 2 of 9; the data uses the
// 8-bit ones.
std::vector<std::uint8_t> syntheticAudio(unsigned channels, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    auto put = [&](unsigned value, unsigned bits) {
        for (unsigned i = bits; i-- > 0; ++used) {
            if (used % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= std::uint8_t(0x80 >> (used % 8));
        }
    };
    put(1, 1); // audio
    put(0, 1); // new tables
    put(channels - 1, 2);
    for (unsigned i = 0; i < 19; ++i)
        put(i < 16 ? 4 : 0, 4);
    for (unsigned c = 0; c < channels; ++c)
        for (unsigned symbol = 0; symbol < 257; ++symbol)
            put(symbol < 255 ? 8 : 9, 4);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < size; ++i)
        put(unsigned(random() % 255), 8);
    return bytes;
}

void benchSynthetic(benchmark::State& state, unsigned channels) {
    const std::vector<std::uint8_t> packed = syntheticAudio(channels, 1u << 18);
    std::vector<std::uint8_t> out(1u << 18);
    dp::RarUnpacker unpacker;
    for (auto _ : state) {
        if (!unpacker.unpack(20, packed.data(), packed.size(), out.data(), out.size(), false)) {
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
        dp::RarBytes bytes;
        if (l.archive.extract(std::size_t(l.index), nullptr, bytes, size) != dp::FileCause::None) {
            state.SkipWithError("extraction failed");
            return;
        }
        benchmark::DoNotOptimize(bytes.get());
    }
    reportRate(state, size);
}

} // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("unpack/") + c.label).c_str(),
                                     [&c](benchmark::State& s) { benchUnpack(s, c); });
        benchmark::RegisterBenchmark((std::string("extract/") + c.label).c_str(),
                                     [&c](benchmark::State& s) { benchExtract(s, c); });
    }
    for (unsigned channels = 1; channels <= 4; ++channels)
        benchmark::RegisterBenchmark(
            ("unpack/synthetic-audio-" + std::to_string(channels)).c_str(),
            [channels](benchmark::State& s) { benchSynthetic(s, channels); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
