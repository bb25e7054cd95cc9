// The file being carved: where it is created, what reaches it and when, and how its failures
// are told. One writer serves one scan, one file at a time.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Platform.h"
#include "ScanObserver.h"

namespace reclaima {

// A file's name as its caller chooses it: the folder (ending with the folder separator; its
// last two levels are made when missing), the stem, and the extension without the dot.
struct OutputName {
    std::wstring Folder;
    std::wstring Stem;
    std::wstring Extension;
};

// Where a file's first byte lies on the source, for the observer.
struct FileOrigin {
    std::int32_t Type = 0;
    std::uint64_t Sector = 0;
    std::uint64_t SourceOffset = 0;
};

// What validated carving found a file to be when it closes it.
struct FileVerdict {
    bool Whole = false;
    std::uint64_t BrokenAt = 0;  // damaged: the first byte of the file that did not fit
    std::wstring WholeFolder;    // whole: where it belongs, ending with the folder separator
};

class COutputWriter {
public:
    // `holdBytes`: what the file gathers before a write; 0 writes each piece at once.
    COutputWriter(CPlatform& platform, CScanObserver* observer, std::size_t holdBytes);
    // A file still open is closed with what it holds, without a word: only reached when the
    // scan is cut short by an exception.
    ~COutputWriter();
    COutputWriter(const COutputWriter&) = delete;
    COutputWriter& operator=(const COutputWriter&) = delete;

    // Closes the open file and creates a new one. A name already taken is never emptied: it
    // gets " (2)", " (3)", ... before the extension. False when the file cannot be created:
    // the pieces up to the next Begin then go nowhere.
    bool Begin(const OutputName& name, const FileOrigin& origin);
    // Like Begin, but the file is created only once its bytes outgrow the hold, or when it is
    // closed. A whole one closed before then goes straight into its verdict's folder, and
    // gets its name only once all of it is written (where the platform can), so that no cut
    // file ever stands among the whole ones. The observer hears of the file when it is made.
    void BeginHeld(const OutputName& name, const FileOrigin& origin);
    // A file is begun and not yet closed, whether or not it is created yet.
    bool IsOpen() const { return Begun; }
    // `bytes` zeros stand before the next piece, for sectors that are blank or unreadable on
    // the source; nothing with no file open. A gap that no piece follows is never written.
    void AddGap(std::uint64_t bytes)
    {
        if (IsOpen()) PendingGap += bytes;
    }
    // Appends `size` bytes (after the pending gap) that lie at `sourceOffset` on the source;
    // nothing with no file open. Inline up to there: most sectors of a scan lie in no file.
    void Write(const std::uint8_t* data, std::uint32_t size, std::uint64_t sourceOffset)
    {
        if (IsOpen() && size > 0) Append(data, size, sourceOffset);
    }
    // Writes what is held and closes the file; nothing when no file is open.
    void Close();
    // Closes the file like Close; a whole one then moves into the verdict's folder under its
    // own name, or the next free one. The observer hears the verdict and the path the file
    // ends at, then the close.
    void Close(const FileVerdict& verdict);
    // Closes the file and deletes it: what it holds is carved whole another way. The
    // observer hears FileDiscarded; where it cannot be deleted, the file is closed with
    // `otherwise` as by Close.
    void Discard(const FileVerdict& otherwise);
private:
    // A piece held for a file not yet created, told to the observer once it is.
    struct UntoldPiece {
        std::uint64_t Gap = 0;
        std::uint64_t SourceOffset = 0;
        std::size_t At = 0;  // in Held
        std::uint32_t Size = 0;
    };

    std::wstring ParentFolder(const std::wstring& folder) const;
    // Makes `folder`, and its parent first, when they are missing.
    void MakeFolder(const std::wstring& folder);
    void RemoveIfLeftEmpty(const std::wstring& folder);
    void Start(const OutputName& name, const FileOrigin& origin);
    CreateResult CreateNamed(const std::wstring& stem, unsigned& copy);
    bool Create(const std::wstring& folder);
    bool CreateNamedWhenWritten(const std::wstring& folder);
    void TellBegun(const std::uint8_t* held);
    void Finish(const FileVerdict* verdict, bool discard);
    void MoveInto(const std::wstring& folder);
    void Append(const std::uint8_t* data, std::uint32_t size, std::uint64_t sourceOffset);
    bool WriteHeld();
    // The file keeps what reached it and is closed; the first failure of the writer's life is
    // shown, later ones are only told to the observer.
    void Fail();
    void Forget();

    CPlatform& Os;
    CScanObserver* const Observer;
    const std::size_t HoldBytes;
    bool Begun = false;
    HOutput File = NoOutput;  // none while a file begun is not created yet
    OutputName Name;    // of the file begun last
    FileOrigin Origin;  // of that file
    std::wstring Path;  // where that file is
    std::vector<UntoldPiece> Untold;
    bool UnnamedFiles = true;  // until the platform or the folder cannot make them
    std::uint64_t PendingGap = 0;
    std::vector<std::uint8_t> Held;  // pieces not yet written, and the zeros before them
    std::uint64_t HeldGap = 0;
    bool FailureShown = false;
    // Files begun within one tick of the clock share a stem: go on from the last copy.
    std::wstring LastStem;
    unsigned LastCopy = 0;
    std::set<std::wstring> Made;  // the folders this writer made
};

}  // namespace reclaima
