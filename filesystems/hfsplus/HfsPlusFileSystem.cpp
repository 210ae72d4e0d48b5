#include "filesystems/hfsplus/HfsPlusFileSystem.h"

#include "device/HfsPlusLayout.h"
#include "device/TextUtil.h"
#include "device/VolumeIO.h"
#include "fsframe/ResultStream.h"
#include "platform/ByteReader.h"
#include "platform/Saturating.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr u16 HFS_ROOT_FLAGS = 0x85;

bool WriteAll(IStorageManager* pStorage, const void* pData, size_t nBytes)
{
    int nDone = 0;
    return pStorage->Write(pData, static_cast<int>(nBytes), &nDone) && nDone == static_cast<int>(nBytes);
}

bool ReadAll(IStorageManager* pStorage, void* pData, size_t nBytes)
{
    int nDone = 0;
    return pStorage->Read(pData, static_cast<int>(nBytes), &nDone) && nDone == static_cast<int>(nBytes);
}

template <typename T>
bool SaveList(IStorageManager* pStorage, const std::vector<T>& vec)
{
    const u32 nCount = static_cast<u32>(vec.size());
    return WriteAll(pStorage, &nCount, 4) && (vec.empty() || WriteAll(pStorage, vec.data(), vec.size() * sizeof(T)));
}

