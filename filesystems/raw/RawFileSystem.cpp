/*
 * Keeps the files found by the signature scan as records in m_store and hands that one store to
 * the tree builder, the file writer, the stream opener and the saved state. A volume must be
 * attached before a scan or before files are saved. The found volume is described by m_head and
 * can be queried only once m_bScanned is set, which happens at the end of a scan or when a
 * finished scan is loaded. Most calls return 1 for success and 0 for failure, but SaveFile returns
 * an error code.
 */
#include "filesystems/raw/RawFileSystem.h"

#include "device/VolumeIO.h"
#include "fsframe/BuildFileTree.h"
#include "fsframe/StorageManager.h"

#include <QCoreApplication>

#include <cstring>
#include <new>

namespace
{
constexpr u32 DEFAULT_BYTES_PER_SECTOR = 512;

// A short write counts as a failure, so callers need not compare byte counts; ReadAll does the
// same for reads.
bool WriteAll(IStorageManager* pStorage, const void* pData, int nCount)
{
    int nDone = 0;
    return pStorage->Write(pData, nCount, &nDone) && nDone == nCount;
}

bool ReadAll(IStorageManager* pStorage, void* pBuffer, int nCount)
{
    int nDone = 0;
    return pStorage->Read(pBuffer, nCount, &nDone) && nDone == nCount;
}

bool WriteU32(IStorageManager* pStorage, u32 nValue)
{
    u8 b[4] = {static_cast<u8>(nValue), static_cast<u8>(nValue >> 8), static_cast<u8>(nValue >> 16),
               static_cast<u8>(nValue >> 24)};
    return WriteAll(pStorage, b, 4);
}

// Leaves *pnValue untouched on failure. The top byte is cast to u32 before its shift, because 0x80
// << 24 does not fit a signed int.
bool ReadU32(IStorageManager* pStorage, u32* pnValue)
{
    u8 b[4];
    if (!ReadAll(pStorage, b, 4))
        return false;
    *pnValue = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<u32>(b[3]) << 24);
    return true;
}
}  // namespace

IFileSystem* CreateRawFileSystem()
{
    return new (std::nothrow) KRawFileSystem();
}

KRawFileSystem::KRawFileSystem()
{
    ResetAll();
}

KRawFileSystem::~KRawFileSystem() {}

void KRawFileSystem::ResetAll()
{
    m_pVolume = nullptr;
    m_nOption = 0;
    m_nBytesPerSector = DEFAULT_BYTES_PER_SECTOR;
    memset(&m_head, 0, sizeof m_head);
    m_bScanned = 0;
    m_store.Clear();
    m_vecPending.clear();
    m_nScanSectorSize = DEFAULT_BYTES_PER_SECTOR;
    m_vecRunningCounts.clear();
    m_vecFolderRecords.clear();
    m_vecScanTypes.clear();
}

// The record is zeroed first and the label copy stops one byte short of the array, so the label is
// always terminated. One sector per cluster makes clusters and sectors the same unit here.
void KRawFileSystem::ResetHead(u64 u64Sectors)
{
    memset(&m_head, 0, sizeof m_head);
    m_head.wRecordSize = FOUND_VOLUME_INFO_SIZE;
    m_head.nPartitionType = 0;
    m_head.wSectorsPerCluster = 1;
    m_head.u64StartSector = 0;
    m_head.u64Sectors = u64Sectors;
    const QByteArray label = QCoreApplication::translate("KRawFileSystem", "Raw Files").toUtf8();
    strncpy(m_head.szLabel, label.constData(), sizeof m_head.szLabel - 1);
}

// The record must own a name buffer of FOLDER_NAME_BYTES, as the type folders made by ResetScan
// do: up to 255 bytes are written plus the terminator.
void KRawFileSystem::SetFolderName(tagRawFileNode* pRecord, const char* pszText)
{
    // When the text is longer, pszText[nLength] is the first byte dropped. If 254 ASCII bytes
    // precede a two-byte character, the length starts at 255, that byte is the character's second
    // half, and the loop steps back to 254, dropping the character whole.
    size_t nLength = strnlen(pszText, FOLDER_NAME_BYTES - 1);
    // Clip on a UTF-8 character boundary.
    if (pszText[nLength] != 0)
        while (nLength > 0 && (static_cast<u8>(pszText[nLength]) & 0xC0) == 0x80)
            --nLength;
    memcpy(pRecord->pszName, pszText, nLength);
    pRecord->pszName[nLength] = 0;
    pRecord->byNameLength = static_cast<u8>(nLength > 254 ? 255 : nLength);
}

