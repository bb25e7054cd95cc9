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

void COutputWriter::MakeFolder(const std::wstring& folder)
{
    if (!Os.FolderExists(folder)) Os.MakeFolder(folder);
}

bool COutputWriter::Begin(const OutputName& name, const FileOrigin& origin)
{
    Close();
    MakeFolder(name.Folder);
    const std::wstring stem = name.Folder + name.Stem;
    unsigned copy = stem == LastStem ? LastCopy + 1 : 1;
    const CreateResult result = TakeFreeName(stem, name.Extension, copy, Path, [this](const std::wstring& path) {
        const CreatedFile created = Os.CreateOutputFile(path);
        File = created.Handle;
        return created.Result;
    });
    if (result == CreateResult::Failed) Fail();  // otherwise the counts would report files that do not exist
    Name = name;
    LastStem = stem;
    LastCopy = copy;
    if (Observer && IsOpen()) Observer->FileBegun(Path, origin.Type, origin.Sector, origin.SourceOffset);
    return IsOpen();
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
        Held.insert(Held.end(), data, data + size);
    }
    if (Observer) Observer->PieceWritten(gap, sourceOffset, data, size);
}

bool COutputWriter::WriteHeld()
{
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
    if (!IsOpen() || !WriteHeld()) return;
    const HOutput file = File;
    Forget();
    const bool closed = Os.CloseOutputFile(file);
    if (discard && Os.DeleteOutputFile(Path)) {
        --LastCopy;  // its name is free again
        if (Observer) Observer->FileDiscarded();
        return;
    }
    if (verdict) {
        if (closed && verdict->Whole) MoveInto(verdict->WholeFolder);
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
    if (result == MoveResult::Created) Path = to;
    else Fail();  // the file stays where it was written
}

void COutputWriter::Fail()
{
    const std::wstring text = Os.LastErrorText();  // before anything else can replace the error
    if (!FailureShown) Os.ShowMessage(text, texts::SystemErrorCaption);
    FailureShown = true;
    if (Observer) Observer->OutputFailed(Path, text);
    if (!IsOpen()) return;
    Os.CloseOutputFile(File);
    Forget();
    if (Observer) Observer->FileClosed(false);
}

void COutputWriter::Forget()
{
    File = NoOutput;
    PendingGap = 0;
    Held.clear();
    HeldGap = 0;
}

}  // namespace reclaima