// Entries are read one at a time, so a damaged count costs no more memory
// than the stream really holds.
template <typename T>
bool LoadList(IStorageManager* pStorage, std::vector<T>& vec)
{
    vec.clear();
    u32 nCount = 0;
    if (!ReadAll(pStorage, &nCount, 4))
        return false;
    try
    {
        for (u32 i = 0; i < nCount; ++i)
        {
            T entry;
            if (!ReadAll(pStorage, &entry, sizeof(T)))
                return false;
            vec.push_back(entry);
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}
}  // namespace

IFileSystem* CreateHfsPlusFileSystem()
{
    return new (std::nothrow) KHFSPlusFileSystem();
}

KHFSPlusFileSystem::KHFSPlusFileSystem()
{
    Reset();
}

KHFSPlusFileSystem::~KHFSPlusFileSystem()
{
    Reset();
}

void KHFSPlusFileSystem::Reset()
{
    m_pVolume = nullptr;
    m_nBytesPerSector = 512;
    m_store.Clear();
    m_nOption = 0;
    m_u64TotalSectors = 0;
    m_volume = HfsVolumeRecord{};
    m_vecExtentIndex.clear();
    m_vecFoundVolumes.clear();
    m_vecCatalogHits.clear();
    m_vecExtentsHits.clear();
    m_vecLiveIds.clear();
}

void KHFSPlusFileSystem::SetVolumeIO(IVolumeIO* pVolume)
{
    m_pVolume = pVolume;
    DiskGeometry geometry{};
    if (!pVolume || pVolume->GetGeometry(&geometry) != 0 || geometry.nBytesPerSector == 0 ||
        geometry.nBytesPerSector > MAX_BYTES_PER_SECTOR)
    {
        m_u64TotalSectors = 0;
        m_nBytesPerSector = 0;
        return;
    }
    m_u64TotalSectors = geometry.u64TotalSectors;
    m_nBytesPerSector = geometry.nBytesPerSector;
}

void KHFSPlusFileSystem::SetOption(int nOption, int nBytesPerSector)
{
    m_nOption = nOption;
    // 0 means no sector size; a negative or larger one than any device has is ignored.
    if (nBytesPerSector >= 0 && static_cast<u32>(nBytesPerSector) <= MAX_BYTES_PER_SECTOR)
        m_nBytesPerSector = static_cast<u32>(nBytesPerSector);
}

int KHFSPlusFileSystem::GetOption(int* pnBytesPerSector)
{
    if (pnBytesPerSector)
        *pnBytesPerSector = static_cast<int>(m_nBytesPerSector);
    return m_nOption;
}

bool KHFSPlusFileSystem::ReadSectorsChecked(u64 u64Sector, void* pBuffer, u64 u64Sectors)
{
    if (!m_pVolume || u64Sectors == 0 || u64Sectors > 0xFFFFFFFFu || static_cast<i64>(u64Sector) < 0)
        return false;
    if (m_u64TotalSectors && (u64Sector >= m_u64TotalSectors || u64Sectors > m_u64TotalSectors - u64Sector))
        return false;
    return m_pVolume->ReadSectors(u64Sector, pBuffer, static_cast<u32>(u64Sectors)) == 0;
}

int KHFSPlusFileSystem::LoadRecords(int nIndex)
{
    if (!m_pVolume || m_nBytesPerSector == 0)
        return ERROR_INVALID_PARAMETER;
    if (nIndex != -1 && (nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecFoundVolumes.size()))
        return ERROR_INVALID_PARAMETER;
    // Work lists that cannot grow end the load; the records read so far stay.
    try
    {
        return nIndex == -1 ? OpenVolume(nullptr) : LoadFoundVolume(nIndex);
    }
    catch (const std::bad_alloc&)
    {
        End();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

int KHFSPlusFileSystem::BuildTree(KNodeTree* pTree)
{
    return m_builder.Build(&m_store, pTree, this, 0, 1);
}

// The header lies 1,024 bytes after the start of the volume at sector
// u64Sector; pSector receives its 512 bytes.
bool KHFSPlusFileSystem::ReadVolumeHeader(u64 u64Sector, u8* pSector)
{
    if (static_cast<i64>(u64Sector) < 0)
        return false;
    return ReadHeaderAtByte(SatAdd(SatMul(u64Sector, m_nBytesPerSector), HFSP_HEADER_OFFSET), pSector);
}

bool KHFSPlusFileSystem::ReadHeaderAtByte(u64 u64Byte, u8* pSector)
{
    if (!m_pVolume || m_nBytesPerSector < HFSP_HEADER_BYTES || u64Byte == ~0ULL)
        return false;
    // Headers sit at multiples of 512 bytes, so one never straddles two sectors.
    const size_t nOffset = static_cast<size_t>(u64Byte % m_nBytesPerSector);
    if (nOffset + HFSP_HEADER_BYTES > m_nBytesPerSector)
        return false;
    std::vector<u8> vecSector;
    try
    {
        vecSector.resize(m_nBytesPerSector);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    if (!ReadSectorsChecked(u64Byte / m_nBytesPerSector, vecSector.data(), 1))
        return false;
    memcpy(pSector, vecSector.data() + nOffset, HFSP_HEADER_BYTES);
    return CheckVolumeHeader(pSector, HFSP_HEADER_BYTES);
}

void KHFSPlusFileSystem::CreateRootRecords(u64 u64Sectors)
{
    std::string strSize;
    FormatSize(SatMul(u64Sectors, m_nBytesPerSector), strSize);
    const std::string strRoot = "(HFS+)" + strSize;
    tagHfsPlusFileNode* pRoot = m_store.AddRecordWithName(strRoot.c_str());
    if (pRoot)
    {
        pRoot->wFlags = HFS_ROOT_FLAGS;
        pRoot->bySource = RS_NORMAL;
        pRoot->wAttributes = FA_FOLDER;
        pRoot->u64FirstSector = NO_FIRST_SECTOR;
        pRoot->u64Id = 0;
    }
    const QByteArray lost = QCoreApplication::translate("KHFSPlusFileSystem", "Lost Files").toUtf8();
    tagHfsPlusFileNode* pLost = m_store.AddRecordWithName(lost.constData());
    if (pLost)
    {
        pLost->wFlags = HFS_ROOT_FLAGS;
        pLost->bySource = RS_LOST;
        pLost->wAttributes = FA_FOLDER;
        pLost->u64FirstSector = NO_FIRST_SECTOR;
        pLost->u64Id = 1;
        pLost->u64ParentId = 0;
    }
}

int KHFSPlusFileSystem::OpenVolume(std::string* pstrLabel)
{
    if (pstrLabel)
        pstrLabel->clear();
    if (!m_pVolume || m_nBytesPerSector == 0)
        return ERROR_INVALID_PARAMETER;
    u8 header[HFSP_HEADER_BYTES];
    bool bFound = ReadVolumeHeader(0, header);
    // Else the alternate header, 1,024 bytes before the end of the volume.
    const u64 u64Bytes = SatMul(m_u64TotalSectors, m_nBytesPerSector);
    if (!bFound && u64Bytes >= 2 * HFSP_HEADER_OFFSET && u64Bytes != ~0ULL)
        bFound = ReadHeaderAtByte(u64Bytes - HFSP_ALTERNATE_FROM_END, header);
    if (!bFound)
        return ERROR_FUNCTION_FAILED;
    const u32 nBlockSize = LoadBE32(header + HFSP_VH_BLOCK_SIZE);
    // Blocks smaller than a sector cannot be addressed in sectors.
    if (nBlockSize < m_nBytesPerSector)
        return ERROR_FUNCTION_FAILED;

    m_store.Clear();
    m_vecExtentIndex.clear();
    m_vecLiveIds.clear();
    m_volume = HfsVolumeRecord{};
    m_volume.nValid = 1;
    m_volume.u64StartSector = 0;
    m_volume.u64Sectors = m_u64TotalSectors;
    m_volume.nSectorsPerBlock = nBlockSize / m_nBytesPerSector;
    m_volume.forkExtents = SwapForkData(header + HFSP_VH_EXTENTS_FILE);
    m_volume.forkCatalog = SwapForkData(header + HFSP_VH_CATALOG_FILE);
    m_volume.forkAttributes = SwapForkData(header + HFSP_VH_ATTRIBUTES_FILE);

    const u32 nCatalogNode = ReadHeaderNodeSize(m_volume.forkCatalog);
    if (nCatalogNode == 0)
        return ERROR_FUNCTION_FAILED;
    m_volume.nCatalogNodeSectors = nCatalogNode / m_nBytesPerSector;
    // A damaged extents file costs only the extents of fragmented files.
    m_volume.nExtentsNodeSectors = ReadHeaderNodeSize(m_volume.forkExtents) / m_nBytesPerSector;
    if (m_volume.nExtentsNodeSectors)
        IndexExtentsFile();
    SortExtentIndex();

    std::vector<HfsExtent> vecCatalog;
    if (!CollectForkExtents(m_volume.forkCatalog, HFSP_FORK_DATA, HFSP_CNID_CATALOG_FILE, vecCatalog))
        return ERROR_NOT_ENOUGH_MEMORY;
    size_t nOwn = 0;
    for (const HfsExtent& extent : m_volume.forkCatalog.extents)
        nOwn += extent.nBlockCount != 0;
    m_vecExtraCatalogExtents.assign(vecCatalog.begin() + static_cast<std::ptrdiff_t>(nOwn), vecCatalog.end());
    CreateRootRecords(m_u64TotalSectors);
    const int nStatus = WalkCatalog(vecCatalog, pstrLabel);
    return nStatus < 0 ? ERROR_NOT_ENOUGH_MEMORY : 0;
}

int KHFSPlusFileSystem::GetHfsPlusVolumeLabel(IVolumeIO* pVolume, std::string& strLabel)
{
    strLabel.clear();
    KHFSPlusFileSystem* pReader = new (std::nothrow) KHFSPlusFileSystem();
    if (!pReader)
        return 0;
    pReader->SetVolumeIO(pVolume);
    try
    {
        pReader->OpenVolume(&strLabel);
    }
    catch (const std::bad_alloc&)
    {
        strLabel.clear();
    }
    delete pReader;
    return strLabel.empty() ? 0 : 1;
}

int KHFSPlusFileSystem::SaveState(IStorageManager* pStorage)
{
    if (!pStorage)
        return 0;
    if (!SaveList(pStorage, m_vecFoundVolumes) || !SaveList(pStorage, m_vecCatalogHits) ||
        !SaveList(pStorage, m_vecExtentsHits) || !SaveList(pStorage, m_vecExtentIndex) ||
        !SaveList(pStorage, m_vecExtraCatalogExtents) || !WriteAll(pStorage, &m_volume, sizeof(m_volume)))
        return 0;
    return m_store.SaveState(pStorage);
}

int KHFSPlusFileSystem::LoadState(IStorageManager* pStorage)
{
    if (!pStorage)
        return 0;
    HfsVolumeRecord volume{};
    if (!LoadList(pStorage, m_vecFoundVolumes) || !LoadList(pStorage, m_vecCatalogHits) ||
        !LoadList(pStorage, m_vecExtentsHits) || !LoadList(pStorage, m_vecExtentIndex) ||
        !LoadList(pStorage, m_vecExtraCatalogExtents) || !ReadAll(pStorage, &volume, sizeof(volume)) ||
        !m_store.LoadState(pStorage))
    {
        m_vecFoundVolumes.clear();
        m_vecCatalogHits.clear();
        m_vecExtentsHits.clear();
        m_vecExtentIndex.clear();
        m_vecExtraCatalogExtents.clear();
        m_store.Clear();
        m_volume = HfsVolumeRecord{};
        return 0;
    }
    m_volume = volume;
    // Lookups bisect the index: a stored one is put in order again.
    SortExtentIndex();
    return 1;
}
