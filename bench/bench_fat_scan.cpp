// Full-scans a 1 GiB FAT32 image with the FAT scanner alone, reading it in
// the chunks a full scan reads, and in the same run reads the same image the
// same way without scanning: the scan's throughput must be at least 70% of
// the plain read's.
//
//   bench_fat_scan [image]   (default: scan.img made by
//                             tests/fixtures/fat_bench.sh in $TMPDIR/fat_bench)
#include "bench/FatBenchImage.h"
#include "device/VolumeManager.h"
#include "filesystems/fat/FatFileSystem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr u32 CHUNK_SECTORS = 2048;  // 1 MiB reads

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the whole volume in chunks, handing each to pFat when given.
bool Pass(IVolumeIO* pDisk, u64 u64Sectors, KFatFileSystem* pFat, ScannedInfo* pInfo, u64* pu64Check)
{
    std::vector<u8> vecBuffer(CHUNK_SECTORS * 512);
    for (u64 s = 0; s < u64Sectors; s += CHUNK_SECTORS)
    {
        const u32 n = static_cast<u32>(std::min<u64>(CHUNK_SECTORS, u64Sectors - s));
        if (pDisk->ReadSectors(s, vecBuffer.data(), n) != 0)
            return false;
        if (pFat)
            pFat->ScanSectors(pInfo, s, vecBuffer.data(), static_cast<int>(n));
        *pu64Check += vecBuffer[0];
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    const std::string strImage = argc > 1 ? argv[1] : FatBenchImage("scan.img");
    if (strImage.empty())
        return 1;
    setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
    setenv("QDR_DISK_IMAGES", strImage.c_str(), 1);
    KVolumeManager volumes;
    volumes.ScanVolumes(0);
    tagVolumeInfo* pDisk = volumes.GetVolumeCount() > 0 ? volumes.GetVolumeInfo(0) : nullptr;
    if (!pDisk || pDisk->nVolumeType != VT_PHYSICAL_DISK || !pDisk->pVolumeIo)
    {
        fprintf(stderr, "no disk in %s\n", strImage.c_str());
        return 1;
    }
    IVolumeIO* pVolume = pDisk->pVolumeIo;
    DiskGeometry geometry{};
    pVolume->GetGeometry(&geometry);
    const u64 u64Sectors = geometry.u64TotalSectors;
    u64 u64Check = 0;
    Pass(pVolume, u64Sectors, nullptr, nullptr, &u64Check);  // warms the page cache

    double dRead = 1e9, dScan = 1e9;
    KFatFileSystem fat;
    ScannedInfo info{};
    for (int nRun = 0; nRun < 3; ++nRun)
    {
        auto start = std::chrono::steady_clock::now();
        if (!Pass(pVolume, u64Sectors, nullptr, nullptr, &u64Check))
            return 1;
        dRead = std::min(dRead, Seconds(start));

        fat.SetVolumeIO(pVolume);
        info = ScannedInfo{};
        start = std::chrono::steady_clock::now();
        if (fat.ResetScan() != 0 || !Pass(pVolume, u64Sectors, &fat, &info, &u64Check) || fat.FinishScan() != 0)
            return 1;
        dScan = std::min(dScan, Seconds(start));
    }
    const double dMiB = double(u64Sectors) * 512 / (1 << 20);
    int nFound = 0;
    fat.GetFoundVolumeCount(&nFound);
    printf("image: %.0f MiB; found volumes: %d; boot records %u, folders %u, folder parts %u, files %u\n", dMiB,
           nFound, info.nFatBootRecords, info.nFatFolders, info.nFatFolderParts, info.nFatFiles);
    printf("plain read: %.3f s, %.0f MiB/s (best of 3)\n", dRead, dMiB / dRead);
    printf("FAT scan:   %.3f s, %.0f MiB/s (best of 3)\n", dScan, dMiB / dScan);
    printf("scan throughput: %.0f%% of the plain read (at least 70%% wanted)\n", 100.0 * dRead / dScan);
    volumes.ClearVolumes();
    return dRead / dScan >= 0.7 && nFound >= 1 ? 0 : 1;
}
