// Mail folders and databases: Outlook PST, Outlook Express DBX, Access,
// SQL Server, SQLite.
#include "filetypes/Detect.h"

namespace
{
constexpr u16 PST_CLIENT_MAGIC = 0x4D53;  // "SM"
}  // namespace

// PST: "!BDN", the client mark and the format version; the root structure
// of the header gives the end of the file (32-bit in ANSI files, 64-bit in
// Unicode ones).
bool DetectPst(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "!BDN") || data.U16Or(8) != PST_CLIENT_MAGIC)
        return false;
    const u16 wVersion = data.U16Or(10);
    if (wVersion == 14 || wVersion == 15)
        return Found(pOut, RT_PST, data.U32Or(0xA8 + 4));
    if (wVersion >= 23)
        return Found(pOut, RT_PST, data.U64Or(0xB4 + 4));
    return false;
}

bool DetectDbx(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, "\xCF\xAD\x12\xFE", 4) ||
        !(data.Equals(4, "\xC5\xFD\x74\x6F", 4) || data.Equals(4, "\xC6\xFD\x74\x6F", 4)))
        return false;
    return Found(pOut, RT_DBX);
}

bool DetectMdb(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, "\0\x01\0\0", 4) || !(HasText(data, 4, "Standard Jet DB") || HasText(data, 4, "Standard ACE DB")))
        return false;
    return Found(pOut, RT_MDB);
}

// SQL Server data file: its first page is the file header page (type 15),
// page 0 of file 1.
bool DetectMdf(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, "\x01\x0F\0\0", 4) || !data.Has(0, 8192) || data.U32Or(32, 1) != 0 || data.U16Or(36) != 1)
        return false;
    return Found(pOut, RT_MDF);
}

// SQLite: the header's page size and page count give the size when the
// count is valid (its change counter matches).
bool DetectSqlite(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, "SQLite format 3\0", 16))
        return false;
    const u16 wPage = data.U16BEOr(16);
    const u32 nPageSize = wPage == 1 ? 65536 : wPage;
    if (nPageSize < 512 || (nPageSize & (nPageSize - 1)) != 0)
        return false;
    const u32 nPages = data.U32BEOr(28);
    const bool bValid = nPages != 0 && data.U32BEOr(24) == data.U32BEOr(92, ~data.U32BEOr(24));
    return Found(pOut, RT_SQLITE, bValid ? static_cast<u64>(nPages) * nPageSize : 0);
}
