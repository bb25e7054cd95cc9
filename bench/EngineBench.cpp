// The engine alone, with neither a disk nor a file system in the way: the tests of one sector,
// and whole scans of volumes held in memory at each filter level, with what they carve thrown
// away. Built natively and for Windows, to compare the 32-bit product with the native build.
//
//   engine_bench
//
// Per sector: the blank test of a blank sector; on random sectors, the exact searches and the
// filter, with the share of sectors the filter leaves to the searches.
// Whole scans, of 256 MiB:
//   sparse: three quarters random sectors, a quarter blank ones;
//   dense:  a file of the next type every 64 KiB: its header, then random bytes.
// A scan has a fixed cost besides its loop (a thread to start, buffers to touch for the first
// time), which under Wine is larger and would weigh on any comparison of small volumes. So the
// volume's first quarter is scanned too, and the loop's speed is what the other three quarters
// added.
// Each figure is the best of many rounds: the one least disturbed by whatever else runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "BlockCache.h"
#include "SectorFilter.h"
#include "SectorScanner.h"
#include "Signatures.h"

namespace reclaima::bench {
namespace {

constexpr std::uint64_t VolumeBytes = 256ull << 20;
constexpr std::uint64_t PartBytes = VolumeBytes / 4;
constexpr std::size_t Chunk = 1u << 20;
constexpr std::size_t FileBytes = 64u << 10;
constexpr int ScanRuns = 25;
constexpr std::size_t RoundSectors = 1024;
constexpr int Rounds = 1000;
constexpr MatchLevel Levels[] = {MatchLevel::Avx2, MatchLevel::Ssse3, MatchLevel::Sse2, MatchLevel::Exact};

using Clock = std::chrono::steady_clock;

volatile std::size_t Sink;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same copy in both builds, so that the C runtimes' own copies do not take part: the
// product's reads are the system's copies.
void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count)
{
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 64 <= count; i += 64) {
        const auto at = [&](std::size_t k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + k));
        };
        const __m128i a = at(0), b = at(16), c = at(32), d = at(48);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
    }
#endif
    std::memcpy(to + i, from + i, count - i);
}

// One volume in memory; every output file accepted and forgotten.
class CMemoryPlatform : public CPlatform {
public:
    explicit CMemoryPlatform(const std::vector<std::uint8_t>& volume) : Volume(volume) {}

    HVolume OpenVolume(const std::wstring&) override { return 1; }
    bool VolumeLength(HVolume, std::int64_t& bytes) override
    {
        bytes = static_cast<std::int64_t>(Volume.size());
        return true;
    }
    std::int64_t ReadAt(HVolume, std::uint64_t offset, void* buffer, std::uint32_t size) override
    {
        if (offset >= Volume.size()) return 0;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, Volume.size() - offset));
        CopyBytes(static_cast<std::uint8_t*>(buffer), Volume.data() + offset, count);
        return static_cast<std::int64_t>(count);
    }
    std::uint32_t VolumeSectorSize(HVolume) override { return SectorSize; }
    void CloseVolume(HVolume) override {}
    bool FolderExists(const std::wstring&) override { return true; }
    void MakeFolder(const std::wstring&) override {}
    bool RemoveEmptyFolder(const std::wstring&) override { return false; }
    wchar_t FolderSeparator() const override { return L'/'; }
    CreatedFile CreateOutputFile(const std::wstring&) override { return {CreateResult::Created, 1}; }
    bool AppendAfterGap(HOutput, std::uint64_t, const void*, std::uint32_t) override { return true; }
    bool CloseOutputFile(HOutput) override { return true; }
    CreatedFile CreateUnnamedOutputFile(const std::wstring&) override { return {CreateResult::Created, 1}; }
    CreateResult NameOutputFile(HOutput, const std::wstring&) override { return CreateResult::Created; }
    MoveResult MoveOutputFile(const std::wstring&, const std::wstring&) override { return MoveResult::Created; }
    bool DeleteOutputFile(const std::wstring&) override { return true; }
    LocalTime GetLocalTime() override { return {}; }
    void OpenWebAddress(const std::wstring&) override {}
    void ShowMessage(const std::wstring&, const std::wstring&) override {}
    std::wstring LastErrorText() override { return {}; }

private:
    const std::vector<std::uint8_t>& Volume;
};

// The same bytes in every build: the engine is fed the same work natively and under Wine.
void FillRandom(std::mt19937_64& random, std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes + i, &word, 8);
    }
}

// Nanoseconds per sector of `test`, run on sectors 0 to RoundSectors - 1 in turn.
template <class Test>
double NanosecondsPerSector(Test test)
{
    double best = 1e30;
    for (int round = 0; round < Rounds; ++round) {
        const auto start = Clock::now();
        for (std::size_t sector = 0; sector < RoundSectors; ++sector) test(sector);
        best = std::min(best, SecondsSince(start));
    }
    return best / RoundSectors * 1e9;
}

