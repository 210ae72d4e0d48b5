#include "device/PartitionQuickScanner.h"

#include "device/BootSectorTests.h"
#include "device/FatLayout.h"
#include "device/HfsPlusLayout.h"
#include "device/HfsPlusProbe.h"
#include "device/NtfsLayout.h"
#include "device/SectorReader.h"
#include "device/VolumeManager.h"
#include "fsframe/ResultStream.h"
#include "platform/ByteReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace
{
constexpr u64 ALIGNMENT_BYTES = 1 << 20;         // partition tools start partitions on 1 MiB
constexpr u64 MAX_TRACK_BUFFER_BYTES = 64 << 20; // a geometry asking more is not a disk's

// Stored entry: stripe, partition type, volume type (u32), sectors (u64),
// label length (u32); then the label and a 40-byte extent.
constexpr size_t ENTRY_HEAD_BYTES = 24;
constexpr size_t EXTENT_BYTES = 40;

struct tagProbeHit
{
    u64 u64Start;
    int nType;
    u64 u64Sectors;
};

// One run of the scan over one disk.
class KQuickScanPass
{
public:
    KQuickScanPass(IVolumeIO* pDisk, const tagVolumeExtent& diskExtent, std::vector<tagVolumeInfo>& vecFound)
        : m_pDisk(pDisk), m_reader(pDisk), m_diskExtent(diskExtent), m_vecFound(vecFound)
    {
    }

    void Run(IProgress_Server& progress, KVolumeManager& volumes)
    {
        DiskGeometry geometry{};
        if (m_pDisk->GetGeometry(&geometry) != 0)
            geometry = DiskGeometry{};
        const bool bUsable = Prepare(geometry);
        progress.SetMaxValue(static_cast<i64>(m_u64Cylinders));
        progress.Start();
        m_vecFound.clear();
        if (bUsable && CollectListedStarts(volumes))
        {
            for (u64 c = 0; c < m_u64Cylinders && !m_bStopped; ++c)
            {
                if (progress.IsCanceled())
                {
                    m_bStopped = true;
                    break;
                }
                ScanCylinder(c * m_u64CylinderSectors);
                progress.SetValue(static_cast<i64>(c));
            }
            // Boundaries behind the last whole cylinder, less than one cylinder's work.
            if (!m_bStopped)
                ScanAligned(m_u64Cylinders * m_u64CylinderSectors, m_u64Total, 0, false);
        }
        m_buffer.reset();
        progress.End();
    }

private:
    // Geometry checks and the work buffers; false when nothing can be probed.
    bool Prepare(const DiskGeometry& geometry)
    {
        m_nBytesPerSector = geometry.nBytesPerSector;
        m_nTrackSectors = geometry.nSectorsPerTrack;
        m_u64Total = geometry.u64TotalSectors;
        m_u64CylinderSectors = u64(geometry.nSectorsPerTrack) * geometry.nHeads;
        if (!IsUsableSectorSize(m_nBytesPerSector) || m_u64CylinderSectors == 0 ||
            u64(2) * m_nTrackSectors * m_nBytesPerSector > MAX_TRACK_BUFFER_BYTES)
        {
            m_u64Cylinders = 0;
            return false;
        }
        // Cylinders beyond the disk's end cannot be read.
        m_u64Cylinders = std::min<u64>(geometry.nCylinders, m_u64Total / m_u64CylinderSectors);
        m_u64Alignment = ALIGNMENT_BYTES / m_nBytesPerSector;
        m_nProbeSectors = (HFSP_HEADER_OFFSET + HFSP_HEADER_BYTES + m_nBytesPerSector - 1) / m_nBytesPerSector;
        m_nTrackBufferSectors = 2 * m_nTrackSectors;
        const size_t nTrackBytes = size_t(m_nTrackBufferSectors) * m_nBytesPerSector;
        m_buffer.reset(new (std::nothrow) u8[nTrackBytes + size_t(m_nProbeSectors) * m_nBytesPerSector]);
        if (!m_buffer)
        {
            m_u64Cylinders = 0;
            return false;
        }
        m_pProbe = m_buffer.get() + nTrackBytes;
        return true;
    }

    // Starts of the list's single-extent volumes on this disk, sorted.
    bool CollectListedStarts(KVolumeManager& volumes)
    {
        try
        {
            const int nCount = volumes.GetVolumeCount();
            for (int i = 0; i < nCount; ++i)
            {
                const tagVolumeInfo* pInfo = volumes.GetVolumeInfo(i);
                if (!pInfo || pInfo->vecExtents.size() != 1)
                    continue;
                const tagVolumeExtent& extent = pInfo->vecExtents.front();
                if (extent.nDeviceType == m_diskExtent.nDeviceType && extent.nDeviceIndex == m_diskExtent.nDeviceIndex)
                    m_vecListedStarts.push_back(extent.u64StartSector);
            }
        }
        catch (...)
        {
            return false;
        }
        std::sort(m_vecListedStarts.begin(), m_vecListedStarts.end());
        return true;
    }

    // The eight probes at L and L + S, then the 1 MiB boundaries of the cylinder.
    void ScanCylinder(u64 u64First)
    {
        const u8* pTracks = m_buffer.get();
        const bool bRead = m_pDisk->ReadSectors(u64First, m_buffer.get(), m_nTrackBufferSectors) == 0;
        if (bRead)
        {
            const u64 u64Second = u64First + m_nTrackSectors;
            const u8* pSecond = pTracks + size_t(m_nTrackSectors) * m_nBytesPerSector;
            tagProbeHit hit{};
            if (ProbeBootSector(u64First, pTracks, &hit) || ProbeBootSector(u64Second, pSecond, &hit) ||
                ProbeHfsPlus(u64First, u64First, &hit) || ProbeHfsPlus(u64First, u64Second, &hit))
                Take(hit);
        }
        ScanAligned(u64First, std::min(u64First + m_u64CylinderSectors, m_u64Total), u64First, bRead);
    }

    // Every 1 MiB boundary in [u64From, u64To), but the cylinder's own probe
    // positions; sectors inside the two tracks read at u64Tracks come from the
    // buffer, the others in one read per boundary.
    void ScanAligned(u64 u64From, u64 u64To, u64 u64Tracks, bool bTracksRead)
    {
        const u64 u64TrackEnd = u64Tracks + m_nTrackBufferSectors;
        for (u64 p = (u64From + m_u64Alignment - 1) / m_u64Alignment * m_u64Alignment; p < u64To && !m_bStopped;
             p += m_u64Alignment)
        {
            tagProbeHit hit{};
            if (bTracksRead && p < u64TrackEnd)
            {
                if (p == u64Tracks || p == u64Tracks + m_nTrackSectors)
                    continue;
                const u8* pSector = m_buffer.get() + size_t(p - u64Tracks) * m_nBytesPerSector;
                if (ProbeBootSector(p, pSector, &hit) || ProbeHfsPlus(u64Tracks, p, &hit))
                    Take(hit);
                continue;
            }
            const u32 nRead = static_cast<u32>(std::min<u64>(m_nProbeSectors, m_u64Total - p));
            if (m_pDisk->ReadSectors(p, m_pProbe, nRead) != 0)
                continue;
            const size_t nBytes = size_t(nRead) * m_nBytesPerSector;
            if (ProbeBootSector(p, m_pProbe, &hit) ||
                (nBytes >= HFSP_HEADER_OFFSET + HFSP_HEADER_BYTES &&
                 ProbeHfsHeader(p, m_pProbe + HFSP_HEADER_OFFSET, HFSP_HEADER_BYTES, &hit)))
                Take(hit);
        }
    }

    // NTFS, FAT16 and FAT32 at sector p, whose bytes are at pSector.
    bool ProbeBootSector(u64 p, const u8* pSector, tagProbeHit* pHit)
    {
        const KByteReader boot(pSector, m_nBytesPerSector);
        if (TestNtfsBootSector(m_reader, p, pSector, m_nBytesPerSector))
            return Fit(p, PT_NTFS, boot.U64Or(NTFS_BOOT_TOTAL_SECTORS), pHit);
        const u64 u64FatTotal = FatTotalSectorsLargerField(boot);
        if (TestFat16BootSector(m_reader, p, pSector, m_nBytesPerSector))
            return Fit(p, PT_FAT16, u64FatTotal, pHit);
        if (TestFat32BootSector(m_reader, p, pSector, m_nBytesPerSector))
            return Fit(p, PT_FAT32, u64FatTotal, pHit);
        return false;
    }

    // HFS+ for a volume at sector p: its header from the track buffer read at
    // u64Tracks when it lies there, else from its own read.
    bool ProbeHfsPlus(u64 u64Tracks, u64 p, tagProbeHit* pHit)
    {
        const u64 u64Byte = (p - u64Tracks) * m_nBytesPerSector + HFSP_HEADER_OFFSET;
        if (u64Byte + HFSP_HEADER_BYTES <= u64(m_nTrackBufferSectors) * m_nBytesPerSector)
            return ProbeHfsHeader(p, m_buffer.get() + u64Byte, HFSP_HEADER_BYTES, pHit);
        const u64 u64Sector = p + HFSP_HEADER_OFFSET / m_nBytesPerSector;
        if (u64Sector >= m_u64Total || m_pDisk->ReadSectors(u64Sector, m_pProbe, 1) != 0)
            return false;
        return ProbeHfsHeader(p, m_pProbe + HFSP_HEADER_OFFSET % m_nBytesPerSector, HFSP_HEADER_BYTES, pHit);
    }

    // Size: total blocks x (block size / sector size); a block size that is no
    // multiple of the sector size is refused.
    bool ProbeHfsHeader(u64 p, const u8* pHeader, size_t nBytes, tagProbeHit* pHit)
    {
        if (static_cast<i64>(p) < 0 || !IsHfsPlusHeader(pHeader, nBytes))
            return false;
        const KByteReader header(pHeader, nBytes);
        const u32 nBlockSize = header.U32BEOr(HFSP_VH_BLOCK_SIZE);
        if (nBlockSize == 0 || nBlockSize % m_nBytesPerSector != 0)
            return false;
        return Fit(p, PT_HFSPLUS, u64(header.U32BEOr(HFSP_VH_TOTAL_BLOCKS)) * (nBlockSize / m_nBytesPerSector), pHit);
    }

    // A volume of no sectors is refused; one that runs past the disk's end is
    // clipped to it, so what is on the disk can still be read.
    bool Fit(u64 p, int nType, u64 u64Sectors, tagProbeHit* pHit)
    {
        if (u64Sectors == 0 || p >= m_u64Total)
            return false;
        *pHit = tagProbeHit{p, nType, std::min(u64Sectors, m_u64Total - p)};
        return true;
    }

    void Take(const tagProbeHit& hit)
    {
        if (std::binary_search(m_vecListedStarts.begin(), m_vecListedStarts.end(), hit.u64Start))
            return;
        try
        {
            tagVolumeInfo info;
            info.nVolumeType = VT_LOST_PARTITION;
            info.nPartitionType = hit.nType;
            tagVolumeExtent extent;
            extent.nDeviceType = m_diskExtent.nDeviceType;
            extent.nDeviceIndex = m_diskExtent.nDeviceIndex;
            extent.u64StartSector = hit.u64Start;
            extent.u64Sectors = hit.u64Sectors;
            info.vecExtents.push_back(extent);
            info.u64Sectors = hit.u64Sectors;
            ReadVolumeLabel(m_pDisk, info.strLabel, hit.u64Start);
            m_vecFound.push_back(std::move(info));
        }
        catch (...)
        {
            m_bStopped = true;  // keep what was found
        }
    }

    IVolumeIO* m_pDisk;
    KVolumeSectorReader m_reader;
    tagVolumeExtent m_diskExtent;
    std::vector<tagVolumeInfo>& m_vecFound;
    std::vector<u64> m_vecListedStarts;
    std::unique_ptr<u8[]> m_buffer;   // two tracks, then one boundary probe
    u8* m_pProbe = nullptr;
    u32 m_nBytesPerSector = 0;
    u32 m_nTrackSectors = 0;
    u32 m_nTrackBufferSectors = 0;
    u32 m_nProbeSectors = 0;          // sectors that hold a boot sector and an HFS+ header
    u64 m_u64Total = 0;
    u64 m_u64CylinderSectors = 0;
    u64 m_u64Cylinders = 0;
    u64 m_u64Alignment = 0;
    bool m_bStopped = false;          // canceled, or out of memory
};

bool WriteAll(IStorageManager* pStream, const void* pData, size_t nBytes)
{
    int nDone = 0;
    return pStream->Write(pData, static_cast<int>(nBytes), &nDone) && nDone == static_cast<int>(nBytes);
}

bool ReadAll(IStorageManager* pStream, void* pBuffer, size_t nBytes)
{
    int nDone = 0;
    return pStream->Read(pBuffer, static_cast<int>(nBytes), &nDone) && nDone == static_cast<int>(nBytes);
}

// Label bytes to store, below the stored cap and cut on a UTF-8 boundary.
size_t StoredLabelLength(const std::string& strLabel)
{
    size_t n = std::min<size_t>(strLabel.size(), QUICK_SCAN_MAX_LABEL_BYTES - 1);
    while (n > 0 && n < strLabel.size() && (static_cast<u8>(strLabel[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

bool SaveEntry(IStorageManager* pStream, const tagVolumeInfo& info)
{
    const size_t nLabel = StoredLabelLength(info.strLabel);
    u8 head[ENTRY_HEAD_BYTES];
    StoreLE32(head + 0, static_cast<u32>(info.nStripeSize));
    StoreLE32(head + 4, static_cast<u32>(info.nPartitionType));
    StoreLE32(head + 8, static_cast<u32>(info.nVolumeType));
    StoreLE64(head + 12, info.u64Sectors);
    StoreLE32(head + 20, static_cast<u32>(nLabel + 1));
    const tagVolumeExtent extent = info.vecExtents.empty() ? tagVolumeExtent{} : info.vecExtents.front();
    u8 tail[EXTENT_BYTES] = {};
    StoreLE32(tail + 0, static_cast<u32>(extent.nColumn));
    StoreLE32(tail + 4, static_cast<u32>(extent.nDeviceType));
    StoreLE32(tail + 8, static_cast<u32>(extent.nDeviceIndex));
    StoreLE64(tail + 16, extent.u64StartSector);
    StoreLE64(tail + 24, extent.u64VolumeOffset);
    StoreLE64(tail + 32, extent.u64Sectors);
    const u8 zero = 0;
    return WriteAll(pStream, head, sizeof(head)) && WriteAll(pStream, info.strLabel.data(), nLabel) &&
           WriteAll(pStream, &zero, 1) && WriteAll(pStream, tail, sizeof(tail));
}

// Keeps a loaded entry inside the disk its extent names, as the volume list
// holds that disk: false when the list does not hold it or the extent starts
// at or past the disk's end; an end past the disk's end is cut there.
bool FitToListedDisk(KVolumeManager& volumes, tagVolumeInfo& info)
{
    tagVolumeExtent& extent = info.vecExtents.front();
    const int nDisk = volumes.FindVolume(VT_PHYSICAL_DISK, extent.nDeviceType, extent.nDeviceIndex, 0);
    const tagVolumeInfo* pDisk = nDisk >= 0 ? volumes.GetVolumeInfo(nDisk) : nullptr;
    if (!pDisk || extent.u64StartSector >= pDisk->u64Sectors)
        return false;
    const u64 u64Room = pDisk->u64Sectors - extent.u64StartSector;
    extent.u64Sectors = std::min(extent.u64Sectors, u64Room);
    info.u64Sectors = std::min(info.u64Sectors, u64Room);
    return true;
}
}  // namespace

KPartitionQuickScanner::KPartitionQuickScanner(KVolumeManager* pVolumeManager) : m_pVolumeManager(pVolumeManager) {}

KPartitionQuickScanner::~KPartitionQuickScanner() = default;

void KPartitionQuickScanner::SetVolumeManager(KVolumeManager* pVolumeManager)
{
    m_pVolumeManager = pVolumeManager;
}

void KPartitionQuickScanner::Clear()
{
    SetVolumeIO(nullptr);
    m_vecFound.clear();
}

void KPartitionQuickScanner::SetVolumeIO(IVolumeIO* pDisk)
{
    m_bDiskDeviceKnown = false;
    m_nDiskIndex = pDisk ? pDisk->GetIndex() : -1;
    if (m_nDiskIndex < 0)
    {
        m_nDiskIndex = -1;
        return;
    }
    if (!m_pVolumeManager || m_nDiskIndex >= m_pVolumeManager->GetVolumeCount())
        return;
    const tagVolumeInfo* pInfo = m_pVolumeManager->GetVolumeInfo(m_nDiskIndex);
    if (pInfo && pInfo->pVolumeIo == pDisk && pInfo->vecExtents.size() == 1)
    {
        m_bDiskDeviceKnown = true;
        m_nDiskVolumeType = pInfo->nVolumeType;
        m_nDiskDeviceType = pInfo->vecExtents.front().nDeviceType;
        m_nDiskDeviceIndex = pInfo->vecExtents.front().nDeviceIndex;
    }
}

int KPartitionQuickScanner::GetVolumeIndex() const
{
    return m_nDiskIndex;
}

int KPartitionQuickScanner::GetCount() const
{
    return static_cast<int>(m_vecFound.size());
}

tagVolumeInfo& KPartitionQuickScanner::GetAt(int nIndex)
{
    static tagVolumeInfo s_empty;
    if (nIndex < 0 || nIndex >= GetCount())
        return s_empty;
    return m_vecFound[static_cast<size_t>(nIndex)];
}

// The disk's current entry reader: at the noted index while that entry is
// still the disk, else wherever the rebuilt list now holds its device.
IVolumeIO* KPartitionQuickScanner::FindDisk()
{
    if (m_nDiskIndex < 0 || !m_pVolumeManager)
        return nullptr;
    const auto isDisk = [this](const tagVolumeInfo* p) {
        return p && p->nVolumeType == m_nDiskVolumeType && p->vecExtents.size() == 1 &&
               p->vecExtents.front().nDeviceType == m_nDiskDeviceType &&
               p->vecExtents.front().nDeviceIndex == m_nDiskDeviceIndex &&
               p->vecExtents.front().u64StartSector == 0;
    };
    const int nCount = m_pVolumeManager->GetVolumeCount();
    tagVolumeInfo* pInfo = m_nDiskIndex < nCount ? m_pVolumeManager->GetVolumeInfo(m_nDiskIndex) : nullptr;
    if (m_bDiskDeviceKnown && !isDisk(pInfo))
    {
        const int nFound = m_pVolumeManager->FindVolume(m_nDiskVolumeType, m_nDiskDeviceType, m_nDiskDeviceIndex, 0);
        if (nFound < 0)
            return nullptr;
        m_nDiskIndex = nFound;
        pInfo = m_pVolumeManager->GetVolumeInfo(nFound);
    }
    return pInfo ? pInfo->pVolumeIo : nullptr;
}

void KPartitionQuickScanner::Scan()
{
    IVolumeIO* pDisk = FindDisk();
    if (!pDisk)
        return;
    const tagVolumeInfo* pInfo = m_pVolumeManager->GetVolumeInfo(m_nDiskIndex);
    if (!pInfo || pInfo->vecExtents.empty())
        return;
    KQuickScanPass pass(pDisk, pInfo->vecExtents.front(), m_vecFound);
    pass.Run(*this, *m_pVolumeManager);
}

int KPartitionQuickScanner::SaveState(IStorageManager* pStream)
{
    if (!pStream)
        return 0;
    u8 count[4];
    StoreLE32(count, static_cast<u32>(m_vecFound.size()));
    if (!WriteAll(pStream, count, sizeof(count)))
        return 1;
    for (const tagVolumeInfo& info : m_vecFound)
    {
        if (!SaveEntry(pStream, info))
            break;
    }
    return 1;
}

int KPartitionQuickScanner::LoadState(IStorageManager* pStream)
{
    if (!pStream)
        return 0;
    m_vecFound.clear();
    u8 count[4];
    if (!ReadAll(pStream, count, sizeof(count)))
        return 1;
    // The count decides how many are attempted; entries are made only as
    // their bytes arrive, so a huge count allocates nothing ahead.
    const u32 nCount = LoadLE32(count);
    KVolumeManager ownManager;
    KVolumeManager& volumes = m_pVolumeManager ? *m_pVolumeManager : ownManager;
    for (u32 i = 0; i < nCount; ++i)
    {
        u8 head[ENTRY_HEAD_BYTES];
        if (!ReadAll(pStream, head, sizeof(head)))
            return 1;
        const KByteReader h(head, sizeof(head));
        const u32 nLabelBytes = h.U32Or(20);
        if (nLabelBytes == 0 || nLabelBytes > QUICK_SCAN_MAX_LABEL_BYTES)
            return 0;
        char label[QUICK_SCAN_MAX_LABEL_BYTES];
        u8 tail[EXTENT_BYTES];
        if (!ReadAll(pStream, label, nLabelBytes) || !ReadAll(pStream, tail, sizeof(tail)))
            return 1;
        const KByteReader t(tail, sizeof(tail));
        try
        {
            tagVolumeInfo info;
            info.nStripeSize = static_cast<i32>(h.U32Or(0));
            info.nPartitionType = static_cast<i32>(h.U32Or(4));
            info.nVolumeType = static_cast<i32>(h.U32Or(8));
            info.u64Sectors = h.U64Or(12);
            info.strLabel.assign(label, strnlen(label, nLabelBytes));
            tagVolumeExtent extent;
            extent.nColumn = static_cast<i32>(t.U32Or(0));
            extent.nDeviceType = static_cast<i32>(t.U32Or(4));
            extent.nDeviceIndex = static_cast<i32>(t.U32Or(8));
            extent.u64StartSector = t.U64Or(16);
            extent.u64VolumeOffset = t.U64Or(24);
            extent.u64Sectors = t.U64Or(32);
            info.vecExtents.push_back(extent);
            if (FitToListedDisk(volumes, info))
                m_vecFound.push_back(std::move(info));
        }
        catch (...)
        {
            return 0;
        }
    }
    return 1;
}
