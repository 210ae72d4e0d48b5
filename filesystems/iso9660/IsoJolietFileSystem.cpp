/*
 * Presents the ISO 9660 or the Joliet tree of a disc as file records; a flag set at creation picks
 * which. SetVolumeIO has to come before LoadRecords, which empties the store, adds the two base
 * folders and then calls Mount. BuildTree, SaveFile and OpenStream work on the records in that
 * store, and file data goes through the raw-file helpers.
 */
#include "filesystems/iso9660/IsoJolietFileSystem.h"

#include "device/IsoLayout.h"
#include "device/TimeUtil.h"
#include "device/VolumeIO.h"
#include "filesystems/DiscSupport.h"
#include "fsframe/BuildFileTree.h"

#include <cstring>
#include <new>

KIsoJolietFileSystem::KIsoJolietFileSystem(int bJoliet) : m_bJoliet(bJoliet ? 1 : 0)
{
    m_store.Clear();
}

KIsoJolietFileSystem::~KIsoJolietFileSystem() = default;

IFileSystem* KIsoJolietFileSystem::CreateIso9660()
{
    return new (std::nothrow) KIsoJolietFileSystem(0);
}

IFileSystem* KIsoJolietFileSystem::CreateJoliet()
{
    return new (std::nothrow) KIsoJolietFileSystem(1);
}

// The order of flag, counter and records must match SaveState.
int KIsoJolietFileSystem::LoadState(IStorageManager* pStorage)
{
    u32 bRawScan = 0, nCounter = 0;
    if (!ReadStateU32(pStorage, &bRawScan) || !ReadStateU32(pStorage, &nCounter))
        return 0;
    m_bRawScan = bRawScan ? 1 : 0;
    m_nFileCounter = nCounter;
    return m_store.LoadState(pStorage);
}

int KIsoJolietFileSystem::SaveState(IStorageManager* pStorage)
{
    if (!WriteStateU32(pStorage, m_bRawScan) || !WriteStateU32(pStorage, m_nFileCounter))
        return 0;
    return m_store.SaveState(pStorage);
}

void KIsoJolietFileSystem::SetVolumeIO(IVolumeIO* pVolume)
{
    m_pVolume = pVolume;
    DiskGeometry geometry{};
    // A sector size outside this range, or a failed query, leaves m_nBytesPerSector as it was.
    if (pVolume && pVolume->GetGeometry(&geometry) == 0 && geometry.nBytesPerSector >= ISO_SECTOR_BYTES &&
        geometry.nBytesPerSector <= KRawSupport::MAX_BYTES_PER_SECTOR)
        m_nBytesPerSector = static_cast<int>(geometry.nBytesPerSector);
}

int KIsoJolietFileSystem::GetFoundVolumeCount(int* pnCount)
{
    if (pnCount)
        *pnCount = static_cast<int>(m_bRawScan);
    return 1;
}

// The root and the folder for lost files, which gets id 1 under parent 0. Neither has data of its
// own on the disc, hence NO_FIRST_SECTOR. A record that can't be added is left out.
void KIsoJolietFileSystem::AddBaseRecords()
{
    tagIsoJolietFileNode* pRoot = m_store.AddRecord(DISC_ROOT_NAME_BYTES - 1);
    if (pRoot)
    {
        SetRootRecordName(pRoot, DiscVolumeText(m_pVolume));
        pRoot->wFlags = 0x85;
        pRoot->bySource = RS_NORMAL;
        pRoot->wAttributes = FA_FOLDER;
        pRoot->u64FirstSector = NO_FIRST_SECTOR;
    }
    tagIsoJolietFileNode* pLost = m_store.AddRecordWithName(LostFilesName("KIsoJolietFileSystem").c_str());
    if (pLost)
    {
        pLost->wFlags = 0x85;
        pLost->bySource = RS_LOST;
        pLost->wAttributes = FA_FOLDER;
        pLost->u64FirstSector = NO_FIRST_SECTOR;
        pLost->nId = 1;
        pLost->nParentId = 0;
    }
}

int KIsoJolietFileSystem::LoadRecords(int nTrack)
{
    // With the raw-scan flag set, the records already in the store stay untouched.
    if (!m_pVolume || m_bRawScan)
        return 0;
    m_store.Clear();
    m_nFileCounter = 0;
    AddBaseRecords();
    SetStage(PS_LOAD_FILES);
    SetMaxValue(1);
    Start();
    const int nStatus = Mount(nTrack);
    End();
    m_setListed.clear();
    // The swap gives the memory back; clear() would keep the capacity.
    std::vector<u8>().swap(m_buffer);
    return nStatus;
}

