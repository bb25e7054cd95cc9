// The content checkers on the files tests/formats/make-checker-fixtures.py makes: how fast
// they decode, what a copy costs, and how soon each finds damage after the damaged byte,
// which bounds how far back a carver must look for a fragment's end; and what proving ZIP
// members costs beside the walk alone, and a join of a ZIP's two runs.
//
//   checker_bench DIR    DIR as made by make-checker-fixtures.py; for other JPEG files, put
//                        them in DIR/jpeg and another of each name in DIR/jpeg/donor
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CheckerFixtures.h"
#include "Crc32.h"
#include "Formats.h"
#include "FragmentJoin.h"
#include "InflateChecker.h"
#include "JpegFile.h"
#include "ZipParser.h"

namespace reclaima::bench {
namespace {

namespace fs = std::filesystem;
using test::JpegFile;
using test::JpegScanData;

constexpr std::size_t Cluster = 4096;

// Processor seconds per call of `work`, run until half a second of them has gone: on a
// shared machine the wall clock would count the other processes' turns too.
double SecondsEach(const std::function<void()>& work)
{
    // std::clock measures processor time. The do-while always runs `work` at least once, so `runs`
    // is never zero when it divides. For example, calls of 0.2 s each stop after three runs with
    // 0.6 s spent, and the result is 0.2.
    const std::clock_t start = std::clock();
    int runs = 0;
    double spent = 0;
    do {
        work();
        ++runs;
        spent = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    } while (spent < 0.5);
    return spent / runs;
}

// How soon damage was found: bytes after the damaged one, or where else.
class CDistances {
public:
    // Each outcome adds one to a named bucket. The map's key order, which the letter prefixes set,
    // decides the order of the printed rows.
    void Found(std::uint64_t distance) { ++Counts[BucketOf(distance)]; }
    void Other(const std::string& where) { ++Counts[where]; }

    // Percentages are shares of all cases across every bucket. With no cases the loop prints no
    // rows, so it never divides by zero.
    void Print(const char* title) const
    {
        std::size_t total = 0;
        for (const auto& [bucket, count] : Counts) total += count;
        std::printf("%s (%zu cases)\n", title, total);
        for (const auto& [bucket, count] : Counts)
            std::printf("  %-34s %6zu  %5.1f%%\n", bucket.c_str(), count, 100.0 * static_cast<double>(count) / static_cast<double>(total));
    }

private:
    // Picks the first bucket whose bound is above the distance. For example, 100 passes the bounds
    // 2, 16 and 64 and lands in "d: 64-255 bytes after". Any distance of 4096 or more falls
    // through to "g".
    static std::string BucketOf(std::uint64_t distance)
    {
        constexpr struct { std::uint64_t Below; const char* Name; } buckets[] = {
            {2, "a: 0-1 bytes after"}, {16, "b: 2-15 bytes after"}, {64, "c: 16-63 bytes after"},
            {256, "d: 64-255 bytes after"}, {1024, "e: 256-1023 bytes after"}, {4096, "f: 1-4 KiB after"}};
        for (const auto& bucket : buckets)
            if (distance < bucket.Below) return bucket.Name;
        return "g: 4 KiB or more after";
    }

