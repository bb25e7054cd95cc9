#include "OutputWriter.h"

#include "MessageTexts.h"

namespace reclaima {

COutputWriter::COutputWriter(CPlatform& platform, CScanObserver* observer, std::size_t holdBytes)
    : Os(platform), Observer(observer), HoldBytes(holdBytes)
{
    Held.reserve(holdBytes);
}

COutputWriter::~COutputWriter()
{
    if (!IsOpen()) return;
    if (File == NoOutput) {
        MakeFolder(Name.Folder);
        unsigned copy = 1;
        if (CreateNamed(Name.Folder + Name.Stem, copy) != CreateResult::Created) return;
    }
    if (!Held.empty()) Os.AppendAfterGap(File, HeldGap, Held.data(), static_cast<std::uint32_t>(Held.size()));
    Os.CloseOutputFile(File);
}

namespace {

// Tries `stem` + "." + `extension`, then " (2)", " (3)", ... from copy `copy` on, until `take`
// says anything but AlreadyExists; `path` is left at the last name tried.
template <class Take>
CreateResult TakeFreeName(const std::wstring& stem, const std::wstring& extension, unsigned& copy,
                          std::wstring& path, Take take)
{
    for (;; ++copy) {
        const std::wstring suffix = copy == 1 ? L"" : L" (" + std::to_wstring(copy) + L")";
        path = stem + suffix + L"." + extension;
        const CreateResult result = take(path);
        if (result != CreateResult::AlreadyExists) return result;
    }
}

}  // namespace

// The folder that holds `folder`, with its separator; empty at the top.
std::wstring COutputWriter::ParentFolder(const std::wstring& folder) const
{
    const wchar_t separator = Os.FolderSeparator();
    const std::size_t end = folder.find_last_not_of(separator);
    const std::size_t cut = end == std::wstring::npos ? std::wstring::npos : folder.rfind(separator, end);
    return cut == std::wstring::npos || cut == 0 ? std::wstring() : folder.substr(0, cut + 1);
}

void COutputWriter::MakeFolder(const std::wstring& folder)
{
    if (Os.FolderExists(folder)) return;
    const std::wstring parent = ParentFolder(folder);
    if (!parent.empty() && !Os.FolderExists(parent)) {
        Os.MakeFolder(parent);
        Made.insert(parent);
    }
    Os.MakeFolder(folder);
    Made.insert(folder);
}

// A file gone from `folder`, moved into its type's folder or deleted, leaves no empty folder
// made for it, nor an empty one above (the damaged files' own): an empty folder of damaged
// files would say some were found.
void COutputWriter::RemoveIfLeftEmpty(const std::wstring& folder)
{
    std::wstring made = folder;
    for (int level = 0; level < 2 && Made.count(made) && Os.RemoveEmptyFolder(made); ++level) {
        Made.erase(made);
        made = ParentFolder(made);
    }
}

bool COutputWriter::Begin(const OutputName& name, const FileOrigin& origin)
{
    Start(name, origin);
    return Create(name.Folder);
}

void COutputWriter::BeginHeld(const OutputName& name, const FileOrigin& origin)
{
    Start(name, origin);
    if (HoldBytes == 0) Create(name.Folder);  // nothing could wait for it
}

void COutputWriter::Start(const OutputName& name, const FileOrigin& origin)
{
    Close();
    Name = name;
    Origin = origin;
    Begun = true;
}

// Creates `stem` + "." + the extension, or the first free copy of it from `copy` on.
CreateResult COutputWriter::CreateNamed(const std::wstring& stem, unsigned& copy)
{
    return TakeFreeName(stem, Name.Extension, copy, Path, [this](const std::wstring& path) {
        const CreatedFile created = Os.CreateOutputFile(path);
        File = created.Handle;
        return created.Result;
    });
}

bool COutputWriter::Create(const std::wstring& folder)
{
    MakeFolder(folder);
    const std::wstring stem = folder + Name.Stem;
    unsigned copy = stem == LastStem ? LastCopy + 1 : 1;
    const CreateResult result = CreateNamed(stem, copy);
    LastStem = stem;
    LastCopy = copy;
    if (result == CreateResult::Failed) {
        Fail();  // otherwise the counts would report files that do not exist
        return false;
    }
    TellBegun(Held.data());
    return true;
}

// Writes what is held into a file made in `folder` without a name, and names it only then:
// a run killed on the way leaves no file there at all. False, with the bytes still held,
// where the platform or the folder's file system cannot.
bool COutputWriter::CreateNamedWhenWritten(const std::wstring& folder)
{
    if (!UnnamedFiles) return false;
    MakeFolder(folder);
    const CreatedFile created = Os.CreateUnnamedOutputFile(folder);
    if (created.Result != CreateResult::Created) {
        UnnamedFiles = false;
        return false;
    }
    unsigned copy = 1;
    const bool named =
        Os.AppendAfterGap(created.Handle, HeldGap, Held.data(), static_cast<std::uint32_t>(Held.size())) &&
        TakeFreeName(folder + Name.Stem, Name.Extension, copy, Path, [&](const std::wstring& path) {
            return Os.NameOutputFile(created.Handle, path);
        }) == CreateResult::Created;
    if (!named) {
        Os.CloseOutputFile(created.Handle);  // gone with its last handle
        UnnamedFiles = false;
        return false;
    }
    File = created.Handle;
    // Written: the bytes are no longer held, whatever the observer does with them.
    std::vector<std::uint8_t> written;
    written.swap(Held);
    HeldGap = 0;
    TellBegun(written.data());
    Held.swap(written);
    Held.clear();
    return true;
}

// The observer hears of the file just made, and of the pieces held for it till then, at `held`.
void COutputWriter::TellBegun(const std::uint8_t* held)
{
    if (Observer) {
        Observer->FileBegun(Path, Origin.Type, Origin.Sector, Origin.SourceOffset);
        for (const UntoldPiece& piece : Untold)
            Observer->PieceWritten(piece.Gap, piece.SourceOffset, held + piece.At, piece.Size);
    }
    Untold.clear();
}

void COutputWriter::Append(const std::uint8_t* data, std::uint32_t size, std::uint64_t sourceOffset)
{
    const std::uint64_t gap = PendingGap;
    if (HoldBytes == 0) {
        PendingGap = 0;
        if (!Os.AppendAfterGap(File, gap, data, size)) {
            Fail();
            return;
        }
    } else {
        // Zeros go between the held bytes and this piece only as a gap of the next write.
        if (PendingGap > 0 && !Held.empty() && !WriteHeld()) return;
        if (Held.empty()) HeldGap = PendingGap;
        PendingGap = 0;
        if (Held.size() + size > HoldBytes && !WriteHeld()) return;
        if (File == NoOutput) Untold.push_back({gap, sourceOffset, Held.size(), size});
        Held.insert(Held.end(), data, data + size);
        if (File == NoOutput) return;
    }
    if (Observer) Observer->PieceWritten(gap, sourceOffset, data, size);
}

bool COutputWriter::WriteHeld()
{
    if (File == NoOutput && !Create(Name.Folder)) return false;
    if (Held.empty()) return true;
    const bool written = Os.AppendAfterGap(File, HeldGap, Held.data(), static_cast<std::uint32_t>(Held.size()));
    Held.clear();
    HeldGap = 0;
    if (!written) Fail();
    return written;
}

void COutputWriter::Close() { Finish(nullptr, false); }

void COutputWriter::Close(const FileVerdict& verdict) { Finish(&verdict, false); }

void COutputWriter::Discard(const FileVerdict& otherwise) { Finish(&otherwise, true); }

void COutputWriter::Finish(const FileVerdict* verdict, bool discard)
{
    if (!IsOpen()) return;
    const bool whole = verdict && verdict->Whole;
    bool placed = false;  // in the verdict's folder already
    if (File == NoOutput) {
        if (discard) {
            Forget();  // never made, nor told
            return;
        }
        placed = whole && CreateNamedWhenWritten(verdict->WholeFolder);
    }
    if (!WriteHeld()) return;
    const HOutput file = File;
    Forget();
    const bool closed = Os.CloseOutputFile(file);
    if (discard && Os.DeleteOutputFile(Path)) {
        RemoveIfLeftEmpty(Name.Folder);
        --LastCopy;  // its name is free again
        if (Observer) Observer->FileDiscarded();
        return;
    }
    if (verdict) {
        if (closed && whole && !placed) MoveInto(verdict->WholeFolder);
        if (Observer) Observer->FileJudged(Path, verdict->Whole, verdict->BrokenAt);
    }
    if (Observer) Observer->FileClosed(closed);
    if (!closed) Fail();
}

void COutputWriter::MoveInto(const std::wstring& folder)
{
    MakeFolder(folder);
    const std::wstring from = Path;
    unsigned copy = 1;
    std::wstring to;
    const MoveResult result = TakeFreeName(folder + Name.Stem, Name.Extension, copy, to,
                                           [&](const std::wstring& path) { return Os.MoveOutputFile(from, path); });
    if (result != MoveResult::Created) {
        Fail();  // the file stays where it was written
        return;
    }
    Path = to;
    RemoveIfLeftEmpty(Name.Folder);
}

void COutputWriter::Fail()
{
    const std::wstring text = Os.LastErrorText();  // before anything else can replace the error
    if (!FailureShown) Os.ShowMessage(text, texts::SystemErrorCaption);
    FailureShown = true;
    if (Observer) Observer->OutputFailed(Path, text);
    const bool made = File != NoOutput;
    if (made) Os.CloseOutputFile(File);
    Forget();
    if (Observer && made) Observer->FileClosed(false);
}

void COutputWriter::Forget()
{
    Begun = false;
    File = NoOutput;
    Untold.clear();
    PendingGap = 0;
    Held.clear();
    HeldGap = 0;
}

}  // namespace reclaima
