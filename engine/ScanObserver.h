// What a scan does with the files it carves, for a front end that keeps a record of
// them. Called on the scanning thread, one file at a time, in the order things happen.
#pragma once

#include <cstdint>
#include <string>

namespace reclaima {

class CScanObserver {
public:
    virtual ~CScanObserver() = default;

    // A new output file was created at `path` for catalogue entry `type`; its header lies
    // in `sector`, at byte `sourceOffset` of the source. Not called when creation failed.
    // A file that validated carving holds until its verdict is made, and told, only then,
    // with the pieces it held told right after.
    virtual void FileBegun(const std::wstring& path, std::int32_t type, std::uint64_t sector,
                           std::uint64_t sourceOffset) = 0;
    // `size` bytes from byte `sourceOffset` of the source were appended to the file after
    // `gap` zero bytes, which stand for the blank and unreadable sectors just before it on
    // the source. Called for each piece handed to the file, which may hold it in memory
    // until a larger write; a write that then fails shows in FileClosed(false).
    virtual void PieceWritten(std::uint64_t gap, std::uint64_t sourceOffset,
                              const std::uint8_t* data, std::uint32_t size) = 0;
    // The file is closed. `intact` is false when a write or the close failed: the file may
    // then hold less than the pieces reported, or only part of the last one.
    virtual void FileClosed(bool intact) = 0;
    // Validated carving only, in place of the verdict and the close: the file was deleted,
    // a broken straight read of a file that came back whole from its fragments, or the tail of
    // a broken file read as a file of its own type.
    virtual void FileDiscarded() = 0;
    // Validated carving only, just before the file is closed: its structure proved it whole,
    // or it broke at byte `brokenAt` of the file; `path` is where the file now lies.
    virtual void FileJudged(const std::wstring& path, bool whole, std::uint64_t brokenAt)
    {
        static_cast<void>(path), static_cast<void>(whole), static_cast<void>(brokenAt);
    }
    // Sector `sector` could not be read, for the reason `text`; a file being carved holds
    // zeros in its place.
    virtual void SectorUnreadable(std::uint64_t sector, const std::wstring& text)
    {
        static_cast<void>(sector), static_cast<void>(text);
    }
    // Creating, writing or closing the recovered file at `path` failed, for the reason `text`.
    // Told of every failure, although the user sees a box only for the first of a scan.
    virtual void OutputFailed(const std::wstring& path, const std::wstring& text)
    {
        static_cast<void>(path), static_cast<void>(text);
    }
};

}  // namespace reclaima
