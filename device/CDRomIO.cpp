/*
 * Runs a CD/DVD drive through SCSI commands and keeps what it learned about the disc: geometry,
 * table of contents and track sizes. Open obtains the handle and calls ReadSizeAndContents, whose
 * steps build on each other: reported size, table of contents, track sizes, then the total the
 * tracks may extend. Data and raw reads meet in ReadBlocks, and every command goes out through
 * SendCommand. An unknown total in m_geometry marks the disc as not yet measured and makes
 * GetGeometry measure it.
 */
#include "device/CDRomIO.h"

#include "device/DeviceIONT.h"
#include "platform/ByteReader.h"
#include "platform/Saturating.h"
#include "platform/ScsiOpcodes.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr u64 UNKNOWN_TOTAL = ~0ull;
constexpr u32 SCSI_TIMEOUT = 60;
constexpr u32 SCSI_SENSE_BYTES = 14;

constexpr u8 TRACK_INFO_BY_NUMBER = 1;

constexpr u32 READ_CAPACITY_BYTES = 84;
constexpr u32 TRACK_INFO_BYTES = 296;

// Sectors per command: the transfer count is 16 bits and SG_IO transfers stay
// well below the usual 120 KiB limit of USB drives.
constexpr u32 READ10_BATCH = 32;             // 64 KiB
constexpr u32 READ_CD_BATCH = 32;            // 75,264 bytes

// Geometry taken when the drive gives none.
constexpr u32 FALLBACK_BYTES_PER_SECTOR = 2048;
constexpr u32 FALLBACK_SECTORS_PER_TRACK = 32;
constexpr u32 FALLBACK_HEADS = 64;

}  // namespace

KCDRomIO::KCDRomIO()
{
    ResetGeometry();
    memset(&m_address, 0, sizeof(m_address));
    memset(m_abyToc, 0, sizeof(m_abyToc));
    memset(m_anTrackSize, 0, sizeof(m_anTrackSize));
}

KCDRomIO::~KCDRomIO()
{
    Close();
}

void KCDRomIO::ResetGeometry()
{
    // UNKNOWN_TOTAL is put back here so that the next GetGeometry does not take the zeroed fields
    // for a real disc.
    m_geometry = DiskGeometry{};
    m_geometry.u64Total512 = UNKNOWN_TOTAL;
    m_u64ReportedSectors = 0;
}

int KCDRomIO::Open(int nDeviceType, int nDeviceIndex)
{
    // Comes before the type check, so a call with another device type still closes the drive that
    // was open.
    if (IsOpen())
        Close();
    if (nDeviceType != DT_CDROM)
        return ERROR_INVALID_PARAMETER;

    char szPath[32];
    snprintf(szPath, sizeof(szPath), "\\\\.\\CDROM%d", nDeviceIndex);
    m_nDeviceType = nDeviceType;
    m_nDeviceIndex = nDeviceIndex;
    // Close leaves the track sizes alone, and FetchTrackSize skips entries that are not 0; without
    // this, sizes of the previous disc would be used for the new one.
    memset(m_anTrackSize, 0, sizeof(m_anTrackSize));
    const int nStatus = PlatOpenDevice(szPath, &m_hDevice);
    // Success without a handle counts as a failure as well. Type and index were set before the
    // attempt and are taken back.
    if (nStatus != 0 || !m_hDevice)
    {
        m_hDevice = nullptr;
        m_nDeviceType = -1;
        m_nDeviceIndex = -1;
        return nStatus != 0 ? nStatus : ERROR_FUNCTION_FAILED;
    }
    // With a handle this gives 0 even when single commands fail, so a drive that refuses them
    // still opens.
    return ReadSizeAndContents();
}

int KCDRomIO::Close()
{
    if (m_hDevice)
    {
        const int nStatus = PlatCloseDevice(m_hDevice);
        // The handle is dropped before the status is looked at, so a failed close is not tried
        // again on the same handle.
        m_hDevice = nullptr;
        if (nStatus != 0)
            return nStatus;
    }
    m_nDeviceType = -1;
    m_nDeviceIndex = -1;
    ResetGeometry();
    memset(&m_address, 0, sizeof(m_address));
    memset(m_abyToc, 0, sizeof(m_abyToc));
    return 0;
}

bool KCDRomIO::IsOpen()
{
    return m_hDevice != nullptr;
}

int KCDRomIO::GetIndex()
{
    return m_nDeviceIndex;
}

int KCDRomIO::GetType(int* pnType)
{
    if (pnType)
        *pnType = m_nDeviceType;
    return 0;
}

int KCDRomIO::SendCommand(const u8* pCdb, u32 nCdbLength, void* pData, u32 nDataLength)
{
    // Sense is always asked for, so that a command the drive refused is never
    // taken for a good one.
    u8 abySense[SCSI_SENSE_BYTES] = {};
    if (PlatScsiPassThrough(m_hDevice, pCdb, nCdbLength, pData, nDataLength, abySense, sizeof(abySense),
                            SCSI_TIMEOUT) != 0)
        return ERROR_FUNCTION_FAILED;
    // The sense buffer starts zeroed, so any nonzero value in its first four bytes means the drive
    // reported something, even though the call itself succeeded.
    return LoadLE32(abySense) == 0 ? 0 : ERROR_FUNCTION_FAILED;
}

