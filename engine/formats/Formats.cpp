#include "Formats.h"

#include "FlvParser.h"
#include "GifParser.h"
#include "JpegDecodingParser.h"
#include "JpegParser.h"
#include "PngParser.h"
#include "RarParser.h"
#include "RealMediaParser.h"
#include "RtfParser.h"
#include "SevenZipParser.h"
#include "ZipParser.h"

namespace reclaima {

std::unique_ptr<CFormatParser> MakeParser(std::int32_t type)
{
    switch (type) {
    case 0: return std::make_unique<CJpegParser>();
    case 1: return std::make_unique<CPngParser>();
    case 2: return std::make_unique<CGifParser>();
    case 3: return std::make_unique<CRtfParser>();
    case 4: return std::make_unique<CRarParser>();
    case 5: return std::make_unique<CZipParser>();
    case 6: return std::make_unique<CSevenZipParser>();
    case 7: return std::make_unique<CRealMediaParser>();
    case 8: return std::make_unique<CFlvParser>();
    default:
        return nullptr;
    }
}

std::unique_ptr<CFormatParser> MakeProver(std::int32_t type)
{
    switch (type) {
    case 0: return std::make_unique<CJpegDecodingParser>();
    case 1: return std::make_unique<CPngParser>();  // every chunk's CRC proves it
    case 5: return std::make_unique<CZipParser>(true);
    default:
        return nullptr;
    }
}

bool ParserMissesSeams(std::int32_t type) { return type == 0; }

}  // namespace reclaima
