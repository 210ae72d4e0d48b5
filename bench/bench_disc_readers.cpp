// Disc readers against their yardsticks, each run twice and the warm runs
// compared:
//  - listing a 4 GiB (sparse) ISO of 100,000 files with the Joliet reader
//    (open and tree) against `isoinfo -l -J` on the same image;
//  - the UDF full scan of a 1 GiB image (reads plus ScanSectors) against a
//    plain sequential read of the same volume in the same 1 MiB pieces.
//
//   bench_disc_readers [work directory]   (default: $TMPDIR or /tmp)
#include "device/BasicVolumeIO.h"
#include "filesystems/iso9660/IsoJolietFileSystem.h"
#include "filesystems/udf/UdfFileSystem.h"
#include "fsframe/NodeTree.h"
#include "platform/PlatformDevice.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// Measures two disc readers against reference figures and turns the outcome into the exit code.
// BenchIso times loading and tree building against isoinfo, and BenchUdfScan times a scan against
// reading the same sectors without one. Both create their image on first use, open it through
// OpenDisc and overwrite their times in the second pass, so the warm pass is the one judged. They
// return 0 when fast enough, 1 when the run could not be done and 2 when too slow; main runs both
// and lets the ISO result take precedence.
constexpr u32 CHUNK_SECTORS = 512;  // 1 MiB of 2,048-byte sectors

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Run(const std::string& strCommand)
{
    return std::system(strCommand.c_str()) == 0;
}

bool Exists(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0;
}

// The environment is set before PlatRefreshDevices() so that the refresh can see the new image,
// and the overwrite flag lets the second benchmark replace the path left by the first. The volume
// is described by hand as one extent covering the whole disc. Returns null when the open fails.
std::unique_ptr<KBasicVolumeIO> OpenDisc(const std::string& strPath, u64 u64Sectors)
{
    setenv("QDR_CD_IMAGES", strPath.c_str(), 1);
    setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
    PlatRefreshDevices();
    tagVolumeInfo info;
    info.nVolumeType = VT_CDROM_DRIVE;
    tagVolumeExtent extent;
    extent.nDeviceType = DT_CDROM;
    extent.u64Sectors = u64Sectors;
    info.vecExtents.push_back(extent);
    info.u64Sectors = u64Sectors;
    auto pVolume = std::make_unique<KBasicVolumeIO>();
    // Open() reports success as 1, unlike ReadSectors(), where 0 is success.
    if (pVolume->Open(&info, 0) != 1)
        return nullptr;
    return pVolume;
}

// Counts whole 2,048-byte sectors and drops a partial one at the end; 4 GiB gives 2,097,152. A
// file that cannot be examined gives 0.
u64 SectorsOf(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 ? static_cast<u64>(st.st_size) / 2048 : 0;
}

int BenchIso(const std::string& strDir)
{
    const std::string strImage = strDir + "/bench_100k.iso";
    // An existing image is taken as it is; delete it to have it made again after changing the
    // recipe.
    if (!Exists(strImage))
    {
        std::printf("making %s (100,000 files)...\n", strImage.c_str());
        const std::string strTree = strDir + "/bench_100k_tree";
        // Python writes 100 folders of 1,000 one-byte files, xorriso packs them with Joliet names,
        // and truncate extends the image to 4 GiB with a hole that takes no disk space. The first
        // step that fails skips the others.
        if (!Run("rm -rf '" + strTree + "' && python3 -c \"import os,sys\nfor d in range(100):\n p=os.path.join(sys.argv[1],'folder%03d'%d); os.makedirs(p)\n"
                 " for f in range(1000): open(os.path.join(p,'file_%04d.txt'%f),'w').write('x')\" '" + strTree + "'") ||
            !Run("xorriso -as mkisofs -quiet -J -r -V BENCH100K -o '" + strImage + "' '" + strTree + "' 2>/dev/null") ||
            !Run("truncate -s 4G '" + strImage + "' && rm -rf '" + strTree + "'"))
        {
            std::fprintf(stderr, "cannot make the image (needs python3 and xorriso)\n");
            return 1;
        }
    }
    double dOurs = 0, dIsoinfo = 0;
    int nFiles = 0;
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        auto pVolume = OpenDisc(strImage, SectorsOf(strImage));
        if (!pVolume)
            return 1;
        // Started after OpenDisc(), so the device refresh is not counted, while loading the
        // records and building the tree are.
        auto start = std::chrono::steady_clock::now();
        KIsoJolietFileSystem fs(1);
        fs.SetVolumeIO(pVolume.get());
        KNodeTree tree;
        if (fs.LoadRecords(1) != 0 || fs.BuildTree(&tree) != 0)
            return 1;
        dOurs = Seconds(start);
        u64 u64Bytes = 0;
        tree.CountFiles(&u64Bytes, &nFiles);
        start = std::chrono::steady_clock::now();
        if (!Run("isoinfo -l -J -i '" + strImage + "' > /dev/null"))
            return 1;
        dIsoinfo = Seconds(start);
    }
    std::printf("ISO listing of %d files: reader %.3f s, isoinfo -l -J %.3f s (%s)\n", nFiles, dOurs, dIsoinfo,
                dOurs <= dIsoinfo ? "within" : "SLOWER");
    return dOurs <= dIsoinfo ? 0 : 2;
}

