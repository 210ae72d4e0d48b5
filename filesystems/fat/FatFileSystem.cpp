/*
 * Sets up the FAT reader, opens a volume or passes a found one on, and saves or restores the whole
 * result. A load runs from LoadRecords through a reset of the parameters to the boot sector, the
 * FAT, the two top folders and the directory walk, which share m_params, m_fat, m_longName and the
 * record store. A volume must be set before a load, and set again after LoadState, which drops it.
 * SaveState and LoadState have to keep the same field order, because nothing in the stream marks
 * where a field begins.
 */
#include "filesystems/fat/FatFileSystem.h"

#include "device/DiskChecks.h"
#include "device/TextUtil.h"
#include "device/VolumeIO.h"
#include "device/VolumeManager.h"
#include "fsframe/BuildFileTree.h"
#include "fsframe/StorageManager.h"
#include "platform/ByteReader.h"
#include "platform/Saturating.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Five 32-bit and five 64-bit fields: 5 * 4 + 5 * 8 = 60. A new parameter changes this size and
// with it the stream layout.
constexpr size_t STATE_PARAMS_BYTES = 60;
constexpr size_t STATE_NAME_BYTES = 512;
// Pieces a result file's lists and FAT are read in, so what is allocated
// never runs ahead of what the file holds.
constexpr size_t STATE_CHUNK_BYTES = 1 << 20;
// The largest FAT a result file may hold: every entry of a 28-bit FAT32.
constexpr u64 MAX_STATE_FAT_BYTES = static_cast<u64>(FAT32_BAD_CLUSTER) * 4;
// The most directory entries the format gives one directory.
constexpr u64 MAX_DIRECTORY_ENTRIES = 65536;
constexpr u32 MIN_DIRECTORY_CLUSTERS = 1000;

// A short read counts as a failure even when the storage reports success. Zero bytes succeed
// without touching the storage, which empty lists rely on.
bool ReadExact(IStorageManager* pStorage, void* pData, size_t nBytes)
{
    u8* p = static_cast<u8*>(pData);
    while (nBytes > 0)
    {
        // The cap also keeps the piece within the int that Read takes, whatever nBytes is.
        const int nChunk = static_cast<int>(std::min(nBytes, STATE_CHUNK_BYTES));
        int nDone = 0;
        if (!pStorage->Read(p, nChunk, &nDone) || nDone != nChunk)
            return false;
        p += nChunk;
        nBytes -= static_cast<size_t>(nChunk);
    }
    return true;
}

// Counterpart of ReadExact. Pieces written before a failure stay in the stream, so a failed save
// leaves it cut short.
bool WriteExact(IStorageManager* pStorage, const void* pData, size_t nBytes)
{
    const u8* p = static_cast<const u8*>(pData);
    while (nBytes > 0)
    {
        const int nChunk = static_cast<int>(std::min(nBytes, STATE_CHUNK_BYTES));
        int nDone = 0;
        if (!pStorage->Write(p, nChunk, &nDone) || nDone != nChunk)
            return false;
        p += nChunk;
        nBytes -= static_cast<size_t>(nChunk);
    }
    return true;
}

// On failure *pnValue keeps its old value.
bool ReadU32(IStorageManager* pStorage, u32* pnValue)
{
    u8 b[4];
    if (!ReadExact(pStorage, b, 4))
        return false;
    *pnValue = LoadLE32(b);
    return true;
}

bool WriteU32(IStorageManager* pStorage, u32 nValue)
{
    u8 b[4];
    StoreLE32(b, nValue);
    return WriteExact(pStorage, b, 4);
}

