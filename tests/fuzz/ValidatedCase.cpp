#include "ValidatedCase.h"

#include <map>
#include <regex>
#include <sstream>

#include "FormatSamples.h"
#include "Formats.h"
#include "SectorGroups.h"
#include "SectorScanner.h"
#include "TestPlatform.h"
#include "Utf8.h"

namespace reclaima::fuzz {
namespace {

using test::CTestPlatform;

constexpr const wchar_t* Partition = L"X:\\";
constexpr const wchar_t* SaveFolder = L"D:\\out\\";
constexpr std::uint64_t SectorBytes = 512;
constexpr std::uint64_t MaxSectors = 2048;

enum Flag : std::uint8_t {
    PlainPath = 1,
    LargeDeviceSectors = 2,
    SecondScan = 4,
    MovesFail = 8,
    StopAtRead = 16,
    NoUnnamedFiles = 32,
};

struct Case {
    std::uint8_t Flags = 0;
    std::int32_t BlankLimit = 1024;
    unsigned StopAt = 0;
    TypeSet Types = AllTypes;
    std::vector<std::uint8_t> Disk;
    std::set<std::uint64_t> Unreadable;
};

// What a stamp lays: a candidate header of some type, or a small file, whole or broken.
std::vector<std::uint8_t> StampOf(std::uint8_t what)
{
    constexpr std::size_t Headers = std::size(FormatHeaders);
    if (what % (Headers + 5) < Headers) {
        const std::string_view header = FormatHeaders[what % (Headers + 5)].Header;
        return {header.begin(), header.end()};
    }
    switch (what % (Headers + 5) - Headers) {
    case 0: return test::SamplePng();
    case 1: return test::SampleGif();
    case 2: return test::SampleRtf();
    case 3: return test::SamplePng(test::SampleGif());           // a file inside a file
    default: return test::SamplePng(test::SampleGif(), true);   // the same, broken
    }
}

Case Decode(const std::uint8_t* data, std::size_t size)
{
    CInputReader in(data, size);
    Case c;
    c.Flags = in.Byte();
    if (c.Flags & PlainPath) c.Flags &= static_cast<std::uint8_t>(~LargeDeviceSectors);
    c.BlankLimit = 1 + in.Byte() % 8;
    c.StopAt = in.Byte() + 1u;
    if (const std::uint8_t types = in.Byte())
        for (std::size_t t = 0; t < TypeCount; ++t) c.Types[t] = types >> (t % 8) & 1;
    ReadSectorGroups(in, MaxSectors, StampOf, c.Disk, c.Unreadable);
    return c;
}

struct Place {
    bool Whole = false;
    std::int32_t Type = -1;
    std::uint64_t Start = 0;
};

// Where a recovered file's path says it lies: D:\out\[damaged\]<ext>\f<sector>[_<offset>][ (n)].<ext>
bool PlaceOf(const std::wstring& path, Place& place)
{
    static const std::wregex name(LR"(D:\\out\\(damaged\\)?([a-z0-9]+)\\f([0-9]{9,})(_([0-9]{3}))?( \([0-9]+\))?\.([a-z0-9]+))");
    std::wsmatch parts;
    if (!std::regex_match(path, parts, name) || parts[2] != parts[7]) return false;
    place.Whole = !parts[1].matched;
    for (std::size_t t = 0; t < TypeCount; ++t)
        if (parts[2].str() == Catalogue[t].Extension) place.Type = static_cast<std::int32_t>(t);
    place.Start = std::stoull(parts[3].str()) * SectorBytes + (parts[5].matched ? std::stoull(parts[5].str()) : 0);
    return place.Type >= 0;
}

class Checker {
public:
    explicit Checker(const Case& c) : C(c) {}

    void CheckFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes)
    {
        Place place;
        if (!PlaceOf(path, place)) return Find(path, "a name that says nothing of where it began");
        if (!C.Types[static_cast<std::size_t>(place.Type)]) Find(path, "a type not looked for");
        if (place.Start + bytes.size() > C.Disk.size()) return Find(path, "runs past the disk");
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::uint64_t at = place.Start + i;
            const bool lost = C.Unreadable.count(at / SectorBytes) > 0;
            if (place.Whole && lost) return Find(path, "whole, with an unreadable sector at byte " + std::to_string(i));
            if (bytes[i] != C.Disk[at] && !(lost && bytes[i] == 0))
                return Find(path, "differs from the disk at byte " + std::to_string(i));
        }
        if (place.Whole) CheckWhole(path, place, bytes.size());
    }

