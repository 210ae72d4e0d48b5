// ZIP and the formats built on it. The local headers at the start tell the
// kind: an OpenDocument file stores its "mimetype" first, an Office Open XML
// file has its parts under word/, xl/ or ppt/. The end-of-central-directory
// record gives the size when it lies in the block.
#include "filetypes/Detect.h"

#include <string_view>

namespace
{
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr size_t END_RECORD_SIZE = 22;
constexpr int MAX_ENTRIES_LOOKED_AT = 64;

RawType OpenDocumentType(std::string_view mime)
{
    constexpr std::string_view prefix = "application/vnd.oasis.opendocument.";
    if (mime.substr(0, prefix.size()) == prefix)
    {
        const std::string_view kind = mime.substr(prefix.size());
        if (kind.substr(0, 4) == "text")
            return RT_ODT;
        if (kind.substr(0, 11) == "spreadsheet")
            return RT_ODS;
        if (kind.substr(0, 12) == "presentation")
            return RT_ODP;
        if (kind.substr(0, 8) == "graphics")
            return RT_ODG;
        if (kind.substr(0, 4) == "base")
            return RT_ODB;
    }
    if (mime == "application/vnd.sun.xml.base")
        return RT_ODB;
    return RT_ZIP;
}

RawType OfficeType(std::string_view name)
{
    if (name.substr(0, 5) == "word/")
        return RT_DOCX;
    if (name.substr(0, 3) == "xl/")
        return RT_XLSX;
    if (name.substr(0, 4) == "ppt/")
        return RT_PPTX;
    return RT_ZIP;
}

// The kind from the local headers at the start of the data.
RawType ZipKind(const KByteReader& data)
{
    size_t nPos = 0;
    bool bContentTypes = false;
    for (int i = 0; i < MAX_ENTRIES_LOOKED_AT && HasText(data, nPos, "PK\x03\x04"); ++i)
    {
        const u16 wFlags = data.U16Or(nPos + 6);
        const u16 wMethod = data.U16Or(nPos + 8);
        const u32 nCompressed = data.U32Or(nPos + 18);
        const u16 wNameLength = data.U16Or(nPos + 26);
        const u16 wExtraLength = data.U16Or(nPos + 28);
        const KByteReader name = data.Sub(nPos + LOCAL_HEADER_SIZE, wNameLength);
        if (name.Size() != wNameLength)
            break;
        const std::string_view strName(reinterpret_cast<const char*>(name.Data()), name.Size());
        const size_t nDataStart = nPos + LOCAL_HEADER_SIZE + wNameLength + wExtraLength;
        if (i == 0 && strName == "mimetype" && wMethod == 0)
        {
            const KByteReader mime = data.Sub(nDataStart, nCompressed < 128 ? nCompressed : 0);
            if (mime.Size() > 0)
                return OpenDocumentType(std::string_view(reinterpret_cast<const char*>(mime.Data()), mime.Size()));
        }
        if (strName == "[Content_Types].xml")
            bContentTypes = true;
        if (bContentTypes && OfficeType(strName) != RT_ZIP)
            return OfficeType(strName);
        if ((wFlags & 0x08) && nCompressed == 0)
            break;  // the size follows the data: the walk cannot go on
        nPos = nDataStart + nCompressed;
    }
    if (!bContentTypes)
        return RT_ZIP;
    // The part names also stand in local headers the walk could not reach.
    const size_t nLimit = 65536;
    for (const char* pszPart : {"word/", "xl/", "ppt/"})
        if (FindBytes(data, 0, nLimit, pszPart, strlen(pszPart)) != SIZE_MAX)
            return OfficeType(pszPart);
    return RT_ZIP;
}

// The offset after the end record whose central directory ends right before
// it, or 0 when no such record lies in the data.
u64 FindZipEnd(const KByteReader& data)
{
    size_t nPos = LOCAL_HEADER_SIZE;
    for (;;)
    {
        nPos = FindBytes(data, nPos, data.Size(), "PK\x05\x06", 4);
        if (nPos == SIZE_MAX)
            return 0;
        const u32 nDirSize = data.U32Or(nPos + 12, UINT32_MAX);
        const u32 nDirOffset = data.U32Or(nPos + 16, UINT32_MAX);
        const u16 wCommentLength = data.U16Or(nPos + 20);
        if (data.Has(nPos, END_RECORD_SIZE) && nDirOffset != UINT32_MAX &&
            static_cast<u64>(nDirOffset) + nDirSize == nPos && HasText(data, nDirOffset, "PK\x01\x02") &&
            data.Has(nPos + END_RECORD_SIZE, wCommentLength))
            return nPos + END_RECORD_SIZE + wCommentLength;
        ++nPos;
    }
}
}  // namespace

bool DetectZipFamily(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "PK\x03\x04"))
        return false;
    const u16 wVersion = data.U16Or(4, 0xFFFF);
    const u16 wNameLength = data.U16Or(26);
    if ((wVersion & 0xFF) > 63 || wNameLength == 0 || wNameLength > 1024)
        return false;
    return Found(pOut, ZipKind(data), FindZipEnd(data));
}
