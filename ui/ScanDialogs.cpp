#include "ui/ScanDialogs.h"

#include "device/Bitmap.h"
#include "device/PartitionQuickScanner.h"
#include "device/VolumeIO.h"
#include "fsframe/FileSystem.h"
#include "kernel/GuiKernel.h"

#include <QApplication>

#include <memory>
#include <new>

namespace
{
constexpr u32 SCAN_CHUNK_SECTORS = 2048;

bool ClusterInUse(const KBitmap* pMap, int nSectorsPerCluster, i64 s64Offset, u64 u64Sector)
{
    if (!pMap || nSectorsPerCluster <= 0 || static_cast<i64>(u64Sector) < s64Offset)
        return false;
    const u64 u64Bit = (u64Sector - static_cast<u64>(s64Offset)) / static_cast<u64>(nSectorsPerCluster);
    return u64Bit <= pMap->GetLastIndex() && pMap->GetBit(u64Bit);
}
}  // namespace

tagFullScanOutcome RunFullScan(std::vector<IFileSystem*>& vecScanners, const KBitmap* pMap, int nSectorsPerCluster,
                               i64 s64Offset, QWidget* pParent)
{
    (void)pParent;
    tagFullScanOutcome outcome;
    KGuiKernel* pKernel = GetGuiKernel();
    IVolumeIO* pVolume = pKernel->GetSelectedVolumeIO();
    DiskGeometry geometry{};
    if (!pVolume || pVolume->GetGeometry(&geometry) != 0 || geometry.nBytesPerSector == 0)
        return outcome;
    pKernel->StopJobs();
    const size_t nChunkBytes = static_cast<size_t>(SCAN_CHUNK_SECTORS) * geometry.nBytesPerSector;
    std::unique_ptr<u8[]> pChunk(new (std::nothrow) u8[nChunkBytes]);
    if (!pChunk)
        return outcome;
    ScannedInfo info{};
    for (IFileSystem* pScanner : vecScanners)
    {
        pScanner->SetOption(0, static_cast<int>(geometry.nBytesPerSector));
        pScanner->ResetScan();
    }
    for (u64 u64Sector = 0; u64Sector < geometry.u64TotalSectors;)
    {
        // A run of free (or unmapped) sectors of at most one chunk.
        u32 nCount = 0;
        while (u64Sector < geometry.u64TotalSectors && ClusterInUse(pMap, nSectorsPerCluster, s64Offset, u64Sector))
            ++u64Sector;
        while (nCount < SCAN_CHUNK_SECTORS && u64Sector + nCount < geometry.u64TotalSectors &&
               !ClusterInUse(pMap, nSectorsPerCluster, s64Offset, u64Sector + nCount))
            ++nCount;
        if (nCount == 0)
            break;
        if (pVolume->ReadSectors(u64Sector, pChunk.get(), nCount) != 0)
            outcome.u64Unreadable += nCount;
        else
            for (IFileSystem* pScanner : vecScanners)
                pScanner->ScanSectors(&info, u64Sector, pChunk.get(), static_cast<int>(nCount));
        u64Sector += nCount;
    }
    for (IFileSystem* pScanner : vecScanners)
        pScanner->FinishScan();
    return outcome;
}

void RunQuickScan(KPartitionQuickScanner* pScanner, QWidget* pParent)
{
    (void)pParent;
    if (pScanner)
        pScanner->Scan();
}
