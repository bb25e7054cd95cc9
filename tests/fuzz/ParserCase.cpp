#include "ParserCase.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Formats.h"
#include "Signatures.h"

namespace reclaima::fuzz {

namespace {

struct Answer {
    ParseStep Step;
    bool Confirmed = false;

    bool operator==(const Answer& other) const { return Step == other.Step && Confirmed == other.Confirmed; }
};

// Each piece in a buffer of its own size, so that the sanitizer catches a read past it.
Answer FeedCopy(CFormatParser& parser, const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> piece(data, data + size);
    const ParseStep step = parser.Feed(piece.data(), piece.size());
    return {step, parser.Confirmed()};
}

class CFindings {
public:
    void Check(bool kept, const char* promise)
    {
        if (!kept && Lines.find(promise) == std::string::npos) Lines += std::string("\n") + promise;
    }
    const std::string& Text() const { return Lines; }

private:
    std::string Lines;
};

// The catalogue's parsers, then the provers that join fragments, by the same numbers.
constexpr auto Types = static_cast<std::int32_t>(TypeCount);
constexpr std::int32_t ParserCount = 2 * Types;

std::unique_ptr<CFormatParser> MakeCaseParser(std::int32_t which)
{
    return which < Types ? MakeParser(which) : MakeProver(which - Types);
}

}  // namespace

std::string CheckParser(const std::uint8_t* data, std::size_t size)
{
    auto byteAt = [&](std::size_t i) { return i < size ? data[i] : std::uint8_t{0}; };
    const std::int32_t type = byteAt(0) % ParserCount;
    const std::size_t piece = 1u + byteAt(1);
    const std::size_t cloneBefore = byteAt(2);
    const std::uint8_t* file = data + std::min<std::size_t>(size, 3);
    const std::size_t fileSize = size - std::min<std::size_t>(size, 3);

    std::unique_ptr<CFormatParser> parser = MakeCaseParser(type);
    if (!parser) return {};
    std::unique_ptr<CFormatParser> clone;
    CFindings findings;
    Answer last;
    std::size_t fed = 0;
    for (std::size_t index = 0; fed < fileSize && last.Step.State == ParseState::More; ++index) {
        if (index == cloneBefore) clone = parser->Clone();
        const std::size_t count = std::min(piece, fileSize - fed);
        const Answer answer = FeedCopy(*parser, file + fed, count);
        fed += count;
        findings.Check(!last.Confirmed || answer.Confirmed, "a confirmed candidate was unconfirmed again");
        findings.Check(answer.Step.State != ParseState::Ends || (answer.Step.At > 0 && answer.Step.At <= fed),
                       "Ends beyond the bytes fed, or at 0");
        findings.Check(answer.Step.State != ParseState::Broken || answer.Step.At < fed,
                       "Broken at a byte not yet fed");
        findings.Check(answer.Step.State != ParseState::More || answer.Step.At == 0, "More with an offset");
        if (clone)
            findings.Check(FeedCopy(*clone, file + fed - count, count) == answer,
                           "a clone answered the same bytes differently");
        last = answer;
    }
    // However the bytes are cut into pieces, the answer is the same.
    if (fileSize > 0) {
        const std::unique_ptr<CFormatParser> whole = MakeCaseParser(type);
        findings.Check(FeedCopy(*whole, file, fed) == last, "pieces and the whole answered differently");
    }
    return findings.Text();
}

}  // namespace reclaima::fuzz
