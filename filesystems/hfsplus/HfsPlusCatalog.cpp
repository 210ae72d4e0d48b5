#include "filesystems/hfsplus/HfsPlusCatalog.h"

#include "device/HfsPlusLayout.h"
#include "filesystems/hfsplus/HfsPlusStructures.h"
#include "platform/ByteReader.h"

#include <QString>

#include <new>

bool ParseCatalogLeaf(const u8* pNode, size_t nBytes, std::vector<HfsCatalogEntry>& vecOut)
{
    const KByteReader r(pNode, nBytes);
    if (!r.Has(0, HFSP_NODE_DESCRIPTOR_BYTES) || static_cast<i8>(r.U8Or(HFSP_NODE_KIND)) != HFSP_KIND_LEAF)
        return true;
    const u64 u64Count = r.U16BEOr(HFSP_NODE_RECORD_COUNT);
    // The offset table holds one entry per record and the free-space offset.
    const u64 u64Table = 2 * (u64Count + 1);
    if (u64Table + HFSP_NODE_DESCRIPTOR_BYTES > nBytes)
        return true;
    const size_t nTableStart = nBytes - static_cast<size_t>(u64Table);
    size_t nPreviousEnd = HFSP_NODE_DESCRIPTOR_BYTES;
    for (u32 i = 0; i < u64Count; ++i)
    {
        const size_t nKey = RecordOffset(pNode, nBytes, i);
        if (nKey == 0 || nKey < nPreviousEnd)
            break;
        const KByteReader rec = r.Sub(nKey, nTableStart > nKey ? nTableStart - nKey : 0);
        u16 nKeyLength = 0, nNameUnits = 0;
        if (!rec.U16BE(HFSP_CKEY_LENGTH, &nKeyLength) || !rec.U16BE(HFSP_CKEY_NAME_LENGTH, &nNameUnits) ||
            nNameUnits > HFSP_MAX_NAME_UNITS || nKeyLength < HFSP_CKEY_NAME - 2 + 2u * nNameUnits)
            break;
        const size_t nBody = 2 + static_cast<size_t>(nKeyLength);
        u16 nType = 0;
        if (!rec.U16BE(nBody + HFSP_CREC_TYPE, &nType))
            break;
        size_t nBodyBytes;
        if (nType == HFSP_RECORD_FOLDER_THREAD || nType == HFSP_RECORD_FILE_THREAD)
            nBodyBytes = HFSP_THREAD_FIXED_BYTES + 2 * static_cast<size_t>(rec.U16BEOr(nBody + HFSP_THREAD_NAME_LENGTH, 0xFFFF));
        else if (nType == HFSP_RECORD_FOLDER)
            nBodyBytes = HFSP_FOLDER_RECORD_BYTES;
        else if (nType == HFSP_RECORD_FILE)
            nBodyBytes = HFSP_FILE_RECORD_BYTES;
        else
            break;
        if (!rec.Has(nBody, nBodyBytes))
            break;
        nPreviousEnd = nKey + nBody + nBodyBytes;
        if (nType != HFSP_RECORD_FOLDER && nType != HFSP_RECORD_FILE)
            continue;
        const u8* p = rec.Data() + nBody;
        HfsCatalogEntry entry{};
        entry.nType = nType;
        entry.nParentId = rec.U32BEOr(HFSP_CKEY_PARENT_ID);
        entry.nId = LoadBE32(p + HFSP_CREC_ID);
        entry.nKeyOffset = static_cast<u32>(nKey);
        entry.nNameOffset = static_cast<u32>(nKey + HFSP_CKEY_NAME);
        entry.nNameUnits = nNameUnits;
        entry.nCreateDate = LoadBE32(p + HFSP_CREC_CREATE_DATE);
        entry.nModifyDate = LoadBE32(p + HFSP_CREC_MODIFY_DATE);
        if (nType == HFSP_RECORD_FILE)
        {
            entry.u64DataSize = LoadBE64(p + HFSP_FILE_DATA_FORK + HFSP_FORK_LOGICAL_SIZE);
            entry.nDataFirstBlock = LoadBE32(p + HFSP_FILE_DATA_FORK + HFSP_FORK_EXTENTS);
            entry.u64ResourceSize = LoadBE64(p + HFSP_FILE_RESOURCE_FORK + HFSP_FORK_LOGICAL_SIZE);
            entry.nResourceFirstBlock = LoadBE32(p + HFSP_FILE_RESOURCE_FORK + HFSP_FORK_EXTENTS);
        }
        try
        {
            vecOut.push_back(entry);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
    return true;
}

void CountCatalogRecords(const u8* pNode, size_t nBytes, u32* pnFiles, u32* pnFolders)
{
    std::vector<HfsCatalogEntry> vecEntries;
    *pnFiles = 0;
    *pnFolders = 0;
    ParseCatalogLeaf(pNode, nBytes, vecEntries);
    for (const HfsCatalogEntry& entry : vecEntries)
        ++*(entry.nType == HFSP_RECORD_FILE ? pnFiles : pnFolders);
}

u32 SecondRecordOffset(const u8* pNode, size_t nBytes)
{
    const KByteReader r(pNode, nBytes);
    const u16 nKeyLength = r.U16BEOr(14);
    const u32 nNameUnits = r.U16BEOr(20, 0xFFFF);
    if (nKeyLength == 0 || nNameUnits > HFSP_MAX_NAME_UNITS)
        return 0;
    u64 u64End = 0;
    const u16 nThreadType = r.U16BEOr(22);
    const u16 nType = r.U16BEOr(22 + 2 * static_cast<size_t>(nNameUnits));
    if (nKeyLength == 6 && nNameUnits == 0 &&
        (nThreadType == HFSP_RECORD_FOLDER_THREAD || nThreadType == HFSP_RECORD_FILE_THREAD))
        u64End = 32 + 2 * static_cast<u64>(r.U16BEOr(30));
    else if (nType == HFSP_RECORD_FOLDER)
        u64End = 110 + 2 * static_cast<u64>(nNameUnits);
    else if (nType == HFSP_RECORD_FILE)
        u64End = 270 + 2 * static_cast<u64>(nNameUnits);
    return u64End < nBytes ? static_cast<u32>(u64End) : 0;
}

std::string CatalogNameToUtf8(const u8* pUnits, u32 nUnits)
{
    QString strName;
    strName.reserve(static_cast<qsizetype>(nUnits));
    for (u32 i = 0; i < nUnits; ++i)
    {
        const char16_t c = static_cast<char16_t>(LoadBE16(pUnits + 2 * static_cast<size_t>(i)));
        if (c == 0)
            continue;
        strName.append(QChar(c == u'/' ? u':' : c));
    }
    const QByteArray utf8 = strName.normalized(QString::NormalizationForm_C).toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}
