// An observer that writes down each event of a scan as one line.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "ScanObserver.h"
#include "Signatures.h"
#include "Utf8.h"

namespace reclaima::test {

// Each event as one line, so that a failure shows the whole story.
class RecordingObserver : public CScanObserver {
public:
    explicit RecordingObserver(const std::vector<std::uint8_t>& source) : Source(source) {}

    void FileBegun(const std::wstring& path, std::int32_t type, std::uint64_t sector,
                   std::uint64_t sourceOffset) override
    {
        Events.push_back("begun " + ToUtf8(path) + " " + std::string(Catalogue[type].Label) +
                         " sector " + std::to_string(sector) + " at " +
                         std::to_string(sourceOffset));
    }

    void PieceWritten(std::uint64_t gap, std::uint64_t sourceOffset, const std::uint8_t* data,
                      std::uint32_t size) override
    {
        const auto from = Source.begin() + static_cast<std::ptrdiff_t>(sourceOffset);
        const bool same =
            sourceOffset + size <= Source.size() && std::equal(data, data + size, from);
        Events.push_back("piece gap " + std::to_string(gap) + " from " +
                         std::to_string(sourceOffset) + " size " + std::to_string(size) +
                         (same ? "" : " (not the source's bytes)"));
    }

    void FileClosed(bool intact) override
    {
        Events.push_back(intact ? "closed" : "closed, not intact");
    }

    void FileDiscarded() override { Events.push_back("discarded"); }

    void FileJudged(const std::wstring& path, bool whole, std::uint64_t brokenAt) override
    {
        Events.push_back((whole ? "whole " : "damaged at " + std::to_string(brokenAt) + " ") + ToUtf8(path));
    }

    void SectorUnreadable(std::uint64_t sector, const std::wstring& text) override
    {
        Events.push_back("unreadable " + std::to_string(sector) + ": " + ToUtf8(text));
    }

    void OutputFailed(const std::wstring& path, const std::wstring& text) override
    {
        Events.push_back("failed " + ToUtf8(path) + ": " + ToUtf8(text));
    }

    std::vector<std::string> Events;

private:
    const std::vector<std::uint8_t>& Source;
};

}  // namespace reclaima::test
