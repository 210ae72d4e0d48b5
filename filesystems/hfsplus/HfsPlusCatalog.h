// The records of one HFS+ catalog leaf node, found through the node's offset
// table. Thread records are passed over; folder and file records give entries.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>
#include <string>
#include <vector>

struct HfsCatalogEntry
{
    u16 nType;                 // HFSP_RECORD_FOLDER or HFSP_RECORD_FILE
    u32 nParentId;
    u32 nId;
    u32 nKeyOffset;            // byte offset of the record's key in the node
    u32 nNameOffset;           // byte offset of the name's UTF-16BE units
    u32 nNameUnits;
    u32 nCreateDate;
    u32 nModifyDate;
    u64 u64DataSize;
    u32 nDataFirstBlock;
    u64 u64ResourceSize;
    u32 nResourceFirstBlock;
};

// Appends the folder and file records of a catalog leaf node of nBytes bytes
// to vecOut. Every record must start after the previous one ended, and its
// key, name and body must lie before the offset table; the walk stops at the
// first record that does not (so a damaged node gives the records before it).
// Index, header and map nodes give nothing. Returns false only when memory
// runs out.
bool ParseCatalogLeaf(const u8* pNode, size_t nBytes, std::vector<HfsCatalogEntry>& vecOut);

// Folders and files of a catalog leaf node, as ParseCatalogLeaf finds them.
void CountCatalogRecords(const u8* pNode, size_t nBytes, u32* pnFiles, u32* pnFolders);

// The offset the second record of the catalog node would start at, judged
// from the first record (byte 14) alone; 0 when it cannot be judged or would
// not lie inside nBytes.
u32 SecondRecordOffset(const u8* pNode, size_t nBytes);

// A catalog name (nUnits UTF-16BE units) as UTF-8 in Unicode normal form C.
// A '/' in the name (the form some systems store a ':' in) becomes ':', and
// NUL characters are dropped.
std::string CatalogNameToUtf8(const u8* pUnits, u32 nUnits);