// n items of T, read piece by piece: a count the stream does not hold fails
// before it could allocate more than one piece beyond the data.
template <typename T>
bool ReadList(IStorageManager* pStorage, u32 nCount, std::vector<T>* pvec)
{
    // Whole items only, so no item is split between two pieces: for 212-byte records 1,048,576 /
    // 212 = 4,946 items.
    constexpr size_t PER_CHUNK = STATE_CHUNK_BYTES / sizeof(T);
    pvec->clear();
    try
    {
        while (pvec->size() < nCount)
        {
            // The list grows by one piece only after the piece before it was read in full. On
            // failure it keeps what was read plus an unfinished piece, so the caller must discard
            // it, as LoadState does.
            const size_t nDone = pvec->size();
            const size_t n = std::min<size_t>(PER_CHUNK, nCount - nDone);
            pvec->resize(nDone + n);
            if (!ReadExact(pStorage, pvec->data() + nDone, n * sizeof(T)))
                return false;
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

// Packed at fixed offsets without padding, so the struct cannot be copied as one block: the 64-bit
// fields at 36 and 44 are not 8-byte aligned. LoadParams has to mirror each offset. A negative
// sector number survives the cast to u64 and back.
void StoreParams(const FatVolumeParams& p, u8* pOut)
{
    StoreLE32(pOut + 0, p.nSectorsPerCluster);
    StoreLE32(pOut + 4, p.nSectorsPerFat);
    StoreLE64(pOut + 8, static_cast<u64>(p.s64Fat1Sector));
    StoreLE64(pOut + 16, static_cast<u64>(p.s64Fat2Sector));
    StoreLE64(pOut + 24, static_cast<u64>(p.s64RootSector));
    StoreLE32(pOut + 32, p.nRootSectors);
    StoreLE64(pOut + 36, static_cast<u64>(p.s64DataSector));
    StoreLE64(pOut + 44, static_cast<u64>(p.s64LastSector));
    StoreLE32(pOut + 52, p.nFatEntries);
    StoreLE32(pOut + 56, p.nFatType);
}

void LoadParams(const u8* pIn, FatVolumeParams* p)
{
    p->nSectorsPerCluster = LoadLE32(pIn + 0);
    p->nSectorsPerFat = LoadLE32(pIn + 4);
    p->s64Fat1Sector = static_cast<i64>(LoadLE64(pIn + 8));
    p->s64Fat2Sector = static_cast<i64>(LoadLE64(pIn + 16));
    p->s64RootSector = static_cast<i64>(LoadLE64(pIn + 24));
    p->nRootSectors = LoadLE32(pIn + 32);
    p->s64DataSector = static_cast<i64>(LoadLE64(pIn + 36));
    p->s64LastSector = static_cast<i64>(LoadLE64(pIn + 44));
    p->nFatEntries = LoadLE32(pIn + 52);
    p->nFatType = LoadLE32(pIn + 56);
}

// Parameters a result file may hold: no type at all, or a type with a
// usable cluster size and entry count (no clusters at all when a volume was
// refused).
bool AreUsableParams(const FatVolumeParams& p)
{
    // The other fields go unchecked here; LoadState accepts no FAT bytes for such parameters.
    if (p.nFatType == FAT_NO_TYPE)
        return true;
    // The cluster size is used as a divisor, so zero is accepted only where there are no clusters
    // to compute with.
    if (p.nSectorsPerCluster == 0)
        return p.nFatEntries == 0;
    return IsFatType(p.nFatType) && p.nSectorsPerCluster <= 0xFFFF &&
           p.nRootSectors <= 0xFFFF && p.nFatEntries <= FAT32_BAD_CLUSTER && p.s64DataSector >= 0 &&
           p.s64LastSector >= 0;
}
}  // namespace

IFileSystem* CreateFatFileSystem()
{
    return new (std::nothrow) KFatFileSystem();
}

KFatFileSystem::KFatFileSystem()
{
    ClearAll();
}

KFatFileSystem::~KFatFileSystem()
{
    ClearAll();
}

// Forgets the volume and the sector size too, so LoadRecords refuses to run until they are set
// again.
void KFatFileSystem::ClearAll()
{
    m_pVolume = nullptr;
    m_nBytesPerSector = 0;
    m_nOption = 0;
    m_u64TotalSectors = 0;
    m_vecFound.clear();
    m_mapFound.clear();
    m_vecHits.clear();
    m_vecWorking.clear();
    m_u64LastDirStart = FAT_NO_SECTOR64;
    m_store.Clear();
    m_vecIncomplete.clear();
    ResetParams();
}

// These three belong to one load and go together: a FAT kept beside new parameters could be read
// with the wrong entry size or count. Records, found volumes and the volume itself stay.
void KFatFileSystem::ResetParams()
{
    ResetFatVolumeParams(&m_params);
    m_fat.Free();
    m_longName.Clear();
}

void KFatFileSystem::SetVolumeIO(IVolumeIO* pVolume)
{
    // Both sizes are zeroed before the geometry is asked for. A null volume, a failed query or too
    // large a sector therefore leaves 0, which LoadRecords refuses.
    m_pVolume = pVolume;
    m_nBytesPerSector = 0;
    m_u64TotalSectors = 0;
    DiskGeometry geometry{};
    if (pVolume && pVolume->GetGeometry(&geometry) == 0 && geometry.nBytesPerSector <= MAX_BYTES_PER_SECTOR)
    {
        m_nBytesPerSector = static_cast<int>(geometry.nBytesPerSector);
        m_u64TotalSectors = geometry.u64TotalSectors;
    }
}

// Stores the sector size unchecked, which is why LoadRecords tests its range, and leaves the total
// sectors as they were. A later SetVolumeIO replaces the size.
void KFatFileSystem::SetOption(int nOption, int nBytesPerSector)
{
    m_nOption = nOption;
    m_nBytesPerSector = nBytesPerSector;
}

int KFatFileSystem::GetOption(int* pnBytesPerSector)
{
    if (pnBytesPerSector)
        *pnBytesPerSector = m_nBytesPerSector;
    return m_nOption;
}

int KFatFileSystem::LoadRecords(int nIndex)
{
    if (!m_pVolume || m_nBytesPerSector <= 0 || static_cast<u32>(m_nBytesPerSector) > MAX_BYTES_PER_SECTOR)
        return ERROR_INVALID_PARAMETER;
    // The record store is not cleared here but inside the two loads, so an unreadable boot sector
    // or an index out of range leaves the earlier records in place.
    ResetParams();
    m_vecIncomplete.clear();
    if (nIndex == -1)
        return OpenVolume();
    return LoadFoundVolume(nIndex);
}

int KFatFileSystem::BuildTree(KNodeTree* pTree)
{
    KBuildFileTree<tagFatFileNode, KFatFileNode> builder;
    return builder.Build(&m_store, pTree, this, 0, 1);
}

tagFatEntryLimits KFatFileSystem::EntryLimits() const
{
    return tagFatEntryLimits{m_params.nFatEntries, m_params.s64DataSector, m_params.s64LastSector, m_u64TotalSectors,
                             static_cast<u32>(m_nBytesPerSector)};
}

u32 KFatFileSystem::MaxDirectoryClusters() const
{
    const u64 u64ClusterBytes = static_cast<u64>(m_params.nSectorsPerCluster) * static_cast<u64>(m_nBytesPerSector);
    if (u64ClusterBytes == 0)
        return MIN_DIRECTORY_CLUSTERS;
    // Rounded up. 65,536 entries of 32 bytes take 2,097,152 bytes: 4,096 clusters of 512 bytes, or
    // 512 clusters of 4,096 bytes, which the minimum lifts to 1,000.
    const u64 u64Clusters = (MAX_DIRECTORY_ENTRIES * FAT_DIR_ENTRY_BYTES + u64ClusterBytes - 1) / u64ClusterBytes;
    return static_cast<u32>(std::max<u64>(MIN_DIRECTORY_CLUSTERS, u64Clusters));
}

u32 KFatFileSystem::VolumeFatType(const u8* pBoot) const
{
    // The volume list knows the type of the entry that shows this reader; a
    // reader outside the list is typed by its boot sector.
    const tagVolumeInfo* pInfo = VolumeInfoArray::Global().At(m_pVolume->GetIndex());
    if (pInfo && pInfo->pVolumeIo == m_pVolume)
        return static_cast<u32>(pInfo->nPartitionType);
    return static_cast<u32>(GetBootSectorType(pBoot, static_cast<size_t>(m_nBytesPerSector)));
}

int KFatFileSystem::OpenVolume()
{
    std::vector<u8> vecBoot;
    try
    {
        vecBoot.assign(static_cast<size_t>(m_nBytesPerSector), 0);
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (m_pVolume->ReadSectors(0, vecBoot.data(), 1) != 0)
        return ERROR_INVALID_PARAMETER;
    m_store.Clear();
    // The type has to be in m_params before the parser is handed the same struct.
    m_params.nFatType = VolumeFatType(vecBoot.data());
    const int nStatus =
        ParseFatBootSector(vecBoot.data(), vecBoot.size(), static_cast<u32>(m_nBytesPerSector), &m_params);
    if (nStatus != 0)
        return nStatus;
    if (!m_fat.Load(m_pVolume, m_params, static_cast<u32>(m_nBytesPerSector), m_u64TotalSectors))
        return ERROR_INVALID_PARAMETER;

    SetStage(PS_LOAD_FILES);
    // Progress is measured in used clusters, a number known only once the FAT is loaded.
    SetMaxValue(m_fat.CountUsedClusters());
    Start();
    if (!CreateRootRecords(true, 0))
    {
        End();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    const int nWalk = WalkDirectories();
    End();
    return nWalk;
}

// Returns 1 for success and 0 when out of memory, the reverse of the status codes its callers
// return. u64Sectors matters only for the size text, used when there is neither a name nor a
// label.
int KFatFileSystem::CreateRootRecords(bool bFromVolume, u64 u64Sectors)
{
    std::string strText;
    try
    {
        if (bFromVolume && m_pVolume)
        {
            if (m_pVolume->GetName(&strText) != 0)
                strText.clear();
            if (!strText.empty())
                strText += '\\';
            const tagVolumeInfo* pInfo = VolumeInfoArray::Global().At(m_pVolume->GetIndex());
            if (pInfo && pInfo->pVolumeIo == m_pVolume && !pInfo->strLabel.empty())
                strText += "(" + pInfo->strLabel + ")";
            else
                u64Sectors = m_u64TotalSectors;
        }
        // A name "X:" with the label "DATA" gives "X:\(DATA)" and the name alone "X:\". With
        // neither, the text is the type and the size, such as "(FAT16) " followed by the formatted
        // size.
        if (strText.empty())
        {
            std::string strSize;
            FormatSize(SatMul(u64Sectors, static_cast<u64>(m_nBytesPerSector)), strSize);
            strText = m_params.nFatType == PT_FAT12 ? "(FAT12) " : m_params.nFatType == PT_FAT16 ? "(FAT16) " : "(FAT32) ";
            strText += strSize;
        }
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }

    tagFatFileNode* pRoot = m_store.AddRecordWithName(strText.c_str());
    if (!pRoot)
        return 0;
    pRoot->wFlags = 0x85;
    pRoot->bySource = RS_NORMAL | RS_FAT;
    pRoot->wAttributes = FA_FOLDER;
    pRoot->u64FirstSector = NO_FIRST_SECTOR;

    const QByteArray lost = QCoreApplication::translate("KFatFileSystem", "Lost Files").toUtf8();
    tagFatFileNode* pLost = m_store.AddRecordWithName(lost.constData());
    if (!pLost)
        return 0;
    pLost->wFlags = 0x85;
    pLost->bySource = RS_LOST | RS_FAT;
    pLost->wAttributes = FA_FOLDER;
    pLost->u64FirstSector = NO_FIRST_SECTOR;
    // A fixed id, so that lost folders can name this record as their parent, as AddLostRootFolder
    // does.
    pLost->nId = static_cast<u32>(TREE_LOST_FILES_ID);
    return 1;
}

int KFatFileSystem::SaveState(IStorageManager* pStorage)
{
    if (!pStorage)
        return 0;
    u8 params[STATE_PARAMS_BYTES];
    StoreParams(m_params, params);
    const std::vector<u8>& vecFat = m_fat.GetBytes();
    u8 abySlots[KFatLongName::STORED_SLOT_BYTES];
    m_longName.StoreSlots(abySlots);
    const u8 byLast = m_longName.GetLastFirstByte();
    // Written as zeros; LoadState reads these bytes only to get past them to the record store.
    const u8 name[STATE_NAME_BYTES] = {};
    if (!WriteU32(pStorage, static_cast<u32>(m_vecFound.size())) ||
        !WriteExact(pStorage, m_vecFound.data(), m_vecFound.size() * sizeof(FatVolumeRecord)) ||
        !WriteU32(pStorage, static_cast<u32>(m_vecHits.size())) ||
        !WriteExact(pStorage, m_vecHits.data(), m_vecHits.size() * sizeof(FatDirHit)) ||
        !WriteExact(pStorage, params, sizeof(params)) || !WriteU32(pStorage, static_cast<u32>(vecFat.size())) ||
        !WriteExact(pStorage, vecFat.data(), vecFat.size()) || !WriteExact(pStorage, &byLast, 1) ||
        !WriteExact(pStorage, abySlots, sizeof(abySlots)) ||
        !WriteU32(pStorage, static_cast<u32>(m_longName.GetSlotCount())) ||
        !WriteExact(pStorage, name, sizeof(name)))
        return 0;
    return m_store.SaveState(pStorage);
}

int KFatFileSystem::LoadState(IStorageManager* pStorage)
{
    // Old state goes even when the storage is null. The lists below are read straight into the
    // members, so each later failure has to clear again.
    ClearAll();
    if (!pStorage)
        return 0;
    u32 nFound = 0, nHits = 0, nFatBytes = 0, nSlots = 0;
    u8 params[STATE_PARAMS_BYTES];
    u8 abySlots[KFatLongName::STORED_SLOT_BYTES];
    u8 name[STATE_NAME_BYTES];
    u8 byLast = 0;
    FatVolumeParams loaded{};
    std::vector<u8> vecFat;
    bool bOk = ReadU32(pStorage, &nFound) && ReadList(pStorage, nFound, &m_vecFound) && ReadU32(pStorage, &nHits) &&
               ReadList(pStorage, nHits, &m_vecHits) && ReadExact(pStorage, params, sizeof(params)) &&
               ReadU32(pStorage, &nFatBytes);
    if (bOk)
    {
        // Kept in a local until all checks have passed, so m_params never holds refused values.
        LoadParams(params, &loaded);
        // The tests run from left to right: the size limit and the type are checked before any FAT
        // byte is read.
        bOk = AreUsableParams(loaded) && nFatBytes <= MAX_STATE_FAT_BYTES &&
              (nFatBytes == 0 || IsFatType(loaded.nFatType)) && ReadList(pStorage, nFatBytes, &vecFat) &&
              ReadExact(pStorage, &byLast, 1) && ReadExact(pStorage, abySlots, sizeof(abySlots)) &&
              ReadU32(pStorage, &nSlots) && ReadExact(pStorage, name, sizeof(name));
    }
    // Each record carries its own size, which must match the layout known here. An empty list
    // passes, and an earlier failure stays a failure.
    for (const FatVolumeRecord& record : m_vecFound)
        bOk = bOk && record.wRecordSize == FAT_VOLUME_RECORD_SIZE;
    if (!bOk)
    {
        ClearAll();
        return 0;
    }
    m_params = loaded;
    if (!vecFat.empty())
        m_fat.Assign(m_params.nFatType, m_params.nFatEntries, std::move(vecFat));
    m_longName.LoadState(byLast, abySlots, nSlots);
    // The index by data sector and cluster size is not in the stream, so it is made anew from the
    // list.
    RebuildFoundIndex();
    if (!m_store.LoadState(pStorage))
    {
        ClearAll();
        return 0;
    }
    return 1;
}
