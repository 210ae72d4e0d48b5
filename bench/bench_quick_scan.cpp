// Quick-scans a 64 GiB sparse disk image holding four lost partitions and
// counts every sector read through the disk's reader: the reads must stay
// within the probes (two tracks per cylinder, one small read per 1 MiB
// boundary) plus a few confirming reads, far from a whole-disk read.
//
//   bench_quick_scan [image]   (default: made by tests/fixtures/qscan_bench.sh
//                               in $TMPDIR/qscan_bench)
#include "device/PartitionQuickScanner.h"
#include "device/VolumeManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace
{
// Passes every call to the disk's own reader, which it owns, and counts the
// reads by kind.
class KCountingVolumeIO : public IVolumeIO
{
public:
    // The counts start at zero and are never reset, so one counter serves one measured scan.
    explicit KCountingVolumeIO(std::unique_ptr<IVolumeIO> pInner) : m_pInner(std::move(pInner)) {}

    // Sorts a request by its size and start alone, since it can't know why the scanner asked. It
    // is counted before being passed on, so a read that fails counts too.
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        // With 63 sectors per track and 255 heads, 126 sectors at LBA 16,065 count as tracks, 3
        // sectors at LBA 2,048 as a boundary, and 8 sectors at LBA 2,048 as others.
        tagCount& count = nSectors == m_nTrackPair && u64Lba % m_u64Cylinder == 0 ? tracks
                          : nSectors == 3 && u64Lba % 2048 == 0                   ? boundaries
                                                                                  : others;
        ++count.u64Reads;
        count.u64Sectors += nSectors;
        return m_pInner->ReadSectors(u64Lba, pBuffer, nSectors);
    }
    int GetDeviceType(int* pnType) override { return m_pInner->GetDeviceType(pnType); }
    int GetVolumeType(int* pnType) override { return m_pInner->GetVolumeType(pnType); }
    // Besides passing the call on, this learns the sizes by which ReadSectors recognises a
    // two-track probe. A failed call leaves the earlier sizes in place.
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        const int nStatus = m_pInner->GetGeometry(pGeometry);
        if (nStatus == 0)
        {
            m_nTrackPair = 2 * pGeometry->nSectorsPerTrack;
            // Widened before the multiplication, so the product is formed in 64 bits.
            m_u64Cylinder = u64(pGeometry->nSectorsPerTrack) * pGeometry->nHeads;
        }
        return nStatus;
    }
    int GetDescription(std::string* pstrText) override { return m_pInner->GetDescription(pstrText); }
    bool IsRemovable() override { return m_pInner->IsRemovable(); }
    int GetIndex() override { return m_pInner->GetIndex(); }
    int GetName(std::string* pstrName) override { return m_pInner->GetName(pstrName); }
    int Open(const tagVolumeInfo* pInfo, int nIndex) override { return m_pInner->Open(pInfo, nIndex); }

    struct tagCount
    {
        u64 u64Reads = 0;
        u64 u64Sectors = 0;
    };
    tagCount tracks, boundaries, others;

private:
    std::unique_ptr<IVolumeIO> m_pInner;
    u32 m_nTrackPair = 0;
    // One, not zero, because ReadSectors may take a remainder by it before any geometry is known.
    u64 m_u64Cylinder = 1;
};

// Returns an existing image as it is and runs the script only when there is none. An empty string
// means failure, which main turns into exit code 1.
std::string DefaultImage()
{
    const char* pszTmp = getenv("TMPDIR");
    const std::string strDir = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/qscan_bench";
    const std::string strImage = strDir + "/disk64.img";
    struct stat st;
    if (stat(strImage.c_str(), &st) == 0)
        return strImage;
    std::string strScript = __FILE__;
    // The script is found from the path this source was compiled under:
    // /src/bench/bench_quick_scan.cpp leads to /src/tests/fixtures/qscan_bench.sh. The source tree
    // must therefore still be in that place at run time.
    strScript = strScript.substr(0, strScript.rfind("/bench/")) + "/tests/fixtures/qscan_bench.sh";
    const std::string strCommand = "mkdir -p '" + strDir + "' && bash '" + strScript + "' '" + strDir + "'";
    if (system(strCommand.c_str()) != 0)
    {
        fprintf(stderr, "cannot make the image with %s\n", strScript.c_str());
        return "";
    }
    return strImage;
}

