// The MFT walk: attribute lists, file records turned into the record store,
// the root and "Lost Files" heads, and the tree.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "device/DiskChecks.h"
#include "device/VolumeIO.h"
#include "platform/Saturating.h"
#include "device/TextUtil.h"
#include "device/TimeUtil.h"
#include "device/VolumeManager.h"
#include "filesystems/ntfs/NtfsAttributes.h"
#include "filesystems/ntfs/NtfsRunlist.h"
#include "fsframe/BuildFileTree.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace
{
// The most bytes of a non-resident attribute list the reader takes.
constexpr u64 MAX_ATTRIBUTE_LIST_BYTES = 1u << 20;
// Records 0 to 11 are the NTFS metadata files.
constexpr u32 FIRST_LISTED_RECORD = 12;
// Attribute lists are walked at most this many entries deep.
constexpr int MAX_LIST_ENTRIES = 65536;
}  // namespace

// Returns the value of the record's attribute list and its length, or null with length 0. A
// resident value is returned as a pointer into pRecord, a non-resident one as a pointer into
// buffer, so the caller must keep both alive while it walks the list.
const u8* KNtfsFileSystem::ReadAttributeList(const u8* pRecord, int nRecordBytes, KBuffer& buffer, int* pnValueBytes)
{
    if (pnValueBytes)
        *pnValueBytes = 0;
    const u8* pAttr = FindNtfsAttribute(pRecord, NTFS_ATTR_ATTRIBUTE_LIST, 0, nRecordBytes);
    if (!pAttr || !pnValueBytes)
        return nullptr;
    if (NtfsIsNonResident(pAttr))
    {
        const KByteReader attr = NtfsAttribute(pAttr);
        const u8* pPairs;
        int nPairs;
        StreamVector runs;
        if (!NtfsMappingPairs(pAttr, &pPairs, &nPairs) || !DecodeRunlist(pPairs, nPairs, runs))
            return nullptr;
        const u64 u64DataSize = attr.U64Or(NTFS_ATTR_DATA_SIZE);
        const u64 u64Capacity = RunlistSectors(runs) * static_cast<u64>(m_nBytesPerSector);
        // The smallest of the stated size, the room in the runs and the fixed cap is read. A
        // stated size of 5000 bytes over one run of 8 sectors of 512 bytes gives 4096.
        const u64 u64Bytes = std::min({u64DataSize, u64Capacity, MAX_ATTRIBUTE_LIST_BYTES});
        if (u64Bytes == 0)
            return nullptr;
        // A temporary file header carries the size, so that the list's runs can be read through
        // KOutStream like the content of a file.
        tagFileNodeHeader temp{};
        temp.wFlags = RF_ALWAYS | RF_SIZE_VALID;
        temp.bySource = RS_NORMAL;
        temp.u64Size = u64Bytes;
        KOutStream stream(&temp, m_pVolume);
        if (!stream.SetRuns(&runs))
            return nullptr;
        u8* pBuffer = buffer.Alloc(static_cast<int>(u64Bytes));
        if (!pBuffer)
            return nullptr;
        // Zeroed before the read, so a part the read leaves unfilled stays zero. The list walks
        // stop at such a part, because an entry length of 0 is below the header size.
        memset(pBuffer, 0, static_cast<size_t>(u64Bytes));
        u64 u64Done = 0;
        stream.Read(pBuffer, u64Bytes, &u64Done);
        *pnValueBytes = static_cast<int>(u64Bytes);
        return pBuffer;
    }
    const u8* pValue;
    u32 nLength;
    // A resident value cannot be longer than the record that holds it.
    if (!NtfsResidentValue(pAttr, &pValue, &nLength) || nLength > static_cast<u32>(nRecordBytes))
        return nullptr;
    *pnValueBytes = static_cast<int>(nLength);
    return pValue;
}