    std::string Findings() const { return Lines.str(); }

private:
    // Fed the disk from where the file begins (a parser may need to see past a file's end to
    // know it), its parser ends exactly at the file's last byte.
    void CheckWhole(const std::wstring& path, const Place& place, std::uint64_t size)
    {
        const std::unique_ptr<CFormatParser> parser = MakeParser(place.Type);
        const ParseStep step = parser->Feed(C.Disk.data() + place.Start, C.Disk.size() - place.Start);
        if (!(step == ParseStep{ParseState::Ends, size})) Find(path, "whole, but its parser does not end at its last byte");
    }

    void Find(const std::wstring& path, const std::string& what) { Lines << "\n" << ToUtf8(path) << ": " << what; }

    const Case& C;
    std::ostringstream Lines;
};

void Scan(CTestPlatform& os, CSectorScanner& scanner, const Case& c)
{
    unsigned reads = 0;
    if (c.Flags & StopAtRead)
        os.BeforeRead = [&](std::uint64_t) {
            if (++reads == c.StopAt) scanner.StopRequested = 1;
        };
    scanner.StopRequested = 0;
    scanner.Scan({0, c.Disk.size() / SectorBytes, SaveFolder});
    os.BeforeRead = nullptr;
}

using Files = std::map<std::wstring, Bytes>;

// The files the case's scans leave, read by `method`.
Files ScanFiles(const Case& c, ScanMethod method)
{
    CTestPlatform os;
    os.Folders = {L"D:", L"D:\\out"};
    os.Volumes[Partition].Bytes = c.Disk;
    os.Volumes[Partition].UnreadableSectors = c.Unreadable;
    if (c.Flags & LargeDeviceSectors) os.Volumes[Partition].SectorSize = 4096;
    os.FailMoves = c.Flags & MovesFail;
    os.UnnamedFiles = !(c.Flags & NoUnnamedFiles);  // as on FAT and Windows: whole files are moved

    CSectorScanner scanner(os);
    scanner.Mode = CarvingMode::Validated;
    scanner.Method = method;
    scanner.BlankSectorLimit = c.BlankLimit;
    scanner.Types = c.Types;
    scanner.GetVolumeLength(Partition);
    Scan(os, scanner, c);
    if (c.Flags & SecondScan) Scan(os, scanner, c);
    return Files(os.Files.begin(), os.Files.end());
}

// The first path where two scans' files differ.
std::wstring FirstDifference(const Files& one, const Files& other)
{
    for (const auto& [path, bytes] : one) {
        const auto found = other.find(path);
        if (found == other.end() || found->second != bytes) return path;
    }
    for (const auto& [path, bytes] : other)
        if (!one.count(path)) return path;
    return {};
}

}  // namespace

std::string CheckValidatedScan(const std::uint8_t* data, std::size_t size)
{
    Case c = Decode(data, size);
    if (c.Flags & LargeDeviceSectors) {
        // The device cannot read any part of a device sector that holds a bad one.
        std::set<std::uint64_t> spoilt;
        for (const std::uint64_t bad : c.Unreadable)
            for (std::uint64_t s = bad / 8 * 8; s < bad / 8 * 8 + 8; ++s) spoilt.insert(s);
        c.Unreadable = spoilt;
    }
    const bool plain = c.Flags & PlainPath;
    const Files files = ScanFiles(c, plain ? ScanMethod::Plain : ScanMethod::Fast);
    Checker checker(c);
    for (const auto& [path, bytes] : files) checker.CheckFile(path, bytes);
    std::string findings = checker.Findings();
    // Blocks read ahead and runs of sectors fed at once leave what one sector at a time does;
    // but where moves fail, a whole file held until its verdict needs none.
    if (!plain && !(c.Flags & (LargeDeviceSectors | StopAtRead | MovesFail))) {
        const std::wstring differs = FirstDifference(files, ScanFiles(c, ScanMethod::Plain));
        if (!differs.empty()) findings += "\n" + ToUtf8(differs) + ": not as one sector at a time leaves it";
    }
    return findings;
}

}  // namespace reclaima::fuzz