int BenchUdfScan(const std::string& strDir)
{
    const std::string strImage = strDir + "/bench_udf_1g.img";
    if (!Exists(strImage))
    {
        std::printf("making %s (1 GiB)...\n", strImage.c_str());
        // Random data is written before formatting, so the blocks are really allocated and the
        // plain read does not run over holes. The block size given to mkudffs matches the
        // 2,048-byte sectors used here.
        if (!Run("head -c 1G /dev/urandom > '" + strImage + "' && mkudffs -m hd -b 2048 '" + strImage + "' > /dev/null"))
        {
            std::fprintf(stderr, "cannot make the image (needs mkudffs)\n");
            return 1;
        }
    }
    const u64 u64Sectors = SectorsOf(strImage);
    auto pVolume = OpenDisc(strImage, u64Sectors);
    if (!pVolume)
        return 1;
    std::vector<u8> buffer(static_cast<size_t>(CHUNK_SECTORS) * 2048);
    // UDF keeps an anchor descriptor at sector 256, whose tag identifier 2 is stored low byte
    // first. Checking that byte stops the benchmark from timing a volume without UDF.
    if (pVolume->ReadSectors(256, buffer.data(), 1) != 0 || buffer[0] != 2)
    {
        std::fprintf(stderr, "%s has no UDF anchor\n", strImage.c_str());
        return 1;
    }
    double dRead = 0, dScan = 0;
    ScannedInfo info{};
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        auto start = std::chrono::steady_clock::now();
        // The last piece is cut to what is left. A 1 GiB image has 524,288 sectors and so divides
        // into exactly 1,024 pieces.
        for (u64 s = 0; s < u64Sectors; s += CHUNK_SECTORS)
            if (pVolume->ReadSectors(s, buffer.data(), static_cast<u32>(std::min<u64>(CHUNK_SECTORS, u64Sectors - s))) != 0)
            {
                std::fprintf(stderr, "read of sector %llu failed\n", static_cast<unsigned long long>(s));
                return 1;
            }
        dRead = Seconds(start);
        start = std::chrono::steady_clock::now();
        KUdfFileSystem fs;
        fs.SetVolumeIO(pVolume.get());
        // ResetScan() comes before the first sectors and FinishScan() after the last; both are
        // inside the timed part, as is the reading.
        fs.ResetScan();
        // Cleared per pass, or the entry count printed below would add up both passes.
        info = ScannedInfo{};
        for (u64 s = 0; s < u64Sectors; s += CHUNK_SECTORS)
        {
            const u32 n = static_cast<u32>(std::min<u64>(CHUNK_SECTORS, u64Sectors - s));
            pVolume->ReadSectors(s, buffer.data(), n);
            fs.ScanSectors(&info, s, buffer.data(), static_cast<int>(n));
        }
        fs.FinishScan();
        dScan = Seconds(start);
    }
    const double dMiB = static_cast<double>(u64Sectors) * 2048 / (1 << 20);
    // Both passes cover the same bytes, so the inverse ratio of the times is the ratio of the
    // speeds: a read of 0.7 s against a scan of 1.0 s gives 70%, the lowest that passes.
    const double dRatio = dRead / dScan;
    std::printf("UDF full scan: %.0f MiB/s, plain read %.0f MiB/s: %.0f%% (%u entries)\n", dMiB / dScan,
                dMiB / dRead, dRatio * 100, info.nUdfFiles);
    return dRatio >= 0.7 ? 0 : 2;
}
}  // namespace

int main(int argc, char** argv)
{
    const char* pszTmp = std::getenv("TMPDIR");
    const std::string strDir = argc > 1 ? argv[1] : (pszTmp ? pszTmp : "/tmp");
    const int nIso = BenchIso(strDir);
    const int nUdf = BenchUdfScan(strDir);
    return nIso != 0 ? nIso : nUdf;
}