// Looks at the first two $FILE_NAME attributes and returns a pointer into pRecord. *pnValueBytes
// is written only on success. Both candidates must pass NtfsFileNameFits, so callers may read the
// fixed fields and the name characters without a further length check.
const u8* KNtfsFileSystem::ChooseFileName(const u8* pRecord, int nRecordBytes, u32* pnValueBytes) const
{
    const u8* pFirst = FindNtfsAttribute(pRecord, NTFS_ATTR_FILE_NAME, 0, nRecordBytes);
    const u8* pValue;
    u32 nLength;
    if (!pFirst || !NtfsResidentValue(pFirst, &pValue, &nLength) || !NtfsFileNameFits(pValue, nLength))
        return nullptr;
    // A Win32 name in second place wins; so does any long name after a DOS-only name.
    const u8* pSecond = FindNtfsAttribute(pRecord, NTFS_ATTR_FILE_NAME, 1, nRecordBytes);
    const u8* pSecondValue;
    u32 nSecondLength;
    if (pSecond && NtfsResidentValue(pSecond, &pSecondValue, &nSecondLength) &&
        NtfsFileNameFits(pSecondValue, nSecondLength))
    {
        const u8 bySecond = pSecondValue[NTFS_FN_NAMESPACE];
        const u8 byFirst = pValue[NTFS_FN_NAMESPACE];
        // With a DOS name first and a Win32 name second, the second is taken. With a Win32 name
        // first and a DOS name second, the first stays.
        if (bySecond == NTFS_NAMESPACE_WIN32 || (byFirst == NTFS_NAMESPACE_DOS && bySecond != NTFS_NAMESPACE_DOS))
        {
            pValue = pSecondValue;
            nLength = nSecondLength;
        }
    }
    *pnValueBytes = nLength;
    return pValue;
}

// Finds a file name in another record of the same file, for a base record that has none itself.
// Takes the first $FILE_NAME entry whose record can be read and holds a fitting name. *ppValue
// then points into segment, which must stay alive and unchanged as long as the name is used.
bool KNtfsFileSystem::FileNameFromList(const u8* pList, int nListBytes, std::vector<u8>& segment, const u8** ppValue,
                                       u32* pnValueBytes)
{
    const KByteReader list(pList, static_cast<size_t>(std::max(nListBytes, 0)));
    size_t nPos = 0;
    for (int n = 0; n < MAX_LIST_ENTRIES && list.Has(nPos, NTFS_AL_HEADER); ++n)
    {
        const u16 nLength = list.U16Or(nPos + NTFS_AL_LENGTH);
        // Without this test an entry of length 0 would keep the walk at the same position until
        // the entry limit is reached.
        if (nLength < NTFS_AL_HEADER)
            break;
        if (list.U32Or(nPos + NTFS_AL_TYPE) == NTFS_ATTR_FILE_NAME)
        {
            // The mask removes the sequence number from the reference. RecordToLba takes a 32-bit
            // record number, so a larger one is passed over rather than cut short.
            const u64 u64Reference = list.U64Or(nPos + NTFS_AL_REFERENCE) & NTFS_REFERENCE_RECORD_MASK;
            if (u64Reference <= 0xFFFFFFFFull &&
                ReadCheckedRecord(RecordToLba(static_cast<u32>(u64Reference)), segment))
            {
                const u8* pValue = ChooseFileName(segment.data(), static_cast<int>(segment.size()), pnValueBytes);
                if (pValue)
                {
                    *ppValue = pValue;
                    return true;
                }
            }
        }
        nPos += nLength;
    }
    return false;
}

