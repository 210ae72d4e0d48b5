// Trees of the browser tests, built the way a FAT volume's listing is: a
// record store filled with records that name their parents by cluster, made
// into the display tree by the tree builder. And a file system whose streams
// serve bytes the test gives each record.
#pragma once

#include "fsframe/BuildFileTree.h"
#include "fsframe/FileSystem.h"
#include "fsframe/OutStream.h"
#include "tests/fsframe/NullFileSystem.h"

#include <QByteArray>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct KListingEntry
{
    const char* pszName;
    u32 nId;          // first cluster
    u32 nParentId;    // first cluster of the folder holding it; 0 in the root
    bool bFolder;
    u64 u64Size;
    u64 u64Creation;  // FILETIME values
    u64 u64Modification;
    u8 bySource;
    u16 wExtraAttributes;
};

inline void SetRecordTimes(tagFileNodeHeader* pRecord, u64 u64Creation, u64 u64Modification)
{
    const FILETIME ftCreation = U64ToFileTime(u64Creation);
    const FILETIME ftModification = U64ToFileTime(u64Modification);
    std::memcpy(reinterpret_cast<u8*>(pRecord) + offsetof(tagFileNodeHeader, ftCreation), &ftCreation,
                sizeof(FILETIME));
    std::memcpy(reinterpret_cast<u8*>(pRecord) + offsetof(tagFileNodeHeader, ftModification), &ftModification,
                sizeof(FILETIME));
}

inline tagFatFileNode* AddListingRecord(KFatFileNode& store, const KListingEntry& entry)
{
    tagFatFileNode* pRecord = store.AddRecordWithName(entry.pszName);
    if (!pRecord)
        return nullptr;
    pRecord->wFlags = 0x9F;
    pRecord->wAttributes = static_cast<u16>((entry.bFolder ? FA_FOLDER : 0x20) | entry.wExtraAttributes);
    pRecord->u64Size = entry.bFolder ? 0 : entry.u64Size;
    pRecord->bySource = static_cast<u8>((entry.bySource ? entry.bySource : RS_NORMAL) | RS_FAT);
    pRecord->u64FirstSector = NO_FIRST_SECTOR;
    pRecord->nId = entry.nId;
    pRecord->nParentId = entry.nParentId;
    pRecord->nFirstCluster = entry.nId;
    SetRecordTimes(pRecord, entry.u64Creation, entry.u64Modification);
    return pRecord;
}

// Record 0 is the volume's root folder, record 1 "Lost Files"; then the
// entries. The builder links them and drops empty folders.
inline int BuildListing(KFatFileNode& store, KNodeTree& tree, const std::vector<KListingEntry>& vecEntries)
{
    tagFatFileNode* pRoot = store.AddRecordWithName("FAT32");
    pRoot->wFlags = 0x85;
    pRoot->wAttributes = FA_FOLDER;
    pRoot->bySource = RS_NORMAL;
    pRoot->nId = 0;
    pRoot->nParentId = 0;
    tagFatFileNode* pLost = store.AddRecordWithName("Lost Files");
    pLost->wFlags = 0x85;
    pLost->wAttributes = FA_FOLDER;
    pLost->bySource = RS_LOST;
    pLost->nId = 1;
    pLost->nParentId = 0;
    for (const KListingEntry& entry : vecEntries)
        AddListingRecord(store, entry);
    return KBuildFileTree<tagFatFileNode, KFatFileNode>().Build(&store, &tree, nullptr, 0, 1);
}

// A file system whose only work is streaming the bytes set for each record.
class KMemoryFileSystem : public KNullFileSystem
{
public:
    IOutStream* OpenStream(const tagFileNodeHeader* pRecord) override
    {
        ++nOpened;
        const auto it = mapData.find(pRecord);
        if (it == mapData.end())
            return nullptr;
        const char* pszName = nullptr;
        std::memcpy(&pszName, reinterpret_cast<const u8*>(pRecord) + offsetof(tagFileNodeHeader, pszName),
                    sizeof(pszName));
        auto* pStream = new KNtfsResidentDataStream(pszName ? pszName : "", nullptr);
        pStream->SetData(it->second.constData(), static_cast<u64>(it->second.size()));
        return pStream;
    }

    std::map<const tagFileNodeHeader*, QByteArray> mapData;
    std::atomic<int> nOpened{0};
};
