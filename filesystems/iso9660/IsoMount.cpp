// Opening a track: the volume descriptors, the path table and the directory
// extents it names.
#include "filesystems/iso9660/IsoJolietFileSystem.h"

#include "device/IsoLayout.h"
#include "device/VolumeIO.h"
#include "filesystems/DiscSupport.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// Most sectors one directory read takes at a time, and the longest directory
// listed (a damaged length cannot make the reader walk the whole disc).
constexpr u32 READ_CHUNK_SECTORS = 64;
constexpr u32 MAX_DIRECTORY_SECTORS = 32768;
}  // namespace

int KIsoJolietFileSystem::ReadDiscSectors(u64 u64Lba, u8* pOut, u32 nSectors)
{
    if (!m_pVolume || m_nBytesPerSector > static_cast<int>(ISO_SECTOR_BYTES))
        return ERROR_INVALID_PARAMETER;
    return m_pVolume->ReadSectors(u64Lba, pOut, nSectors);
}

bool KIsoJolietFileSystem::ReadExtent(u64 u64Lba, u32 nSectors)
{
    try
    {
        m_buffer.assign(static_cast<size_t>(nSectors) * ISO_SECTOR_BYTES, 0);
    }
    catch (...)
    {
        return false;
    }
    bool bAny = false;
    for (u32 nDone = 0; nDone < nSectors;)
    {
        const u32 n = std::min(READ_CHUNK_SECTORS, nSectors - nDone);
        u8* pOut = m_buffer.data() + static_cast<size_t>(nDone) * ISO_SECTOR_BYTES;
        if (ReadDiscSectors(u64Lba + nDone, pOut, n) == 0)
            bAny = true;
        else
            // One sector at a time, so only the unreadable ones stay zero.
            for (u32 i = 0; i < n; ++i)
            {
                if (ReadDiscSectors(u64Lba + nDone + i, pOut + i * ISO_SECTOR_BYTES, 1) == 0)
                    bAny = true;
                else
                    std::memset(pOut + i * ISO_SECTOR_BYTES, 0, ISO_SECTOR_BYTES);
            }
        nDone += n;
    }
    return bAny;
}