int KIsoJolietFileSystem::BuildTree(KNodeTree* pTree)
{
    KBuildFileTree<tagIsoJolietFileNode, KIsoJolietFileNode> builder;
    return builder.Build(&m_store, pTree, this, 0, 1);
}

int KIsoJolietFileSystem::SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath)
{
    if (!pRecord || !m_store.OwnsRecord(pRecord) || IsFolderRecord(pRecord))
        return ERROR_FUNCTION_FAILED;
    // The raw-file helper gets a copy of the header whose first sector is the file's extent, so
    // the stored record stays unchanged. The ownership test above must come before the cast to
    // this class's record type.
    tagFileNodeHeader copy = *pRecord;
    copy.u64FirstSector = static_cast<const tagIsoJolietFileNode*>(pRecord)->nExtentSector;
    copy.bySource = RS_RAW;
    return SaveRawFile(m_pVolume, &copy, strPath);
}

// Takes the same steps as SaveFile; a folder or a record of another store gives nullptr.
IOutStream* KIsoJolietFileSystem::OpenStream(const tagFileNodeHeader* pRecord)
{
    if (!pRecord || !m_store.OwnsRecord(pRecord) || IsFolderRecord(pRecord))
        return nullptr;
    tagFileNodeHeader copy = *pRecord;
    copy.u64FirstSector = static_cast<const tagIsoJolietFileNode*>(pRecord)->nExtentSector;
    copy.bySource = RS_RAW;
    return OpenRawStream(&copy, m_pVolume);
}

FILETIME KIsoJolietFileSystem::RecordDateToFileTime(const u8* pDate)
{
    const IsoRecordDate date = IsoDateAt(pDate);
    SYSTEMTIME st{};
    // Years count from 1900, so 124 is 2024. A date that can't be converted gives an empty
    // FILETIME.
    st.wYear = static_cast<u16>(date.nYears + 1900);
    st.wMonth = date.nMonth;
    st.wDay = date.nDay;
    st.wHour = date.nHour;
    st.wMinute = date.nMinute;
    st.wSecond = date.nSecond;
    FILETIME ft{};
    if (!ConvertSystemTimeToFileTime(&st, &ft))
        return FILETIME{};
    // Greenwich time: the recorded zone is subtracted, in 15-minute units.
    const i64 s64Shift = static_cast<i64>(date.nZone) * 15 * 60 * 10000000LL;
    // A zone of 8 is two hours ahead, so 14:00 becomes 12:00 before the change to local time. A
    // result below 0 would turn into a huge unsigned time, so it gives an empty one.
    const i64 s64Value = static_cast<i64>(FileTimeToU64(ft)) - s64Shift;
    if (s64Value <= 0)
        return FILETIME{};
    ft = U64ToFileTime(static_cast<u64>(s64Value));
    ConvertFileTimeToLocal(&ft);
    return ft;
}

std::string KIsoJolietFileSystem::RecordName(const u8* pIdentifier, u32 nLength, bool bUcs2)
{
    // The length is tested first, since an empty identifier has no byte to read. The mark for the
    // folder itself is byte 0, which also opens Joliet names such as "A" (00 41), so it counts
    // only at length 1.
    if (nLength == 0 || pIdentifier[0] == ISO_NAME_PARENT || (nLength == 1 && pIdentifier[0] == ISO_NAME_SELF))
        return std::string();
    std::string strName = bUcs2 ? DecodeUcs2BigEndian(pIdentifier, nLength, 511)
                                : std::string(reinterpret_cast<const char*>(pIdentifier), nLength);
    TrimWhitespace(strName);
    // "NAME.;1" loses ".;1" and "NAME.EXT;1" loses ";1"; a leading ';' stays.
    size_t nCut = strName.find(".;", 1);
    if (nCut != std::string::npos)
        strName.resize(nCut);
    // This cut has to come second: cutting "NAME.;1" at the ';' first would leave "NAME." with its
    // dot.
    nCut = strName.find(';', 1);
    if (nCut != std::string::npos)
        strName.resize(nCut);
    return strName;
}