// Adds one $DATA attribute to the node: size, compression and encryption flags, and first sector.
// The size is added to the old value, so ParseFileRecord sets it to 0 beforehand and calls this
// once per file.
void KNtfsFileSystem::DataFromAttribute(const u8* pAttr, tagNtfsFileNode* pOut)
{
    const KByteReader attr = NtfsAttribute(pAttr);
    const u16 wFlags = attr.U16Or(NTFS_ATTR_FLAGS);
    if (wFlags & NTFS_ATTR_FLAG_ENCRYPTED)
        pOut->wAttributes |= FA_ENCRYPTED;
    if (wFlags & NTFS_ATTR_FLAG_COMPRESSED)
        pOut->wAttributes |= FA_COMPRESSED;
    const u8* pPairs;
    int nPairs;
    const u8* pValue;
    u32 nLength;
    if (NtfsMappingPairs(pAttr, &pPairs, &nPairs))
    {
        pOut->u64Size += attr.U64Or(NTFS_ATTR_DATA_SIZE);
        // Only a field still at NO_FIRST_SECTOR is filled in. LoadMftRecords starts it with that
        // value for a found volume and with 0 for an opened one.
        if (pOut->u64FirstSector == NO_FIRST_SECTOR)
        {
            StreamVector runs;
            // A file that begins with a sparse run has no sector to name, so the field keeps
            // NO_FIRST_SECTOR.
            if (DecodeRunlist(pPairs, nPairs, runs) && !runs.empty() && runs[0].u64StartSector != STREAM_HOLE)
                pOut->u64FirstSector = runs[0].u64StartSector;
        }
    }
    else if (NtfsResidentValue(pAttr, &pValue, &nLength))
    {
        pOut->u64Size += nLength;
        pOut->wAttributes &= static_cast<u16>(~FA_COMPRESSED);
        // Resident data lies inside the file record, so the record's own sector is the file's
        // first one. ParseFileRecord must have set u64RecordSector by then.
        if (pOut->u64FirstSector == NO_FIRST_SECTOR)
            pOut->u64FirstSector = pOut->u64RecordSector;
    }
    else if (!NtfsIsNonResident(pAttr))
    {
        // An empty resident value: a file of 0 bytes.
        pOut->wAttributes &= static_cast<u16>(~FA_COMPRESSED);
    }
}