void KRawFileSystem::SetVolumeIO(IVolumeIO* pVolume)
{
    m_pVolume = pVolume;
}

IVolumeIO* KRawFileSystem::GetVolumeIO()
{
    return m_pVolume;
}

void KRawFileSystem::SetOption(int nOption, int nBytesPerSector)
{
    m_nOption = nOption;
    m_nBytesPerSector = nBytesPerSector;
}

int KRawFileSystem::GetOption(int* pnBytesPerSector)
{
    if (pnBytesPerSector)
        *pnBytesPerSector = m_nBytesPerSector;
    return m_nOption;
}

// A finished scan without files succeeds with a count of 0, whereas 0 as the result means that no
// scan has finished.
int KRawFileSystem::GetFoundVolumeCount(int* pnCount)
{
    if (!m_bScanned || !pnCount)
        return 0;
    *pnCount = m_head.nFiles > 0 ? 1 : 0;
    return 1;
}

int KRawFileSystem::GetFoundVolumeInfo(int nIndex, FoundVolumeInfo* pInfo)
{
    if (nIndex != 0 || !pInfo || !m_bScanned)
        return 0;
    memcpy(pInfo, &m_head, sizeof m_head);
    return 1;
}

// There is nothing to load per volume: the scan or LoadState has already filled m_store, from
// which BuildTree works.
int KRawFileSystem::LoadRecords(int nIndex)
{
    (void)nIndex;
    return 0;
}

int KRawFileSystem::BuildTree(KNodeTree* pTree)
{
    return KBuildFileTree<tagRawFileNode, KRawFileNode>().Build(&m_store, pTree, this, 1, 1);
}

int KRawFileSystem::SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath)
{
    if (!m_pVolume || !IsRawNode(pRecord))
        return ERROR_INVALID_PARAMETER;
    return SaveRawFile(m_pVolume, pRecord, strPath);
}

IOutStream* KRawFileSystem::OpenStream(const tagFileNodeHeader* pRecord)
{
    return OpenRawStream(pRecord, m_pVolume);
}

KFileNode* KRawFileSystem::GetFileNode()
{
    return &m_store;
}

// m_head is written as a memory image, so a change to FoundVolumeInfo changes the stored format.
// Files still waiting for a size are not recorded as such, so a scan cannot be continued from this
// state.
int KRawFileSystem::SaveState(IStorageManager* pStorage)
{
    if (!pStorage)
        return 0;
    if (!WriteU32(pStorage, static_cast<u32>(m_nBytesPerSector)) || !WriteAll(pStorage, &m_head, sizeof m_head) ||
        !WriteU32(pStorage, static_cast<u32>(m_bScanned)) || !WriteU32(pStorage, m_nScanSectorSize))
        return 0;
    return m_store.SaveState(pStorage);
}

// ResetAll also detaches the volume, so SetVolumeIO has to be called after loading before SaveFile
// can work. The header values stay in locals until the store has loaded too.
int KRawFileSystem::LoadState(IStorageManager* pStorage)
{
    ResetAll();
    if (!pStorage)
        return 0;
    u32 nBytesPerSector = 0, nScanned = 0, nScanSectorSize = 0;
    FoundVolumeInfo head;
    if (!ReadU32(pStorage, &nBytesPerSector) || !ReadAll(pStorage, &head, sizeof head) ||
        !ReadU32(pStorage, &nScanned) || !ReadU32(pStorage, &nScanSectorSize))
        return 0;
    // The label was read as raw bytes and may lack its terminator.
    head.szLabel[sizeof head.szLabel - 1] = 0;
    const int nResult = m_store.LoadState(pStorage);
    if (!nResult)
        return 0;
    m_nBytesPerSector = static_cast<int>(nBytesPerSector);
    m_head = head;
    m_bScanned = nScanned ? 1 : 0;
    m_nScanSectorSize = nScanSectorSize;
    return nResult;
}