void MeasureSectorTests()
{
    std::printf("per sector, best of %d rounds of %zu sectors:\n", Rounds, RoundSectors);
    const std::vector<std::uint8_t> none;
    CMemoryPlatform os(none);
    CSectorScanner scanner(os);
    // Past the last sector, the few bytes the filter may read beyond a sector's end.
    std::vector<std::uint8_t> sectors(RoundSectors * SectorSize + CBlockCache::SlackBytes);
    std::mt19937_64 random(7);
    FillRandom(random, sectors.data(), RoundSectors * SectorSize);
    const auto at = [&](std::size_t sector) { return sectors.data() + sector * SectorSize; };

    std::size_t found = 0;  // kept, so that no test's work is left out
    const double blank = NanosecondsPerSector([&](std::size_t) { found += scanner.IsBlankSector(); });
    std::printf("  blank test, of a blank sector  %7.1f ns\n", blank);
    const double exact = NanosecondsPerSector([&](std::size_t sector) {
        std::memcpy(scanner.SectorBuffer.data(), at(sector), SectorSize);
        found += static_cast<std::size_t>(scanner.FindHeader() + scanner.FindFooter());
    });
    std::printf("  exact searches                 %7.1f ns\n", exact);

    std::vector<const Bytes*> headers;
    for (const SignatureEntry& entry : scanner.Signatures) headers.push_back(&entry.Header);
    const CSectorFilter filter(headers);
    for (const MatchLevel level : Levels) {
        if (level == MatchLevel::Exact || SupportedMatchLevel(level) != level) continue;
        std::size_t maybe = 0;
        const double seconds = NanosecondsPerSector([&](std::size_t sector) { maybe += filter.MayHold(at(sector), level); });
        std::printf("  filter, %-6s                 %7.1f ns, %6.2f %% left to the searches\n", MatchLevelName(level),
                    seconds, 100.0 * static_cast<double>(maybe) / (Rounds * RoundSectors));
    }
    Sink = found;
}

std::vector<std::uint8_t> Sparse()
{
    std::vector<std::uint8_t> volume(VolumeBytes);
    std::mt19937_64 random(2026);
    // Random data holds a header of four bytes or more about once in 2 GiB: nothing is carved.
    for (std::size_t done = 0; done < VolumeBytes; done += Chunk)
        if (done / Chunk % 4 != 3) FillRandom(random, volume.data() + done, Chunk);  // else blank
    return volume;
}

std::vector<std::uint8_t> Dense()
{
    std::vector<std::uint8_t> volume(VolumeBytes);
    std::mt19937_64 random(2027);
    FillRandom(random, volume.data(), volume.size());
    for (std::size_t at = 0, type = 0; at < VolumeBytes; at += FileBytes, type = (type + 1) % TypeCount)
        std::memcpy(volume.data() + at, Catalogue[type].Header.data(), Catalogue[type].Header.size());
    return volume;
}

// One engine scans again and again, as the window's does: its buffers are there from the first.
double ScanSeconds(const std::vector<std::uint8_t>& volume, MatchLevel level, std::uint64_t bytes)
{
    CMemoryPlatform os(volume);
    CSectorScanner scanner(os);
    scanner.Level = level;
    scanner.GetVolumeLength(L"memory");
    double best = 1e30;
    for (int run = 0; run < ScanRuns; ++run) {
        const auto start = Clock::now();
        scanner.Scan({0, bytes / SectorSize, L"out/"});
        best = std::min(best, SecondsSince(start));
    }
    return best;
}

void MeasureScans(const char* name, const std::vector<std::uint8_t>& volume)
{
    for (const MatchLevel level : Levels) {
        if (SupportedMatchLevel(level) != level) continue;
        const double whole = ScanSeconds(volume, level, VolumeBytes);
        const double part = ScanSeconds(volume, level, PartBytes);
        std::printf("  %-6s %-6s %8.4f s %7.2f GB/s   loop %7.2f GB/s\n", name,
                    MatchLevelName(level), whole, static_cast<double>(VolumeBytes) / whole / 1e9,
                    static_cast<double>(VolumeBytes - PartBytes) / (whole - part) / 1e9);
        std::fflush(stdout);
    }
}

}  // namespace
}  // namespace reclaima::bench

int main()
{
    using namespace reclaima::bench;
    std::printf("%d-bit build\n", static_cast<int>(sizeof(void*) * 8));
    MeasureSectorTests();
    std::printf(
        "whole scans of %llu MiB in memory, output discarded, best of %d;\n"
        "the loop: what a scan took beyond one of the first %llu MiB:\n",
        static_cast<unsigned long long>(VolumeBytes >> 20), ScanRuns,
        static_cast<unsigned long long>(PartBytes >> 20));
    MeasureScans("sparse", Sparse());
    MeasureScans("dense", Dense());
    return 0;
}