// Turns one checked FILE record into a node and its name. Returns 1, or 0 for a null argument, an
// extension record or a record without a usable name. The caller passes a zeroed node with
// u64FirstSector preset, because bySource is only added to and the first sector is filled in
// conditionally.
int KNtfsFileSystem::ParseFileRecord(const u8* pRecord, u32 nRecord, std::string& strName, tagNtfsFileNode* pOut)
{
    const int nRecordBytes = static_cast<int>(GetRecordBytes());
    if (!pRecord || !pOut)
        return 0;
    const KByteReader rec(pRecord, static_cast<size_t>(nRecordBytes));
    // Extension records carry pieces of a base record; they are never listed by themselves.
    if ((rec.U64Or(NTFS_REC_BASE_RECORD) & NTFS_REFERENCE_RECORD_MASK) != 0)
        return 0;

    KBuffer listBuffer;
    int nListBytes = 0;
    const u8* pList = nullptr;
    bool bListRead = false;
    // Both the name and the data may need the attribute list. It is read on first use and the
    // result kept, a failed read included, so a record costs at most one such read.
    auto list = [&]() {
        if (!bListRead)
        {
            pList = ReadAttributeList(pRecord, nRecordBytes, listBuffer, &nListBytes);
            bListRead = true;
        }
        return pList;
    };

    u32 nNameBytes = 0;
    const u8* pName = ChooseFileName(pRecord, nRecordBytes, &nNameBytes);
    // pName may point into this buffer, so it has to live until the last use of the name.
    std::vector<u8> nameSegment;
    if (!pName && list() && nListBytes > 0)
        FileNameFromList(pList, nListBytes, nameSegment, &pName, &nNameBytes);
    if (!pName)
        return 0;
    const KByteReader name(pName, nNameBytes);
    NameToAnsi(pName + NTFS_FN_NAME, pName[NTFS_FN_NAME_LENGTH], strName);

    pOut->bySource |= RS_NORMAL | RS_LOCAL_TIME;
    // Keeps the low 32 bits of the parent reference; the sequence number in its top 16 bits goes
    // with the rest.
    u64 u64Parent = name.U64Or(NTFS_FN_PARENT) & 0xFFFFFFFFull;
    pOut->nParentRecordNumber = static_cast<u32>(u64Parent);
    pOut->nRecordNumber = nRecord;
    // Set before the data attributes are looked at, since DataFromAttribute copies it for resident
    // data.
    pOut->u64RecordSector = RecordToLba(nRecord);
    u64 u64Creation = name.U64Or(NTFS_FN_CREATION);
    u64 u64Modification = name.U64Or(NTFS_FN_MODIFICATION);
    pOut->u64Size = 0;
    pOut->wAttributes = name.U16Or(NTFS_FN_ATTRIBUTES);
    pOut->wFlags = 0x9F;
    const u8* pInfo = FindNtfsAttribute(pRecord, NTFS_ATTR_STANDARD_INFORMATION, 0, nRecordBytes);
    const u8* pInfoValue;
    u32 nInfoLength;
    // $STANDARD_INFORMATION takes precedence over the values from $FILE_NAME. Those are passed as
    // defaults, so a value too short for a field leaves the $FILE_NAME one in place.
    if (pInfo && NtfsResidentValue(pInfo, &pInfoValue, &nInfoLength))
    {
        const KByteReader info(pInfoValue, nInfoLength);
        u64Creation = info.U64Or(NTFS_SI_CREATION, u64Creation);
        u64Modification = info.U64Or(NTFS_SI_MODIFICATION, u64Modification);
        pOut->wAttributes = info.U16Or(NTFS_SI_ATTRIBUTES, pOut->wAttributes);
    }
    // The directory flag lies above bit 15 of this field and is lost in the 16-bit read above. The
    // flags are added here, after $STANDARD_INFORMATION, because that step overwrites wAttributes.
    const u32 nNameFlags = name.U32Or(NTFS_FN_ATTRIBUTES);
    if (nNameFlags & NTFS_FN_FLAG_DIRECTORY)
        pOut->wAttributes |= FA_FOLDER;
    if (nNameFlags & NTFS_FN_FLAG_ENCRYPTED)
        pOut->wAttributes |= FA_ENCRYPTED;
    if (nNameFlags & NTFS_FN_FLAG_COMPRESSED)
        pOut->wAttributes |= FA_COMPRESSED;
    // A record no longer in use is still listed, marked as deleted.
    if (!(rec.U16Or(NTFS_REC_FLAGS) & NTFS_RECORD_IN_USE))
        pOut->bySource |= RS_DELETED;

    // Folders keep size 0 and get no first sector here.
    if (!(pOut->wAttributes & FA_FOLDER))
    {
        if (list() && nListBytes > 0)
        {
            const KByteReader entries(pList, static_cast<size_t>(nListBytes));
            size_t nPos = 0;
            std::vector<u8> segment;
            for (int n = 0; n < MAX_LIST_ENTRIES && entries.Has(nPos, NTFS_AL_HEADER); ++n)
            {
                const u16 nLength = entries.U16Or(nPos + NTFS_AL_LENGTH);
                if (nLength < NTFS_AL_HEADER)
                    break;
                const size_t nEntry = nPos;
                nPos += nLength;
                // Named entries are alternate streams, and entries with a later start VCN continue
                // a stream. The piece at VCN 0 is wanted because its header states the size of the
                // whole stream.
                if (entries.U32Or(nEntry + NTFS_AL_TYPE) != NTFS_ATTR_DATA ||
                    entries.U8Or(nEntry + NTFS_AL_NAME_LENGTH) != 0 || entries.U64Or(nEntry + NTFS_AL_START_VCN) != 0)
                    continue;
                const u64 u64Reference = entries.U64Or(nEntry + NTFS_AL_REFERENCE) & NTFS_REFERENCE_RECORD_MASK;
                const u64 u64Sector = u64Reference <= 0xFFFFFFFFull ? RecordToLba(static_cast<u32>(u64Reference))
                                                                    : STREAM_HOLE;
                // A record number beyond 32 bits or in a sparse part of the MFT ends the search;
                // the file stays listed with size 0.
                if (u64Sector == STREAM_HOLE)
                    break;
                if (!ReadCheckedRecord(u64Sector, segment))
                {
                    if (segment.empty())
                        break;
                    continue;
                }
                // The unnamed $DATA that starts at VCN 0 in that segment.
                for (int k = 0; k < 16; ++k)
                {
                    const u8* pData =
                        FindNtfsAttribute(segment.data(), NTFS_ATTR_DATA, k, static_cast<int>(segment.size()));
                    if (!pData)
                        break;
                    const KByteReader data = NtfsAttribute(pData);
                    // The start VCN is tested for non-resident attributes only, because a resident
                    // header has its value length and offset at that place.
                    if (data.U8Or(NTFS_ATTR_NAME_LENGTH) != 0 ||
                        (data.U8Or(NTFS_ATTR_NON_RESIDENT) && data.U64Or(NTFS_ATTR_FIRST_VCN) != 0))
                        continue;
                    DataFromAttribute(pData, pOut);
                    break;
                }
                // One segment is enough; going on could add the same stream's size a second time.
                break;
            }
        }
        else
        {
            // Without an attribute list the first unnamed stream among at most five $DATA
            // attributes in this record counts as the file's content.
            for (int k = 0; k < 5; ++k)
            {
                const u8* pData = FindNtfsAttribute(pRecord, NTFS_ATTR_DATA, k, nRecordBytes);
                if (!pData)
                    break;
                if (NtfsAttributeNameLength(pData) != 0)
                    continue;
                DataFromAttribute(pData, pOut);
                break;
            }
        }
    }

    FILETIME ft;
    // Copied bytewise between the 64-bit value and FILETIME's two 32-bit halves. The conversion to
    // local time is what RS_LOCAL_TIME in bySource stands for.
    memcpy(&ft, &u64Creation, sizeof ft);
    ConvertFileTimeToLocal(&ft);
    memcpy(&pOut->ftCreation, &ft, sizeof ft);
    memcpy(&ft, &u64Modification, sizeof ft);
    ConvertFileTimeToLocal(&ft);
    memcpy(&pOut->ftModification, &ft, sizeof ft);
    // NTFS does not combine compression and encryption on one file, so encryption wins. A folder
    // then loses both flags, which on a folder describe what new files in it get.
    if (pOut->wAttributes & FA_ENCRYPTED)
        pOut->wAttributes &= static_cast<u16>(~FA_COMPRESSED);
    if (pOut->wAttributes & FA_FOLDER)
        pOut->wAttributes &= static_cast<u16>(~(FA_COMPRESSED | FA_ENCRYPTED));
    return 1;
}

