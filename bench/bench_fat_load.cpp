// Opens a FAT32 volume of 100,000 files in 1,000 folders, loads its records
// and builds the tree, as the application does, and times sleuthkit's
// "fls -r" on the same image: the load and the tree together must take at
// most half of fls's time.
//
//   bench_fat_load [image]   (default: files.img made by
//                             tests/fixtures/fat_bench.sh in $TMPDIR/fat_bench)
#include "bench/FatBenchImage.h"
#include "device/VolumeManager.h"
#include "filesystems/FileSystemFactories.h"
#include "fsframe/FileNode.h"
#include "fsframe/FileSystem.h"
#include "fsframe/FileSystemMgr.h"
#include "fsframe/NodeTree.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv)
{
    const std::string strImage = argc > 1 ? argv[1] : FatBenchImage("files.img");
    if (strImage.empty())
        return 1;
    setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
    setenv("QDR_DISK_IMAGES", strImage.c_str(), 1);

    // The image once through the page cache, so both readers start warm.
    if (system(("cat '" + strImage + "' > /dev/null").c_str()) != 0)
        return 1;
    KVolumeManager volumes;
    volumes.ScanVolumes(0);
    IVolumeIO* pVolume = nullptr;
    for (int i = 0; i < volumes.GetVolumeCount(); ++i)
        if (volumes.GetVolumeInfo(i)->nPartitionType == PT_FAT32)
            pVolume = volumes.GetVolumeIO(i);
    if (!pVolume)
    {
        fprintf(stderr, "no FAT32 volume in %s\n", strImage.c_str());
        return 1;
    }
    KFileSystemMgr manager(GetFileSystemFactories());
    double dOurs = 1e9;
    int nRecords = 0;
    u32 nNodes = 0;
    for (int nRun = 0; nRun < 3; ++nRun)
    {
        const auto start = std::chrono::steady_clock::now();
        IFileSystem* pFileSystem = manager.CreateForVolume(pVolume);
        if (!pFileSystem)
            return 1;
        pFileSystem->SetVolumeIO(pVolume);
        KNodeTree tree;
        if (pFileSystem->LoadRecords(-1) != 0 || pFileSystem->BuildTree(&tree) != 0)
        {
            fprintf(stderr, "the volume does not load\n");
            return 1;
        }
        dOurs = std::min(dOurs, Seconds(start));
        nRecords = pFileSystem->GetFileNode()->GetCount();
        nNodes = tree.GetNodeCount();
        manager.Release(pFileSystem);
    }
    double dFls = 1e9;
    for (int nRun = 0; nRun < 3; ++nRun)
    {
        const auto start = std::chrono::steady_clock::now();
        if (system(("fls -r '" + strImage + "' > /dev/null").c_str()) != 0)
        {
            fprintf(stderr, "fls failed (is sleuthkit installed?)\n");
            return 1;
        }
        dFls = std::min(dFls, Seconds(start));
    }
    printf("records: %d, tree nodes: %u\n", nRecords, nNodes);
    printf("load records and build tree: %.3f s (best of 3)\n", dOurs);
    printf("fls -r:                      %.3f s (best of 3)\n", dFls);
    printf("ratio: %.2f of fls's time (at most 0.50 wanted)\n", dOurs / dFls);
    volumes.ClearVolumes();
    return dOurs <= dFls / 2 && nRecords >= 101000 ? 0 : 1;
}