    std::map<std::string, std::size_t> Counts;
};

using Jpeg = test::NamedJpeg;

// Checks the damaged file and files the outcome for damage at `at` of scan `scan`.
void FileOutcome(const Jpeg& jpeg, const std::vector<std::uint8_t>& damaged, std::size_t scan, std::size_t at,
                 CDistances& distances)
{
    // The last step shows where checking stopped. A step count above `scan + 1` means checking
    // went on past the damaged scan.
    const std::vector<ParseStep> steps = test::CheckScans(jpeg.File, damaged, 512);
    const JpegScanData& data = jpeg.File.Scans[scan];
    // The order matters. First, no damage found at all. Then, a break only in a later scan. Then,
    // a break exactly at the scan's end. Only after these is the distance counted, as the absolute
    // break position minus the damaged byte. For example, a scan starting at 1000, damaged at 1200
    // and broken at step 250 gives 1250 - 1200 = 50, in bucket "c".
    if (steps.back().State == ParseState::Ends)
        distances.Other("x: never (every scan decodes)");
    else if (steps.size() > scan + 1)
        distances.Other("h: in a later scan");
    else if (steps.back().At == data.Length)
        distances.Other("i: at the marker after the scan");
    else
        distances.Found(data.Start + steps.back().At - at);
}

// Such bytes belong to a marker or to a stuffed 0xFF 0x00 pair rather than to plain entropy bits.
// The test reads `at - 1` and `at + 1`, so the callers must keep `at` off the first and last byte.
bool PartOfAMarker(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] == 0xFF || bytes[at - 1] == 0xFF || bytes[at + 1] == 0x00;
}

void JpegChangedBytes(const std::vector<Jpeg>& jpegs)
{
    CDistances distances;
    for (const Jpeg& jpeg : jpegs)
        for (std::size_t s = 0; s < jpeg.File.Scans.size(); ++s)
            for (std::size_t at = jpeg.File.Scans[s].Start + 1; at + 1 < jpeg.File.Scans[s].Start + jpeg.File.Scans[s].Length; at += 61) {
                std::vector<std::uint8_t> damaged = jpeg.Bytes;
                // The mask is `at % 254 + 1`, which runs from 1 to 254 and is never zero, so the
                // byte always changes.
                damaged[at] ^= static_cast<std::uint8_t>(at % 254 + 1);
                // Skips bytes that were part of a marker, and changes that would create a new
                // 0xFF, which would start a marker instead of damaging the data.
                if (PartOfAMarker(jpeg.Bytes, at) || damaged[at] == 0xFF) continue;
                FileOutcome(jpeg, damaged, s, at, distances);
            }
    distances.Print("JPEG: one byte changed in the entropy data");
}

// A cluster of other bytes in place of each cluster that lies wholly inside a scan.
void JpegSplices(const std::vector<Jpeg>& jpegs, const char* title,
                 const std::function<std::vector<std::uint8_t>(const Jpeg&, std::size_t)>& cluster)
{
    CDistances distances;
    for (const Jpeg& jpeg : jpegs)
        for (std::size_t s = 0; s < jpeg.File.Scans.size(); ++s) {
            const JpegScanData& scan = jpeg.File.Scans[s];
            // Starts at the first cluster boundary strictly after the scan's start. For example,
            // Start 5000 gives 8192, and Start 8192 gives 12288. It stops before a cluster would
            // pass the scan's end, so every splice lies wholly inside the scan.
            for (std::size_t at = (scan.Start / Cluster + 1) * Cluster; at + Cluster <= scan.Start + scan.Length; at += Cluster) {
                std::vector<std::uint8_t> damaged = jpeg.Bytes;
                const std::vector<std::uint8_t> bytes = cluster(jpeg, at);
                // Each splice goes into a fresh copy of the file, so the damage never accumulates
                // between cases.
                std::copy(bytes.begin(), bytes.end(), damaged.begin() + static_cast<std::ptrdiff_t>(at));
                FileOutcome(jpeg, damaged, s, at, distances);
            }
        }
    distances.Print(title);
}

void JpegFigures(const fs::path& folder)
{
    const std::vector<Jpeg> jpegs = test::ReadJpegs(folder);
    // The donor lambda below dereferences find_if's result unchecked. Every file in DIR/jpeg
    // therefore needs a file of the same name in the donor folder.
    const std::vector<Jpeg> donors = test::ReadJpegs(folder / "donor");
    std::size_t entropyBytes = 0;
    for (const Jpeg& jpeg : jpegs)
        for (const JpegScanData& scan : jpeg.File.Scans) entropyBytes += scan.Length;
    // Throughput counts only the bytes of the scans, not the whole files.
    const double seconds = SecondsEach([&] {
        for (const Jpeg& jpeg : jpegs) test::CheckScans(jpeg.File, jpeg.Bytes, 65536);
    });
    std::printf("JPEG entropy data: %.1f MB/s (%zu files, %zu bytes of entropy data)\n",
                static_cast<double>(entropyBytes) / seconds / 1e6, jpegs.size(), entropyBytes);

    // The copy is timed on a checker fed half of the first scan, so it carries state from the
    // middle of the stream.
    const Jpeg& first = jpegs.front();
    const JpegScanData& scan = first.File.Scans.front();
    std::optional<CJpegEntropyChecker> checker = CJpegEntropyChecker::Make(first.File.Frame, scan.Tables, scan.Scan, scan.RestartInterval);
    checker->Feed(first.Bytes.data() + scan.Start, scan.Length / 2);
    std::optional<CJpegEntropyChecker> copy;
    // Each timed call does 1000 assignments, and dividing by 1000 gives nanoseconds per copy.
    std::printf("JPEG checker copy: %.0f ns\n\n", 1e9 * SecondsEach([&] { for (int n = 0; n < 1000; ++n) copy = checker; }) / 1000);

    JpegChangedBytes(jpegs);
    JpegSplices(jpegs, "JPEG: a cluster of the same kind of file of another picture", [&](const Jpeg& jpeg, std::size_t at) {
        const Jpeg& donor = *std::find_if(donors.begin(), donors.end(), [&](const Jpeg& d) { return d.Name == jpeg.Name; });
        // Takes donor bytes from the same offset, capped so that the cluster fits and the donor's
        // last two bytes stay out. For example, a 10000-byte donor with `at` 8192 gives `from` =
        // min(8192, 5902) = 5902.
        const std::size_t from = std::min(at, donor.Bytes.size() - Cluster - 2);
        return std::vector<std::uint8_t>(donor.Bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                         donor.Bytes.begin() + static_cast<std::ptrdiff_t>(from + Cluster));
    });
    JpegSplices(jpegs, "JPEG: a cluster of zeros", [](const Jpeg&, std::size_t) { return std::vector<std::uint8_t>(Cluster, 0); });
    JpegSplices(jpegs, "JPEG: a cluster of random bytes", [](const Jpeg&, std::size_t at) {
        // Seeding with the offset gives each cluster different bytes, yet every run repeats the
        // same ones.
        return test::RandomBytes(Cluster, static_cast<unsigned>(at));
    });
}

// Crc and Length describe the uncompressed raw file. They judge whether a damaged stream that
// still ends produced the right output.
struct Stream {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    std::uint32_t Crc;
    std::uint64_t Length;
};

Stream ReadStream(const fs::path& folder, const std::string& name)
{
    // The raw file is named by the part before the first '-': "text-9" reads text.raw and "far-9"
    // reads far.raw. A name with no '-' is used whole.
    const std::vector<std::uint8_t> raw = test::ReadBytes(folder / (name.substr(0, name.find('-')) + ".raw"));
    return {name, test::ReadBytes(folder / (name + ".deflate")), Crc32(0, raw.data(), raw.size()), raw.size()};
}

// Checks the damaged stream and files the outcome for damage at `at`.
void FileOutcome(const Stream& stream, const std::vector<std::uint8_t>& damaged, std::size_t at, CDistances& distances)
{
    // A fresh checker gets the whole damaged stream in one call.
    CInflateChecker inflate;
    const ParseStep step = inflate.Feed(damaged.data(), damaged.size());
    // Broken gives a distance from the damaged byte. More means the checker still wanted input
    // after the last byte. An end with the wrong CRC or length means only the final check caught
    // the damage.
    if (step.State == ParseState::Broken)
        distances.Found(step.At - at);
    else if (step.State == ParseState::More)
        distances.Other("h: runs on past the stream's end");
    else if (inflate.Crc() != stream.Crc || inflate.OutputLength() != stream.Length)
        distances.Other("i: ends, with another CRC or length");
    else
        distances.Other("x: never");
}

void InflateDamage(const fs::path& folder)
{
    std::vector<Stream> streams;
    // The donor lambda below picks entries 1 and 2 of this list, "text-6" and "text-9", so the
    // order of names matters.
    for (const char* name : {"text-1", "text-6", "text-9", "text-fixed", "far-9", "text-huffman"}) streams.push_back(ReadStream(folder, name));

    CDistances changed;
    for (const Stream& stream : streams)
        for (std::size_t at = 0; at < stream.Bytes.size(); at += 97) {
            std::vector<std::uint8_t> damaged = stream.Bytes;
            damaged[at] ^= static_cast<std::uint8_t>(at % 255 + 1);
            FileOutcome(stream, damaged, at, changed);
        }
    changed.Print("DEFLATE: one byte changed");

    const struct {
        const char* Title;
        std::function<std::vector<std::uint8_t>(const Stream&, std::size_t)> Cluster;
    } splices[] = {
        {"DEFLATE: a cluster of another stream", [&](const Stream& stream, std::size_t at) {
             // text-9 takes text-6's bytes and every other stream takes text-9's, so no stream is
             // spliced with its own bytes.
             const Stream& donor = stream.Name == "text-9" ? streams[1] : streams[2];
             const std::size_t from = std::min(at, donor.Bytes.size() - Cluster);
             return std::vector<std::uint8_t>(donor.Bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                              donor.Bytes.begin() + static_cast<std::ptrdiff_t>(from + Cluster));
         }},
        {"DEFLATE: a cluster of zeros", [](const Stream&, std::size_t) { return std::vector<std::uint8_t>(Cluster, 0); }},
        {"DEFLATE: a cluster of random bytes",
         [](const Stream&, std::size_t at) { return test::RandomBytes(Cluster, static_cast<unsigned>(at)); }},
    };
    for (const auto& splice : splices) {
        CDistances distances;
        for (const Stream& stream : streams)
            for (std::size_t at = Cluster; at + Cluster < stream.Bytes.size(); at += Cluster) {
                std::vector<std::uint8_t> damaged = stream.Bytes;
                const std::vector<std::uint8_t> bytes = splice.Cluster(stream, at);
                std::copy(bytes.begin(), bytes.end(), damaged.begin() + static_cast<std::ptrdiff_t>(at));
                FileOutcome(stream, damaged, at, distances);
            }
        distances.Print(splice.Title);
    }
}

void InflateFigures(const fs::path& folder)
{
    for (const char* name : {"text-6", "text-9", "far-9", "text-huffman", "random-0"}) {
        const std::vector<std::uint8_t> stream = test::ReadBytes(folder / (std::string(name) + ".deflate"));
        std::uint64_t output = 0;
        const double seconds = SecondsEach([&] {
            CInflateChecker checker;
            checker.Feed(stream.data(), stream.size());
            // The output length comes from the last run. The figures give compressed bytes in and
            // decompressed bytes out, per second.
            output = checker.OutputLength();
        });
        std::printf("DEFLATE %-13s %7.1f MB/s in, %7.1f MB/s out\n", name, static_cast<double>(stream.size()) / seconds / 1e6,
                    static_cast<double>(output) / seconds / 1e6);
    }
    const std::vector<std::uint8_t> stream = test::ReadBytes(folder / "text-6.deflate");
    CInflateChecker checker;
    // A checker halfway into text-6, so the copy includes state from the middle of the stream.
    checker.Feed(stream.data(), stream.size() / 2);
    CInflateChecker copy;
    std::printf("DEFLATE checker copy: %.0f ns\n\n", 1e9 * SecondsEach([&] { for (int n = 0; n < 1000; ++n) copy = checker; }) / 1000);

    InflateDamage(folder);
}

// Timed with proving off and on, so ZipFigures can set the two speeds side by side.
double WalkSeconds(const std::vector<std::uint8_t>& file, bool prove)
{
    return SecondsEach([&] {
        CZipParser parser(prove);
        parser.Feed(file.data(), file.size());
    });
}

// The file's first two clusters at cluster 1, `gap` random clusters, then the rest.
double JoinSeconds(const std::vector<std::uint8_t>& file, std::size_t gap)
{
    // Cluster 0 is random with seed 1. The gap uses seed 2, so it never repeats cluster 0. The
    // file must be at least two clusters long.
    std::vector<std::uint8_t> disk = test::RandomBytes(Cluster, 1);
    disk.insert(disk.end(), file.begin(), file.begin() + 2 * Cluster);
    const std::vector<std::uint8_t> between = test::RandomBytes(gap * Cluster, 2);
    disk.insert(disk.end(), between.begin(), between.end());
    disk.insert(disk.end(), file.begin() + 2 * Cluster, file.end());
    // Rounds the size down to a cluster boundary and adds two clusters, so one to two zero-filled
    // clusters follow the file. For example, 20000 bytes become 24576, and 16384 bytes also become
    // 24576.
    disk.resize((disk.size() / Cluster + 2) * Cluster);
    bool joined = true;
    const double seconds = SecondsEach([&] {
        // Sector numbers map straight to offsets in `disk`.
        CFragmentJoiner joiner([&](std::uint64_t sector) { return disk.data() + sector * SectorSize; }, disk.size(), {});
        // `joined` stays true only while every run finds a join.
        joined = joined && joiner.Find(*MakeProver(5), Cluster, ClusterGrid{Cluster, 0}).has_value();
    });
    // A failed join shows as -1000.00 ms in ZipFigures, which multiplies by 1e3.
    return joined ? seconds : -1;
}

void ZipFigures(const fs::path& folder)
{
    for (const char* name : {"deflated", "stored", "descriptors", "many", "infozip"}) {
        const std::vector<std::uint8_t> file = test::ReadBytes(folder / (std::string(name) + ".zip"));
        const double size = static_cast<double>(file.size());
        std::printf("ZIP %-12s walk %7.1f MB/s, proving members %7.1f MB/s; joined over a gap of 1, 40, 1000 "
                    "clusters: %.2f, %.2f, %.2f ms\n",
                    name, size / WalkSeconds(file, false) / 1e6, size / WalkSeconds(file, true) / 1e6,
                    1e3 * JoinSeconds(file, 1), 1e3 * JoinSeconds(file, 40), 1e3 * JoinSeconds(file, 1000));
    }
    const std::vector<std::uint8_t> file = test::ReadBytes(folder / "deflated.zip");
    CZipParser prover(true);
    prover.Feed(file.data(), Cluster);  // inside the first member's deflated data
    std::unique_ptr<CFormatParser> copy;
    // Clone makes a new object each time, and assigning it frees the previous copy, so both costs
    // are counted.
    std::printf("ZIP prover copy: %.0f ns\n", 1e9 * SecondsEach([&] { for (int n = 0; n < 1000; ++n) copy = prover.Clone(); }) / 1000);
}

}  // namespace
}  // namespace reclaima::bench

int main(int argc, char** argv)
{
    // Exits with 2 both for a wrong argument count and for a folder not made by the script.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR (as made by tests/formats/make-checker-fixtures.py)\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // All three subfolders are checked before any measurement starts, so a wrong DIR fails at
    // once.
    for (const char* made : {"deflate", "jpeg", "zip"})
        if (!std::filesystem::is_directory(folder / made)) {
            std::fprintf(stderr, "%s: %s has no folder %s: not made by make-checker-fixtures.py\n",
                         argv[0], argv[1], made);
            return 2;
        }
    // The three sets of figures print in this order, separated by blank lines.
    reclaima::bench::InflateFigures(folder / "deflate");
    std::printf("\n");
    reclaima::bench::JpegFigures(folder / "jpeg");
    std::printf("\n");
    reclaima::bench::ZipFigures(folder / "zip");
    return 0;
}