// Adds the two heads of the tree as the first entries of the store, with record numbers 0 and 1.
// These cannot clash with listed files, which start at FIRST_LISTED_RECORD. The "Lost Files" head
// is itself a child of record 0.
int KNtfsFileSystem::CreateRootRecords(int bOpenedVolume, u64 u64Sectors)
{
    std::string strName;
    if (bOpenedVolume && m_pVolume)
    {
        m_pVolume->GetName(&strName);
        if (!strName.empty())
        {
            strName += "\\";
            KVolumeManager manager;
            const tagVolumeInfo* pInfo = manager.GetVolumeInfo(m_pVolume->GetIndex());
            if (pInfo && pInfo->strLabel.empty())
            {
                DiskGeometry geometry{};
                if (m_pVolume->GetGeometry(&geometry) == 0)
                    u64Sectors = geometry.u64TotalSectors;
            }
            else if (pInfo)
            {
                // A volume named "D:" with label DATA becomes "D:\(DATA)".
                strName += "(" + pInfo->strLabel + ")";
            }
        }
    }
    // Found volumes, and opened ones without a name, are named by their size. The saturating
    // product keeps a huge sector count from wrapping to a small size.
    if (strName.empty())
    {
        std::string strSize;
        FormatSize(SatMul(u64Sectors, static_cast<u64>(m_nBytesPerSector)), strSize);
        strName = "(NTFS)" + strSize;
    }
    tagNtfsFileNode* pRoot = m_store.AddRecordWithName(strName.c_str());
    if (!pRoot)
        return 0;
    pRoot->wFlags = 0x85;
    pRoot->u64FirstSector = NO_FIRST_SECTOR;
    pRoot->bySource = RS_NORMAL | RS_LOCAL_TIME;
    pRoot->wAttributes = FA_FOLDER;
    pRoot->nRecordNumber = 0;
    pRoot->nParentRecordNumber = 0;
    const std::string strLost = QCoreApplication::translate("KNtfsFileSystem", "Lost Files").toUtf8().toStdString();
    tagNtfsFileNode* pLost = m_store.AddRecordWithName(strLost.c_str());
    if (!pLost)
        return 0;
    pLost->wFlags = 0x85;
    pLost->u64FirstSector = NO_FIRST_SECTOR;
    pLost->bySource = RS_LOST | RS_LOCAL_TIME;
    pLost->wAttributes = FA_FOLDER;
    pLost->nRecordNumber = 1;
    pLost->nParentRecordNumber = 0;
    return 1;
}