int KIsoJolietFileSystem::Mount(int nTrack)
{
    u64 u64Start = 0, u64Length = 0;
    bool bAudio = false;
    if (!GetDiscTrack(m_pVolume, nTrack, &u64Start, &u64Length, &bAudio))
        return ERROR_FUNCTION_FAILED;
    if (bAudio)
        return ERROR_FUNCTION_FAILED;
    m_u64TrackStart = u64Start;
    // Extents are disc sectors; the disc's size bounds every read.
    const u64 u64DiscSectors = VolumeSectorCount(m_pVolume);
    m_u64TrackEnd = u64DiscSectors ? u64DiscSectors : SatAdd(u64Start, u64Length);

    std::array<u8, ISO_VD_KEPT_BYTES> primary{}, joliet{};
    bool bPrimary = false, bJolietFound = false;
    std::vector<u8> sector(ISO_SECTOR_BYTES);
    for (u32 i = 0; i < ISO_DESCRIPTORS_MAX; ++i)
    {
        if (ReadDiscSectors(u64Start + ISO_DESCRIPTORS_START + i, sector.data(), 1) != 0)
            continue;
        const KByteReader vd(sector.data(), sector.size());
        if (!IsIsoVolumeDescriptor(vd))
            continue;
        const u8 nType = vd.U8Or(ISO_VD_TYPE);
        if (nType == ISO_VD_TERMINATOR)
            break;
        if (nType == ISO_VD_PRIMARY && !bPrimary)
        {
            memcpy(primary.data(), sector.data(), primary.size());
            bPrimary = true;
        }
        // Of several supplementary descriptors the first Joliet one counts.
        else if (nType == ISO_VD_SUPPLEMENTARY && !bJolietFound && IsJolietDescriptor(vd))
        {
            memcpy(joliet.data(), sector.data(), joliet.size());
            bJolietFound = true;
        }
    }
    // Each tree needs only its own descriptor: a Joliet tree opens without a
    // readable primary descriptor.
    if (m_bJoliet ? !bJolietFound : !bPrimary)
        return ERROR_FUNCTION_FAILED;
    const std::array<u8, ISO_VD_KEPT_BYTES>& chosen = m_bJoliet ? joliet : primary;
    const KByteReader vd(chosen.data(), chosen.size());

    std::string strVolumeId =
        m_bJoliet ? DecodeUcs2BigEndian(chosen.data() + ISO_VD_VOLUME_ID, ISO_VD_VOLUME_ID_BYTES, 255)
                  : std::string(reinterpret_cast<const char*>(chosen.data() + ISO_VD_VOLUME_ID), ISO_VD_VOLUME_ID_BYTES);
    strVolumeId = std::string(strVolumeId.c_str());
    TrimWhitespace(strVolumeId);

    const u32 nTableSize = vd.U32Or(ISO_VD_PATH_TABLE_SIZE);
    const u32 nTableSector = vd.U32Or(ISO_VD_PATH_TABLE_L);
    SetRootRecordName(m_store.GetRecord(0), strVolumeId + "(" + KindText() + ")");
    // The path table is capped by the disc and by a fixed size, whatever its
    // descriptor claims.
    if (nTableSector >= m_u64TrackEnd)
        return ERROR_FUNCTION_FAILED;
    const u64 u64Room = (m_u64TrackEnd - nTableSector) * ISO_SECTOR_BYTES;
    const u32 nSize = static_cast<u32>(std::min<u64>({nTableSize, u64Room, ISO_MAX_PATH_TABLE_BYTES}));
    const u32 nTableSectors = (nSize + ISO_SECTOR_BYTES - 1) / ISO_SECTOR_BYTES;
    std::vector<u8> table;
    try
    {
        table.assign(static_cast<size_t>(nTableSectors) * ISO_SECTOR_BYTES, 0);
    }
    catch (...)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (nTableSectors == 0 || ReadDiscSectors(nTableSector, table.data(), nTableSectors) != 0)
        return ERROR_FUNCTION_FAILED;

    const KByteReader pt(table.data(), nSize);
    u32 nIndex = 0;
    for (size_t nOffset = 0; nOffset < nSize; ++nIndex)
    {
        SetValue(0);
        if (IsCanceled())
            break;
        const u8 nNameLength = pt.U8Or(nOffset + ISO_PT_NAME_LENGTH);
        u32 nExtent = 0;
        u16 nParent = 0;
        if (!pt.U32(nOffset + ISO_PT_EXTENT, &nExtent) || !pt.U16(nOffset + ISO_PT_PARENT, &nParent) ||
            !pt.Has(nOffset + ISO_PT_NAME, nNameLength))
            break;  // a record running past the table ends the walk
        const u8* pName = pt.Data() + nOffset + ISO_PT_NAME;
        nOffset += ISO_PT_NAME + nNameLength + (nNameLength & 1);
        if (nIndex == 0)
        {
            ListDirectory(nExtent, 0);
            continue;
        }
        if (nNameLength == 0)
            break;
        std::string strName = m_bJoliet ? DecodeUcs2BigEndian(pName, nNameLength, 511)
                                        : std::string(reinterpret_cast<const char*>(pName), nNameLength);
        strName = std::string(strName.c_str());
        if (strName.empty())
            strName.push_back('_');
        tagIsoJolietFileNode* pFolder = m_store.AddRecordWithName(strName.c_str());
        const u32 nId = FOLDER_ID_BASE + nIndex;
        if (pFolder)
        {
            u32 nParentId = FOLDER_ID_BASE + nParent - 1;
            if (nParentId == FOLDER_ID_BASE)
                nParentId = 0;
            pFolder->wFlags = 0x87;
            pFolder->bySource = RS_NORMAL;
            pFolder->wAttributes = FA_FOLDER;
            pFolder->u64FirstSector = NO_FIRST_SECTOR;
            pFolder->nId = nId;
            pFolder->nParentId = nParentId;
            pFolder->nExtentSector = nExtent;
        }
        ListDirectory(nExtent, nId);
    }
    return 0;
}

