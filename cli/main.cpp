// reclaima-cli: carves the files it recognises out of a block device or a disk-image
// file into one folder per type, with the same engine and the same scan as the window.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CliPlatform.h"
#include "DfxmlReport.h"
#include "Folders.h"
#include "Report.h"
#include "SameDevice.h"
#include "ScanRecord.h"
#include "SectorScanner.h"
#include "Utf8.h"
#include "Version.h"

namespace reclaima::cli {
namespace {

constexpr const char* Program = "reclaima-cli";
constexpr int RedrawMilliseconds = 100;
constexpr auto Relaxed = std::memory_order_relaxed;
using Clock = std::chrono::steady_clock;

// A scan stopped by signal N exits with 128 + N, as a shell reports it.
enum ExitStatus : int { Done = 0, Failed = 1, BadArguments = 2, StoppedBySignal = 128 };

struct Arguments {
    std::string Source;
    std::string OutDir;
    std::string Report;  // empty: none
    bool AllowSameDevice = false;
    bool Classic = false;
    TypeSet Types = AllTypes;
    bool Help = false;
    bool Version = false;
};

struct SourceFacts {
    struct stat Info {};
    std::int64_t Length = 0;
};

struct ScanOutcome {
    double Seconds = 0;
    std::string Failure;  // why the scan could not run; empty when it ran
};

// The signals that stop the scan and keep what it has recovered, and how the summary names them.
struct StopSignal {
    int Number;
    const char* Name;
};
constexpr StopSignal StopSignals[] = {{SIGINT, "Ctrl-C"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

void Complain(const std::string& text) { std::fprintf(stderr, "%s: %s\n", Program, text.c_str()); }

// "jpg, png, ...": the names --types takes, which are also the type folders' names.
std::string TypeNames()
{
    std::string names;
    for (const CatalogueRow& row : Catalogue)
        names += (names.empty() ? "" : ", ") + ToUtf8(row.Extension);
    return names;
}

std::string UsageText()
{
    return "Usage: reclaima-cli [--classic | --types LIST] [--allow-same-device] [--report FILE]\n"
           "                    SOURCE OUTDIR\n"
           "       reclaima-cli --version\n"
           "\n"
           "Scans every sector of SOURCE, a block device such as /dev/sdb1 or a disk-image\n"
           "file, for the files it recognises (" + TypeNames() + ").\n"
           "Each is followed through its own structure to its end: whole files go to\n"
           "OUTDIR/<type>/, named by the sector they begin in, and files that break or are\n"
           "cut short to OUTDIR/damaged/<type>/. OUTDIR and its parents are created when\n"
           "missing.\n"
           "\n"
           "  --classic            carve as the window does: a file runs from its header to\n"
           "                       its footer (JPG, PNG), the next header, 1024 empty sectors\n"
           "                       or the end, into OUTDIR/<type>/, named by the time\n"
           "  --types LIST         look only for these types, a comma-separated list such as\n"
           "                       jpg,png (not with --classic)\n"
           "  --allow-same-device  write into OUTDIR (and the report) even when it lies on\n"
           "                       SOURCE, or on a disk that cannot be told, although each\n"
           "                       recovered file may overwrite one still to be found\n"
           "  --report FILE        write a DFXML record of the scan to FILE, a new file: each\n"
           "                       recovered file, where on SOURCE it came from, its SHA-1,\n"
           "                       whole or where it broke, and the sectors that could not\n"
           "                       be read\n"
           "  --version            show the version\n"
           "  -h, --help           show this text\n"
           "\n"
           "Ctrl-C, SIGTERM or SIGHUP stops the scan and keeps what has been recovered; a\n"
           "second one quits at once.\n"
           "Exit status: 0 done (damaged files too), 1 error (a file not written whole among\n"
           "them), 2 bad arguments, 128+N stopped by signal N (130 for Ctrl-C).\n";
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Whether argv[i] is option `name`, as "NAME VALUE" or "NAME=VALUE"; its value, empty when
// missing, goes into `value`, and i past it.
bool TakeValue(const std::string& name, int argc, char** argv, int& i, std::string& value)
{
    const std::string arg = argv[i];
    if (arg == name) {
        value = i + 1 < argc ? argv[++i] : "";
        return true;
    }
    if (arg.compare(0, name.size() + 1, name + "=") != 0) return false;
    value = arg.substr(name.size() + 1);
    return true;
}

// The types of a --types list, by their folder names in any case; the problem with the list,
// or an empty text.
std::string ParseTypes(const std::string& list, TypeSet& types)
{
    types = {};
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        std::string name = list.substr(from, comma - from);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto row =
            std::find_if(std::begin(Catalogue), std::end(Catalogue),
                         [&](const CatalogueRow& r) { return ToUtf8(r.Extension) == name; });
        if (row == std::end(Catalogue))
            return (name.empty() ? "--types needs type names separated by commas"
                                 : "unknown type '" + list.substr(from, comma - from) + "'") +
                   "; the types are " + TypeNames();
        types[static_cast<std::size_t>(row - std::begin(Catalogue))] = true;
        if (comma == list.size()) return {};
        from = comma + 1;
    }
}

// The problem with the arguments, or an empty text when they can be used.
std::string ParseArguments(int argc, char** argv, Arguments& args)
{
    std::vector<std::string> paths;
    bool optionsEnded = false;
    bool typesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string types;
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') paths.push_back(arg);
        else if (arg == "--") optionsEnded = true;
        else if (arg == "-h" || arg == "--help") args.Help = true;
        else if (arg == "--version") args.Version = true;
        else if (arg == "--allow-same-device") args.AllowSameDevice = true;
        else if (arg == "--classic") args.Classic = true;
        else if (TakeValue("--report", argc, argv, i, args.Report)) {
            if (args.Report.empty()) return "--report needs a FILE";
        } else if (TakeValue("--types", argc, argv, i, types)) {
            const std::string problem = ParseTypes(types, args.Types);
            if (!problem.empty()) return problem;
            typesGiven = true;
        } else return "unknown option '" + arg + "'";
    }
    if (args.Help || args.Version) return {};
    if (args.Classic && typesGiven)
        return "--types limits the default, validated scan; --classic looks for every type";
    if (paths.size() != 2)
        return "expected SOURCE and OUTDIR, got " + std::to_string(paths.size()) + " path(s)";
    for (const std::string& path : paths) {
        if (path.empty()) return "SOURCE and OUTDIR must not be empty";
        // The engine works in wide text: a name that does not survive the trip is another file.
        const std::string roundTrip = ToUtf8(FromUtf8(path));
        if (roundTrip != path) return "'" + roundTrip + "' is not valid UTF-8";
    }
    args.Source = paths[0];
    args.OutDir = WithoutTrailingSlashes(paths[1]);
    return {};
}

// Opens SOURCE once and closes it again, only to say clearly why it cannot be
// scanned: the engine would report it as a bare message box text.
bool CheckSource(CPosixPlatform& os, const std::string& source, SourceFacts& facts)
{
    const std::string notSectors = "not a block device or a disk-image file";
    // A FIFO, a socket or a character device is refused before it is opened: opening a FIFO
    // waits for a writer.
    const bool found = ::stat(source.c_str(), &facts.Info) == 0;
    const bool blockDevice = found && S_ISBLK(facts.Info.st_mode);
    if (found && !blockDevice && !S_ISREG(facts.Info.st_mode)) {
        Complain("cannot open " + source + ": " + notSectors);
        return false;
    }
    const HVolume volume = os.OpenVolume(FromUtf8(source));
    if (volume == InvalidVolume) {
        const int error = errno;
        std::string reason = ToUtf8(os.LastErrorText());
        if ((error == EACCES || error == EPERM) && blockDevice && ::geteuid() != 0)
            reason += " (reading a raw device needs root)";
        Complain("cannot open " + source + ": " + reason);
        return false;
    }
    const bool measured = os.VolumeLength(volume, facts.Length);
    const int error = errno;
    std::string reason = measured ? "" : ToUtf8(os.LastErrorText());
    os.CloseVolume(volume);
    if (!measured) {
        Complain("cannot open " + source + ": " + (error == ENOTBLK ? notSectors : reason));
        return false;
    }
    // An empty card reader is a block device of no bytes: a scan of it is no recovery.
    if (facts.Length < static_cast<std::int64_t>(SectorSize)) {
        Complain("cannot scan " + source + ": it holds " + std::to_string(facts.Length) +
                 " bytes, not one whole sector of " + std::to_string(SectorSize));
        return false;
    }
    return true;
}

// Refuses a folder whose writes may land on SOURCE, or on a disk that cannot be told;
// `written` is the path the user gave for what would be written there.
WriteRefusal SourceGuard(const Arguments& args, const StorageStack& source,
                         const std::string& written)
{
    if (args.AllowSameDevice) return [](const std::string&) { return std::string(); };
    return [&args, &source, written](const std::string& folder) -> std::string {
        struct stat info {};
        // Nothing is written into a folder that is not there: the write fails on its own.
        if (::stat(folder.c_str(), &info) != 0) return {};
        const StorageStack writes = WriteStorage(info.st_dev);
        if (!writes.Unknown.empty())
            return "cannot tell whether " + written + " is on " + args.Source +
                   ", for it lies on " + writes.Unknown + "; give --allow-same-device if it is not";
        if (!Overlaps(writes, source)) return {};
        return written + " is on " + args.Source + ": writing there may overwrite sectors that " +
               "still hold lost files; choose a place on another disk, or give --allow-same-device";
    };
}

std::string FolderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Makes OUTDIR like mkdir -p where it is allowed, then proves it takes a new file.
bool PrepareOutDir(const std::string& outDir, const WriteRefusal& refusal)
{
    const std::string problem = MakeFolders(outDir, refusal);
    if (!problem.empty()) {
        Complain(problem);
        return false;
    }
    // A name of its own: one a killed run left behind must not stand in the way.
    std::string probe = outDir + "/.reclaima-write-check-XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        Complain("cannot write to " + outDir + ": " + std::strerror(errno));
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Files recovered from a source that others may not read hold what they may not read.
void KeepPrivateIfSourceIs(const struct stat& source)
{
    if (source.st_mode & S_IROTH) return;
    const mode_t mask = ::umask(077);
    ::umask(mask | 077);
}

// With descriptor 1 or 2 closed, the next file opened would take its place, and messages
// and the summary would be written into the report.
bool KeepStandardStreamsOpen()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (::open("/dev/null", O_RDWR) != fd) return false;
    }
    return true;
}

volatile std::sig_atomic_t StopSeen = 0;  // the first stop signal's number
// The scan's stop request while a scan can see it.
std::atomic<std::atomic<std::uint32_t>*> StopFlag{nullptr};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
                  std::atomic<std::atomic<std::uint32_t>*>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void OnStopSignal(int number)
{
    if (StopSeen == 0) StopSeen = number;
    if (std::atomic<std::uint32_t>* flag = StopFlag.load()) flag->store(1, Relaxed);
}

void HandleSignals()
{
    struct sigaction onStop {};
    onStop.sa_handler = OnStopSignal;
    sigemptyset(&onStop.sa_mask);
    // A second one gets the default action: the way out when a read hangs on a failing disk.
    onStop.sa_flags = SA_RESETHAND | SA_RESTART;
    for (const StopSignal& stop : StopSignals) ::sigaction(stop.Number, &onStop, nullptr);
    // A closed pipe on standard error must not end the scan, nor a file-size limit: both
    // come back as failed writes, told like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

const char* StopSignalName(int number)
{
    for (const StopSignal& stop : StopSignals)
        if (stop.Number == number) return stop.Name;
    return "a signal";
}

TypeTally CountsOf(const CSectorScanner& scanner)
{
    TypeTally counts{};
    for (std::size_t type = 0; type < TypeCount; ++type)
        counts[type] = scanner.TypeCounts[type].load(Relaxed);
    return counts;
}

ScanSnapshot SnapshotOf(const CSectorScanner& scanner, const ScanTotals& totals,
                        std::uint64_t endSector, double seconds)
{
    ScanSnapshot snapshot;
    snapshot.TotalBytes = endSector * SectorSize;
    snapshot.DoneBytes = std::min(scanner.CurrentSector.load(Relaxed), endSector) * SectorSize;
    snapshot.Seconds = seconds;
    snapshot.Counts = CountsOf(scanner);
    snapshot.Validated = scanner.Mode == CarvingMode::Validated;
    snapshot.WholeFiles = totals.RecoveredFiles;
    snapshot.DamagedFiles = totals.DamagedFiles;
    return snapshot;
}

// The engine throws when it cannot start its reading thread: the scan cannot run then.
std::string ScanOrWhyNot(CSectorScanner& scanner, const ScanRequest& request)
{
    try {
        scanner.Scan(request);
    } catch (const std::system_error& error) {
        return "cannot start a thread: " + error.code().message();
    }
    return {};
}

// The scan runs on its own thread; this one redraws the progress and tells each run of
// unreadable sectors once the scan is past it. A stop signal reaches the scan directly.
ScanOutcome RunScan(CSectorScanner& scanner, const ScanRequest& request, CScanRecord& record,
                    CStatusLine& status)
{
    StopFlag.store(&scanner.StopRequested);
    if (StopSeen) scanner.StopRequested.store(1, Relaxed);
    int wake[2] = {-1, -1};
    // Without the pipe the loop below still wakes every redraw, only later.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;

    ScanOutcome outcome;
    std::atomic<bool> finished{false};
    const Clock::time_point start = Clock::now();
    std::optional<std::thread> worker;
    try {
        worker.emplace([&] {
            outcome.Failure = ScanOrWhyNot(scanner, request);
            finished.store(true);
            if (wake[1] >= 0) {
                [[maybe_unused]] const ssize_t ignored = ::write(wake[1], "", 1);
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare (a process limit): scan on this one, without the progress line.
        outcome.Failure = ScanOrWhyNot(scanner, request);
    }
    const auto seconds = [&] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    while (worker && !finished.load()) {
        pollfd ready{wake[0], POLLIN, 0};
        ::poll(&ready, 1, RedrawMilliseconds);
        char drained[64];
        while (wake[0] >= 0 && ::read(wake[0], drained, sizeof drained) > 0) {
        }
        record.TellRunBefore(scanner.CurrentSector.load(Relaxed));
        status.Draw(
            ProgressLine(SnapshotOf(scanner, record.Totals(), request.EndSector, seconds())));
    }
    if (worker) worker->join();
    outcome.Seconds = seconds();
    StopFlag.store(nullptr);
    status.Clear();
    record.TellAnyRun();
    for (const int fd : wake)
        if (fd >= 0) ::close(fd);
    return outcome;
}

// A file truncated under the scan reads as zeros past its new end: say so, or the summary
// would pass for a scan of the whole source.
void WarnIfShrunk(const CSectorScanner& scanner, const std::string& source, std::int64_t length,
                  CDfxmlReport* report)
{
    const std::optional<std::int64_t> now = scanner.ShrunkVolumeLength(length);
    if (!now) return;
    Complain(source + " shrank from " + std::to_string(length) + " to " + std::to_string(*now) +
             " bytes during the scan; what lay past its new end was read as zeros");
    if (report) report->SourceShrank(static_cast<std::uint64_t>(*now));
}

// The scan goes sector by sector: bytes after the last whole one (an image cut short) are not
// looked at, and a file that ends among them is damaged.
void WarnOfPartSector(const std::string& source, std::int64_t length)
{
    if (const std::int64_t rest = length % SectorSize; rest != 0)
        Complain("the last " + std::to_string(rest) + " bytes of " + source +
                 " are less than a sector and were not scanned");
}

// "Recovered: 3 files, 1.2 KiB (1234 bytes), in OUTDIR/<type>/".
void PrintFiles(const char* what, const std::string& files, std::uint64_t bytes,
                const std::string& folder)
{
    std::printf("%s: %s, %s (%llu bytes), in %s/<type>/\n", what, files.c_str(),
                HumanBytes(bytes).c_str(), static_cast<unsigned long long>(bytes),
                folder.c_str());
}

void PrintSummary(const CSectorScanner& scanner, const ScanTotals& totals,
                  const std::string& outDir, std::uint64_t endSector, double seconds, int stopped)
{
    const auto plural = [](std::uint64_t count, const std::string& one, const std::string& more) {
        return std::to_string(count) + " " + (count == 1 ? one : more);
    };
    const ScanSnapshot scan = SnapshotOf(scanner, totals, endSector, seconds);
    const std::string stop =
        stopped ? std::string(" (stopped by ") + StopSignalName(stopped) + ")" : "";
    std::printf("Scanned: %s of %s in %s%s\n", HumanBytes(scan.DoneBytes).c_str(),
                HumanBytes(scan.TotalBytes).c_str(), DurationText(scan.Seconds).c_str(),
                stop.c_str());
    std::printf("Found: %s\n", CountsText(scan.Counts).c_str());
    const std::string whole = scan.Validated ? "whole " : "";
    PrintFiles("Recovered", plural(totals.RecoveredFiles, whole + "file", whole + "files"),
               totals.RecoveredBytes, outDir);
    if (totals.DamagedFiles > 0)
        PrintFiles("Damaged", plural(totals.DamagedFiles, "file", "files"), totals.DamagedBytes,
                   outDir + "/" + ToUtf8(DamagedFolder));
    if (totals.FailedFiles > 0)
        std::printf("Failed: %s not made, cut short or left out of place by a failed write, "
                    "as told above\n",
                    plural(totals.FailedFiles, "file", "files").c_str());
    if (totals.UnreadableSectors > 0)
        std::printf("Unreadable: %s, read as zeros\n",
                    plural(totals.UnreadableSectors, "sector", "sectors").c_str());
}

int Run(int argc, char** argv)
{
    Arguments args;
    const std::string problem = ParseArguments(argc, argv, args);
    if (!problem.empty()) {
        Complain(problem);
        std::fputs(UsageText().c_str(), stderr);
        return BadArguments;
    }
    if (args.Help) {
        std::fputs(UsageText().c_str(), stdout);
        return Done;
    }
    if (args.Version) {
        std::printf("%s %s\n", Program, RECLAIMA_VERSION_TEXT);
        return Done;
    }
    HandleSignals();

    CStatusLine status(::isatty(STDERR_FILENO) == 1);
    CCliPlatform os;
    SourceFacts source;
    if (!CheckSource(os, args.Source, source)) return Failed;
    const StorageStack sourceStorage = SourceStorage(source.Info);
    if (!args.Report.empty()) {
        const std::string refused =
            SourceGuard(args, sourceStorage, args.Report)(FolderOf(args.Report));
        if (!refused.empty()) {
            Complain(refused);
            return Failed;
        }
    }
    KeepPrivateIfSourceIs(source.Info);
    if (!PrepareOutDir(args.OutDir, SourceGuard(args, sourceStorage, args.OutDir))) return Failed;

    CSectorScanner scanner(os);
    scanner.Mode = args.Classic ? CarvingMode::Classic : CarvingMode::Validated;
    scanner.Types = args.Types;
    // The engine opens SOURCE again and keeps it; it has already said why if that fails now.
    const std::int64_t length = scanner.GetVolumeLength(FromUtf8(args.Source));
    if (scanner.VolumeHandle == NoVolume || length < static_cast<std::int64_t>(SectorSize))
        return Failed;
    // A new file only: an earlier report is a record worth keeping, like an earlier recovery.
    std::FILE* reportFile = nullptr;
    if (!args.Report.empty() && !(reportFile = std::fopen(args.Report.c_str(), "wxe"))) {
        Complain("cannot create " + args.Report + ": " + std::strerror(errno));
        return Failed;
    }
    const std::uint64_t endSector = static_cast<std::uint64_t>(length) / SectorSize;
    const std::wstring saveFolder = FromUtf8(args.OutDir) + L'/';

    std::optional<CDfxmlReport> report;
    if (reportFile) {
        report.emplace(reportFile, saveFolder);
        report->Begin({CommandLineText(argc, argv), UtcTimeText(std::time(nullptr)), args.Source,
                       static_cast<std::uint64_t>(length)});
    }
    CScanRecord record([&](const std::string& line) { status.Above([&] { Complain(line); }); },
                       report ? &*report : nullptr);
    scanner.Observer = &record;

    os.Quiet = true;
    const ScanOutcome outcome = RunScan(scanner, {0, endSector, saveFolder}, record, status);
    os.Quiet = false;
    const int stopped = StopSeen;
    bool failed = !outcome.Failure.empty();
    if (failed) {
        Complain("cannot scan " + args.Source + ": " + outcome.Failure);
    } else {
        WarnIfShrunk(scanner, args.Source, length, report ? &*report : nullptr);
        WarnOfPartSector(args.Source, length);
        const ScanTotals totals = record.Totals();
        PrintSummary(scanner, totals, args.OutDir, endSector, outcome.Seconds, stopped);
        failed = totals.FailedFiles > 0;
    }
    if (report) {
        const char* ending =
            !outcome.Failure.empty() ? "failed" : stopped ? "stopped" : "completed";
        report->Finish(UtcTimeText(std::time(nullptr)), ending);
        const int error = std::fclose(reportFile) == 0 ? report->Error() : errno;
        if (error != 0) {
            Complain("cannot write " + args.Report + ": " + std::strerror(error));
            failed = true;
        }
    }
    if (failed) return Failed;
    return stopped ? StoppedBySignal + stopped : Done;
}

}  // namespace
}  // namespace reclaima::cli

int main(int argc, char** argv)
{
    using namespace reclaima::cli;
    if (!KeepStandardStreamsOpen()) return Failed;
    int status = Run(argc, argv);
    // The summary, the usage text or the version is only out once written: a full disk or a
    // closed pipe behind standard output is a failure too.
    const int error = std::fflush(stdout) != 0 ? errno : std::ferror(stdout) ? EIO : 0;
    if (error != 0) {
        Complain(std::string("cannot write to standard output: ") + std::strerror(error));
        status = Failed;
    }
    return status;
}