// An unexpected type is printed as "?" and doesn't change the exit code, which looks only at the
// number of partitions found.
const char* TypeName(int nType)
{
    switch (nType)
    {
    case PT_FAT16: return "FAT16";
    case PT_FAT32: return "FAT32";
    case PT_NTFS: return "NTFS";
    case PT_HFSPLUS: return "HFS+";
    default: return "?";
    }
}
}  // namespace

int main(int argc, char** argv)
{
    const std::string strImage = argc > 1 ? argv[1] : DefaultImage();
    if (strImage.empty())
        return 1;
    // Both are set before the volume manager exists, and the last argument replaces values
    // inherited from the shell.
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
    // The list now owns the counter, the counter the reader.
    VolumeInfoArray& list = VolumeInfoArray::Global();
    // The reader is taken out of slot 0, wrapped, and the wrapper put back in the same slot, so
    // reads made through the list are counted as well.
    auto pCounted = std::make_unique<KCountingVolumeIO>(list.TakeReader(0));
    // Fetched before the move below, which leaves pCounted empty. It is valid only while the list
    // keeps the counter.
    KCountingVolumeIO* pCounter = pCounted.get();
    if (!list.SetReader(0, std::move(pCounted)))
        return 1;

    DiskGeometry geometry{};
    // Must come before Scan: without the track and cylinder sizes the counter would file the
    // two-track probes under others, and the limit on those would fail.
    pCounter->GetGeometry(&geometry);
    KPartitionQuickScanner scanner(&volumes);
    scanner.SetVolumeIO(pCounter);
    const auto start = std::chrono::steady_clock::now();
    scanner.Scan();
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const u64 u64Cylinders = geometry.nCylinders;
    const u64 u64Boundaries = geometry.u64TotalSectors / 2048;
    // For 134,217,728 sectors with 255 heads and 63 sectors per track: 8,354 cylinders * 126 +
    // 65,536 boundaries * 3 = 1,249,212 sectors, under 1% of the disk.
    const u64 u64ProbeBudget = u64Cylinders * 2 * geometry.nSectorsPerTrack + u64Boundaries * 3;
    const u64 u64Read = pCounter->tracks.u64Sectors + pCounter->boundaries.u64Sectors + pCounter->others.u64Sectors;
    printf("disk: %llu sectors, %llu cylinders, %llu 1 MiB boundaries\n",
           static_cast<unsigned long long>(geometry.u64TotalSectors), static_cast<unsigned long long>(u64Cylinders),
           static_cast<unsigned long long>(u64Boundaries));
    for (int i = 0; i < scanner.GetCount(); ++i)
    {
        const tagVolumeInfo& info = scanner.GetAt(i);
        printf("found: %-5s at %llu, %llu sectors, label \"%s\"\n", TypeName(info.nPartitionType),
               static_cast<unsigned long long>(info.vecExtents[0].u64StartSector),
               static_cast<unsigned long long>(info.u64Sectors), info.strLabel.c_str());
    }
    const auto line = [](const char* pszWhat, const KCountingVolumeIO::tagCount& c) {
        printf("%-22s %9llu reads %10llu sectors\n", pszWhat, static_cast<unsigned long long>(c.u64Reads),
               static_cast<unsigned long long>(c.u64Sectors));
    };
    line("two-track reads:", pCounter->tracks);
    line("1 MiB boundary reads:", pCounter->boundaries);
    line("confirming reads:", pCounter->others);
    printf("sectors read: %llu of %llu (%.3f%% of the disk); probe budget %llu\n",
           static_cast<unsigned long long>(u64Read), static_cast<unsigned long long>(geometry.u64TotalSectors),
           100.0 * double(u64Read) / double(geometry.u64TotalSectors), static_cast<unsigned long long>(u64ProbeBudget));
    printf("time: %.3f s\n", dSeconds);
    // The two probe kinds share one budget, so an excess in one can hide behind a saving in the
    // other. Confirming reads have their own fixed limit of fewer than 4,096 sectors in total.
    const bool bWithinBudget = pCounter->tracks.u64Sectors + pCounter->boundaries.u64Sectors <= u64ProbeBudget &&
                               pCounter->others.u64Sectors < 4096;
    printf("%s\n", bWithinBudget ? "reads within the probes" : "READS BEYOND THE PROBES");
    // The count is checked too, so a scan that reads little because it finds nothing still fails.
    return bWithinBudget && scanner.GetCount() == 4 ? 0 : 1;
}