// Fills the store with the two heads and then with one node per usable record, in record order.
// The caller has set the cluster and record sizes, the volume base and the MFT runs, and has
// cleared the store. Canceling ends the loop but still returns 0, with the records loaded so far
// kept.
int KNtfsFileSystem::LoadMftRecords(int bOpenedVolume, u64 u64RootSectors, bool bFoundVolume)
{
    // No volume holds more records than its sectors make room for.
    u32 nCount = GetRecordCount();
    // With 2,000,000 sectors and 2 sectors per record at most 1,000,000 records are visited,
    // whatever the MFT claims. A total of 0 sets no limit.
    const u64 u64Room = m_u64TotalSectors / std::max<u32>(m_nSectorsPerRecord, 1);
    if (m_u64TotalSectors && u64Room < nCount)
        nCount = static_cast<u32>(u64Room);
    const u32 nRecordBytes = GetRecordBytes();
    if (nRecordBytes == 0 || nRecordBytes > WINDOW_USED_BYTES)
        return ERROR_INVALID_PARAMETER;
    std::vector<u8> record(nRecordBytes);
    SetStage(PS_LOAD_FILES);
    SetMaxValue(nCount);
    Start();
    if (!CreateRootRecords(bOpenedVolume, u64RootSectors))
    {
        End();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::string strName;
    for (u32 n = FIRST_LISTED_RECORD; n < nCount; ++n)
    {
        if (IsCanceled())
            break;
        SetValue(n);
        // A sparse part of the MFT holds no records: go on after it.
        if (RecordToLba(n) == STREAM_HOLE)
        {
            const u32 nNext = NextRecordRun(n);
            // No run follows the hole, so no more records can come.
            if (nNext <= n)
                break;
            // The loop adds the 1 again: if the next run starts at record 164, n is set to 163.
            n = nNext - 1;
            continue;
        }
        if (ReadMftRecord(n, record.data()) != 0 || !CheckNtfsFileRecord(record.data(), nRecordBytes, 0))
            continue;
        // Made anew for each record, because ParseFileRecord adds to some fields instead of
        // setting them.
        tagNtfsFileNode parsed{};
        parsed.u64FirstSector = bFoundVolume ? NO_FIRST_SECTOR : 0;
        if (!ParseFileRecord(record.data(), n, strName, &parsed))
            continue;
        // Children of the NTFS root directory are hung under the head made by CreateRootRecords.
        // The root's own record lies below the first listed one and gets no node.
        if (parsed.nParentRecordNumber == NTFS_RECORD_ROOT)
            parsed.nParentRecordNumber = 0;
        tagNtfsFileNode* pStored = m_store.AddRecordWithName(strName.c_str());
        if (!pStored)
            continue;
        // The store owns the name, and the parsed node has none. Pointer and length are saved
        // before the whole node is overwritten and then put back.
        char* pszName = pStored->pszName;
        const u8 byNameLength = pStored->byNameLength;
        memcpy(static_cast<void*>(pStored), &parsed, sizeof parsed);
        pStored->pszName = pszName;
        pStored->byNameLength = byNameLength;
    }
    End();
    return 0;
}

// Loads the volume that is open in m_pVolume. What an earlier load left behind is dropped before
// the boot sector is parsed, so that no old base sector, run list or record carries over.
int KNtfsFileSystem::OpenVolume()
{
    if (!m_pVolume || m_nSectorsPerCluster == 0)
        return ERROR_INVALID_PARAMETER;
    if (m_nBytesPerSector != 512)
        return ERROR_INVALID_PARAMETER;
    std::vector<u8> sector(static_cast<size_t>(m_nBytesPerSector));
    if (m_pVolume->ReadSectors(0, sector.data(), 1) != 0)
        return ERROR_FUNCTION_FAILED;
    m_nWindowCount = 0;
    m_u64VolumeBase = 0;
    m_store.Clear();
    SetMftRuns(StreamVector());
    if (ParseBootSector(sector.data()) != 0)
    {
        // A damaged boot sector: its backup in the volume's last sector.
        if (m_u64TotalSectors < 2 || m_pVolume->ReadSectors(m_u64TotalSectors - 1, sector.data(), 1) != 0 ||
            ParseBootSector(sector.data()) != 0)
            return ERROR_INVALID_PARAMETER;
    }
    return LoadMftRecords(1, m_u64TotalSectors, false);
}

// Loads a volume from the scan, using the sizes and MFT runs stored with it instead of a boot
// sector. LoadRecords has checked nIndex.
int KNtfsFileSystem::LoadFoundVolume(int nIndex)
{
    const NtfsVolumeRecord volume = m_vecFoundVolumes[static_cast<size_t>(nIndex)];
    m_store.Clear();
    m_nWindowCount = 0;
    m_u64VolumeBase = volume.u64StartSector;
    m_u64VolumeSize = volume.u64Sectors;
    if (volume.wSectorsPerCluster == 0 || volume.wSectorsPerRecord == 0 ||
        static_cast<u32>(volume.wSectorsPerRecord) * 512u > WINDOW_USED_BYTES)
        return ERROR_INVALID_PARAMETER;
    // Set before LoadMftRecords, which limits its record count by the sectors per record.
    m_nSectorsPerCluster = volume.wSectorsPerCluster;
    m_nSectorsPerRecord = volume.wSectorsPerRecord;
    m_nSectorsPerIndexRecord = volume.wSectorsPerIndexRecord;
    SetMftRuns(volume.vecMftRuns);
    return LoadMftRecords(0, volume.u64Sectors, true);
}

// Index -1 loads the opened volume, others a found one. A found volume's index is its place after
// FinishScan has sorted the list.
int KNtfsFileSystem::LoadRecords(int nIndex)
{
    if (m_nBytesPerSector == 0 || !m_pVolume)
        return ERROR_INVALID_PARAMETER;
    if (nIndex == -1)
        return OpenVolume();
    if (m_nSectorsPerCluster == 0 || nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecFoundVolumes.size())
        return ERROR_INVALID_PARAMETER;
    return LoadFoundVolume(nIndex);
}

// Needs the store filled by LoadRecords. 0 and 1 match the two heads from CreateRootRecords, in
// store order as well as in record number.
int KNtfsFileSystem::BuildTree(KNodeTree* pTree)
{
    KBuildFileTree<tagNtfsFileNode, KNtfsFileNode> builder;
    return builder.Build(&m_store, pTree, this, 0, 1);
}