int KCDRomIO::ReadSizeAndContents()
{
    if (!m_hDevice)
        return ERROR_DEVICE_NOT_AVAILABLE;

    u64 u64Bytes = 0;
    // Counted in 2,048-byte sectors to match READ CAPACITY; 0 when the length is not available.
    const u64 u64Length = PlatGetLengthInfo(m_hDevice, &u64Bytes) == 0 ? u64Bytes / CDROM_DATA_SECTOR_BYTES : 0;

    u64 u64Capacity = 0;
    // READ CAPACITY is sent only to a drive that gives a SCSI address. If the command fails, the
    // length takes its place; without an address the capacity stays 0.
    if (PlatGetScsiAddress(m_hDevice, &m_address) == 0)
    {
        const u8 abyCdb[10] = {SCSI_READ_CAPACITY_10};
        u8 abyData[READ_CAPACITY_BYTES] = {};
        u64Capacity = SendCommand(abyCdb, sizeof(abyCdb), abyData, sizeof(abyData)) == 0
                          ? CdCapacitySectors(abyData, sizeof(abyData))
                          : u64Length;
    }
    else
        memset(&m_address, 0, sizeof(m_address));

    PlatDiskGeometry geometry{};
    // A sector size of 0 is treated like a failed call. The substitute has 64 * 32 = 2,048 sectors
    // per cylinder, so a capacity of 333,000 gives 162 cylinders.
    if (PlatGetDriveGeometry(m_hDevice, &geometry) != 0 || geometry.BytesPerSector == 0)
    {
        geometry.BytesPerSector = FALLBACK_BYTES_PER_SECTOR;
        geometry.SectorsPerTrack = FALLBACK_SECTORS_PER_TRACK;
        geometry.TracksPerCylinder = FALLBACK_HEADS;
        geometry.Cylinders = u64Capacity / FALLBACK_HEADS / FALLBACK_SECTORS_PER_TRACK;
    }
    // The size rule of disks: READ CAPACITY, then the length, within one cylinder.
    const u64 u64Total = DeviceTotalSectors(geometry.Cylinders, geometry.TracksPerCylinder,
                                            geometry.SectorsPerTrack, u64Capacity, u64Length);
    m_geometry.u64TotalSectors = u64Total;
    // Must be set before Contents is used below, which hands it to the length calculation of
    // tracks without a known size.
    m_u64ReportedSectors = u64Total;
    // With 2,048-byte sectors the factor is 4: 300,000 sectors become 1,200,000 units of 512
    // bytes.
    m_geometry.u64Total512 = SatMul(u64Total, geometry.BytesPerSector / 512);
    m_geometry.nBytesPerSector = geometry.BytesPerSector;
    m_geometry.nCylinders = static_cast<u32>(geometry.Cylinders);
    m_geometry.nSectorsPerTrack = geometry.SectorsPerTrack;
    m_geometry.nHeads = geometry.TracksPerCylinder;

    u8 abyCdb[10] = {SCSI_READ_TOC};
    StoreBE16(abyCdb + 7, static_cast<u16>(CD_TOC_BYTES));
    memset(m_abyToc, 0, sizeof(m_abyToc));
    // A failed command may have filled part of the buffer, so it is cleared again rather than read
    // as a table.
    if (SendCommand(abyCdb, sizeof(abyCdb), m_abyToc, sizeof(m_abyToc)) != 0)
        memset(m_abyToc, 0, sizeof(m_abyToc));

    // Needs the table of contents just read, since the track count comes from it, and must precede
    // the total, which adds up these sizes.
    FetchTrackSizes();
    m_geometry.u64TotalSectors = CdContentsSectors(Contents());
    return 0;
}

void KCDRomIO::FetchTrackSize(int nTrack)
{
    // The track count never exceeds CD_MAX_TRACKS, so it also bounds the array index. A size of 0
    // means unknown: after a failed command the next call asks again.
    if (nTrack < 0 || nTrack >= GetTrackCount() || m_anTrackSize[nTrack] != 0)
        return;
    u8 abyCdb[10] = {SCSI_READ_TRACK_INFORMATION, TRACK_INFO_BY_NUMBER};
    // nTrack counts from 0, the command from 1.
    StoreBE32(abyCdb + 2, static_cast<u32>(nTrack + 1));
    StoreBE16(abyCdb + 7, static_cast<u16>(TRACK_INFO_BYTES));
    u8 abyInfo[TRACK_INFO_BYTES] = {};
    if (SendCommand(abyCdb, sizeof(abyCdb), abyInfo, sizeof(abyInfo)) == 0)
        m_anTrackSize[nTrack] = CdTrackInfoSize(abyInfo, sizeof(abyInfo));
}

void KCDRomIO::FetchTrackSizes()
{
    const int nCount = GetTrackCount();
    for (int i = 0; i < nCount; ++i)
        FetchTrackSize(i);
}