void KIsoJolietFileSystem::ListDirectory(u32 nExtent, u32 nParentId)
{
    // A directory named twice by a damaged path table is listed once.
    if (nExtent >= m_u64TrackEnd || !m_setListed.insert(nExtent).second)
        return;
    if (!ReadExtent(nExtent, 1))
        return;
    const KByteReader first(m_buffer.data(), ISO_SECTOR_BYTES);
    u32 nSectors = 1;
    if (IsoRecordLengthAt(first, 0))
    {
        const u32 nLength = first.U32Or(ISO_DR_DATA_LENGTH);
        nSectors = std::max<u32>(1, nLength / ISO_SECTOR_BYTES + (nLength % ISO_SECTOR_BYTES ? 1 : 0));
    }
    nSectors = static_cast<u32>(std::min<u64>({nSectors, m_u64TrackEnd - nExtent, MAX_DIRECTORY_SECTORS}));
    if (nSectors > 1 && !ReadExtent(nExtent, nSectors))
        return;

    // A file of several extents (the multi-extent flag) whose pieces follow
    // each other on the disc becomes one record of the whole size.
    tagIsoJolietFileNode* pPending = nullptr;
    for (u32 s = 0; s < nSectors; ++s)
    {
        const KByteReader sector(m_buffer.data() + static_cast<size_t>(s) * ISO_SECTOR_BYTES, ISO_SECTOR_BYTES);
        for (size_t nOffset = 0; nOffset < ISO_SECTOR_BYTES;)
        {
            const u32 nRecord = IsoRecordLengthAt(sector, nOffset);
            if (nRecord == 0)
                break;  // the end of the sector's records, or a record past its end
            SetValue(0);
            const u8* p = sector.Data() + nOffset;
            nOffset += nRecord;
            if (p[ISO_DR_FLAGS] & ISO_FLAG_DIRECTORY)
                continue;
            const u32 nDataExtent = LoadLE32(p + ISO_DR_EXTENT);
            const u32 nDataLength = LoadLE32(p + ISO_DR_DATA_LENGTH);
            if (pPending && pPending->u64Size % ISO_SECTOR_BYTES == 0 &&
                static_cast<u64>(pPending->nExtentSector) + pPending->u64Size / ISO_SECTOR_BYTES == nDataExtent &&
                RecordName(p + ISO_DR_NAME, p[ISO_DR_NAME_LENGTH], m_bJoliet) == pPending->pszName)
            {
                pPending->u64Size += nDataLength;
                if (!(p[ISO_DR_FLAGS] & ISO_FLAG_MULTI_EXTENT))
                    pPending = nullptr;
                continue;
            }
            pPending = nullptr;
            const std::string strName = RecordName(p + ISO_DR_NAME, p[ISO_DR_NAME_LENGTH], m_bJoliet);
            if (strName.empty() || strName[0] == '\0')
                continue;
            tagIsoJolietFileNode* pFile = m_store.AddRecordWithName(strName.c_str());
            if (!pFile)
                continue;
            pFile->wFlags = 0x97;
            pFile->bySource = RS_NORMAL;
            pFile->wAttributes = 0;
            pFile->u64Size = nDataLength;
            pFile->ftModification = RecordDateToFileTime(p + ISO_DR_DATE);
            pFile->u64FirstSector = nDataExtent;
            pFile->nExtentSector = nDataExtent;
            pFile->nId = FILE_ID_BASE + m_nFileCounter++;
            pFile->nParentId = nParentId;
            if (p[ISO_DR_FLAGS] & ISO_FLAG_MULTI_EXTENT)
                pPending = pFile;
        }
    }
}