tagCdContents KCDRomIO::Contents() const
{
    // Holds pointers into this object, not copies, so it must not outlive the object and follows
    // later changes to the arrays.
    tagCdContents contents;
    contents.pToc = m_abyToc;
    contents.nTocSize = sizeof(m_abyToc);
    contents.pnKnownSizes = m_anTrackSize;
    contents.nKnown = CD_MAX_TRACKS;
    // The reported size, not the one the tracks extended: a track without a
    // known size or lead-out must not grow by the sizes of the others.
    contents.u64TotalSectors = m_u64ReportedSectors;
    return contents;
}

// Splits a read into commands of at most nBatch sectors and stops at the first that fails; the
// buffer then keeps what earlier commands delivered.
int KCDRomIO::ReadBlocks(u8 nOpcode, u64 u64Lba, void* pBuffer, u32 nSectors, u32 nSectorBytes, u32 nBatch)
{
    if (!m_hDevice)
        return ERROR_INVALID_DRIVE;
    if (nSectors == 0)
        return 0;
    // The commands address 32 bits of LBA; nothing beyond is sent truncated.
    if (!pBuffer || u64Lba > 0xFFFFFFFFull || nSectors - 1 > 0xFFFFFFFFull - u64Lba)
        return ERROR_INVALID_PARAMETER;

    u8* pOut = static_cast<u8*>(pBuffer);
    u32 nDone = 0;
    while (nDone < nSectors)
    {
        // 70 sectors with a batch of 32 go out as 32, 32 and 6.
        const u32 nCount = nSectors - nDone < nBatch ? nSectors - nDone : nBatch;
        u8 abyCdb[12] = {nOpcode};
        StoreBE32(abyCdb + 2, static_cast<u32>(u64Lba + nDone));
        // READ CD has a three-byte count at bytes 6 to 8, READ (10) a two-byte one at 7 and 8. A
        // batch fits in two bytes, so one store serves both and byte 6 stays 0.
        StoreBE16(abyCdb + 7, static_cast<u16>(nCount));
        u32 nCdbLength = 10;
        if (nOpcode == SCSI_READ_CD)
        {
            abyCdb[9] = READ_CD_ALL_FIELDS;
            nCdbLength = 12;
        }
        // The offset is widened before multiplying because a long read can pass 4 GiB; the size of
        // one batch stays small.
        if (SendCommand(abyCdb, nCdbLength, pOut + static_cast<size_t>(nDone) * nSectorBytes,
                        nCount * nSectorBytes) != 0)
            return ERROR_FUNCTION_FAILED;
        nDone += nCount;
    }
    return 0;
}

int KCDRomIO::ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    return ReadBlocks(SCSI_READ_10, u64Lba, pBuffer, nSectors, CDROM_DATA_SECTOR_BYTES, READ10_BATCH);
}

int KCDRomIO::ReadRawSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    return ReadBlocks(SCSI_READ_CD, u64Lba, pBuffer, nSectors, CDROM_RAW_SECTOR_BYTES, READ_CD_BATCH);
}

int KCDRomIO::GetGeometry(DiskGeometry* pGeometry)
{
    int nStatus = 0;
    if (m_geometry.u64Total512 == UNKNOWN_TOTAL)
        nStatus = ReadSizeAndContents();
    // Copied whatever the status: on a closed drive the caller gets an error and the unknown
    // total.
    if (pGeometry)
        *pGeometry = m_geometry;
    return nStatus;
}

int KCDRomIO::GetDescription(std::string* pstrText)
{
    if (!m_hDevice)
        return ERROR_DEVICE_NOT_AVAILABLE;
    return QueryDeviceDescription(m_hDevice, true, pstrText);
}

bool KCDRomIO::IsRemovableMedia()
{
    return false;
}

int KCDRomIO::GetTrackCount()
{
    if (!m_hDevice)
        return 0;
    return CdTocTrackCount(m_abyToc, sizeof(m_abyToc));
}

int KCDRomIO::GetTrackInfo(int nTrack, u64* pu64Start, u64* pu64Length, int* pbAudio)
{
    // A closed drive has a count of 0, so every index is refused.
    if (nTrack < 0 || nTrack >= GetTrackCount())
        return 0;
    FetchTrackSize(nTrack);
    tagCdTrack track;
    if (!CdContentsTrack(Contents(), nTrack, &track))
        return 0;
    if (pu64Start)
        *pu64Start = track.u64Start;
    if (pu64Length)
        *pu64Length = track.u64Length;
    if (pbAudio)
        *pbAudio = track.bAudio ? 1 : 0;
    // 1 is success here, unlike the status codes of Open and the reads, where it is 0.
    return 1;
}

int KCDRomIO::GetTotalTrackBytes(u64* pu64Bytes)
{
    FetchTrackSizes();
    // A closed drive has no tracks (its zeroed TOC would read as one).
    const u64 u64Sum = m_hDevice ? CdContentsBytes(Contents()) : 0;
    if (pu64Bytes)
        *pu64Bytes = u64Sum;
    return 1;
}
