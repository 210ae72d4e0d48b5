// The two long jobs a user waits for, each beside a plain tool in the same
// run:
//   - a full scan of a 1 GiB image through the scanning thread with the FAT
//     and RAW scanners (those the factory table has), beside a plain
//     sequential read of the same image in 4 MiB requests (warm cache both);
//   - saving 10,000 small files of a FAT32 image (mkfs.fat, mcopy) through
//     the saving thread and the FAT reader, beside mcopy -s extracting them.
//
//   bench_scan_and_save [image]   (default: a 1 GiB file made in $TMPDIR)
//   QDR_BENCH_SCANNERS=FAT (or RAW) scans with that scanner alone.
#include "device/Buffer.h"
#include "device/VolumeManager.h"
#include "filesystems/FileSystemFactories.h"
#include "fsframe/FileSystemMgr.h"
#include "kernel/GuiKernel.h"
#include "kernel/KSavingFileThread.h"
#include "kernel/KScanningThread.h"
#include "platform/PlatformDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr u64 DEFAULT_IMAGE_BYTES = 1ull << 30;
constexpr size_t READ_BYTES = 4 << 20;
constexpr int SAVE_FILES = 10000;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool MakeImage(const std::string& strPath, u64 u64Bytes)
{
    const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<u8> block(1 << 20);
    u64 u64State = 0x9E3779B97F4A7C15ull;
    bool bOk = true;
    for (u64 u64Done = 0; bOk && u64Done < u64Bytes; u64Done += block.size())
    {
        for (size_t i = 0; i < block.size(); i += 8)
        {
            u64State ^= u64State << 13, u64State ^= u64State >> 7, u64State ^= u64State << 17;
            memcpy(block.data() + i, &u64State, 8);
        }
        bOk = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    return close(fd) == 0 && bOk;
}

// Drops the image's pages from the page cache (only this file's), so the
// next read comes from the medium.
void DropCache(const std::string& strPath)
{
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// Seconds for reading the whole file in 4 MiB requests.
double PlainRead(const std::string& strPath, u64* pu64Bytes)
{
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    KBuffer buffer;
    buffer.Alloc(static_cast<int>(READ_BYTES));
    const auto start = std::chrono::steady_clock::now();
    u64 u64Total = 0;
    for (ssize_t n; (n = pread(fd, buffer.GetData(), READ_BYTES, static_cast<off_t>(u64Total))) > 0;)
        u64Total += static_cast<u64>(n);
    const double d = Seconds(start);
    close(fd);
    *pu64Bytes = u64Total;
    return d;
}

// The volume-list entry of the first image of QDR_DISK_IMAGES: the disk.
IVolumeIO* OpenDisk(KVolumeManager& volumes, const std::string& strImage, int nPartitionType, IVolumeIO** ppVolume)
{
    setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
    setenv("QDR_DISK_IMAGES", strImage.c_str(), 1);
    PlatRefreshDevices();
    volumes.ScanVolumes(0);
    IVolumeIO* pDisk = nullptr;
    for (int i = 0; i < volumes.GetVolumeCount(); ++i)
    {
        tagVolumeInfo* pInfo = volumes.GetVolumeInfo(i);
        if (pInfo->nVolumeType == VT_PHYSICAL_DISK && !pDisk)
            pDisk = pInfo->pVolumeIo;
        else if (ppVolume && pInfo->nPartitionType == nPartitionType && !*ppVolume)
            *ppVolume = pInfo->pVolumeIo;
    }
    return pDisk;
}

// The scan of the image through the scanning thread, from the page cache
// (bCold false) or from the medium. The machine's other work makes single
// runs of either side vary by a third, so each side runs several times, the
// two alternating, and the best runs are compared (the median too).
void BenchScan(const std::string& strImage, bool bCold)
{
    const int nRounds = bCold ? 3 : 7;
    u64 u64Bytes = 0;
    if (!bCold)
        PlainRead(strImage, &u64Bytes);
    KVolumeManager volumes;
    IVolumeIO* pDisk = OpenDisk(volumes, strImage, PT_UNKNOWN, nullptr);
    if (!pDisk)
    {
        std::printf("scan: cannot open %s\n", strImage.c_str());
        return;
    }
    KFileSystemMgr manager(GetFileSystemFactories());
    std::vector<IFileSystem*> scanners;
    std::string strNames;
    const std::pair<int, const char*> kinds[] = {{FS_FAT32, "FAT"}, {FS_RAW, "RAW"}};
    // QDR_BENCH_SCANNERS=FAT or RAW runs one of them alone.
    const char* pszOnly = std::getenv("QDR_BENCH_SCANNERS");
    for (const auto& [nType, pszName] : kinds)
        if (pszOnly && *pszOnly && std::strstr(pszOnly, pszName) == nullptr)
            continue;
        else if (IFileSystem* p = manager.Create(nType))
        {
            scanners.push_back(p);
            strNames += std::string(strNames.empty() ? "" : "+") + pszName;
        }
        else
            std::printf("scan: no %s scanner in the factory table\n", pszName);
    std::vector<double> vecScan, vecPlain;
    u64 u64Requests = 0;
    for (int i = 0; i < nRounds; ++i)
    {
        // From the medium the scan goes first, so any cache below the page
        // cache favours the plain read.
        if (bCold)
            DropCache(strImage);
        KScanningThread thread;
        thread.SetScanParams(&scanners, nullptr);
        thread.SetVolume(pDisk, RM_DAMAGED_PARTITION);
        const auto start = std::chrono::steady_clock::now();
        thread.start();
        thread.wait();
        vecScan.push_back(Seconds(start));
        u64Requests = thread.GetReadRequests();
        for (IFileSystem* p : scanners)
            p->SetProgressClient(nullptr);
        if (bCold)
            DropCache(strImage);
        vecPlain.push_back(PlainRead(strImage, &u64Bytes));
    }
    std::sort(vecScan.begin(), vecScan.end());
    std::sort(vecPlain.begin(), vecPlain.end());
    const double dMiB = static_cast<double>(u64Bytes) / (1 << 20);
    const double dPlain = vecPlain.front(), dScan = vecScan.front();
    const double dMedianRatio = vecPlain[vecPlain.size() / 2] / vecScan[vecScan.size() / 2];
    std::printf("scan (%s, best of %d): plain read %.0f MiB/s; scanning thread (%s) %.0f MiB/s, %llu requests: %.0f%% of "
                "the plain read (medians: %.0f%%)\n",
                bCold ? "from the medium" : "page cache", nRounds, dMiB / dPlain, strNames.empty() ? "no scanner" : strNames.c_str(),
                dMiB / dScan, static_cast<unsigned long long>(u64Requests), 100.0 * dPlain / dScan, 100.0 * dMedianRatio);
}

bool Run(const std::string& strCommand)
{
    return std::system(strCommand.c_str()) == 0;
}

void BenchSave(const std::string& strWork)
{
    const std::string strImage = strWork + "/save_bench_fat32_lfn.img";
    const std::string strFiles = strWork + "/save_bench_files";
    struct stat st{};
    if (stat(strImage.c_str(), &st) != 0)
    {
        // 10,000 files of 1,000 to 3,999 bytes, made by one process.
        const std::string strMake = "rm -rf '" + strFiles + "' && mkdir -p '" + strFiles + "/Files' && python3 -c \"import os\n"
                                    "for i in range(" + std::to_string(SAVE_FILES) + "):\n"
                                    "    open('" + strFiles + "/Files/File%d.bin' % i, 'wb').write(os.urandom(1000 + i % 3000))\"";
        if (!Run(strMake) || !Run("MTOOLS_SKIP_CHECK=1 mkfs.fat -F 32 -C '" + strImage + ".tmp' 262144 >/dev/null") ||
            !Run("MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + strImage + ".tmp' '" + strFiles + "/Files' ::/") ||
            !Run("mv '" + strImage + ".tmp' '" + strImage + "'"))
        {
            std::printf("save: mkfs.fat, mcopy and python3 are needed\n");
            return;
        }
    }
    const std::string strOutTool = strWork + "/save_bench_mcopy";
    const std::string strOutOurs = strWork + "/save_bench_ours";
    // The image is read once before, so both run from the page cache.
    Run("cat '" + strImage + "' > /dev/null");

    KVolumeManager volumes;
    IVolumeIO* pVolume = nullptr;
    IVolumeIO* pDisk = OpenDisk(volumes, strImage, PT_FAT32, &pVolume);
    if (!pVolume)
        pVolume = pDisk;
    KFileSystemMgr manager(GetFileSystemFactories());
    IFileSystem* pFat = pVolume ? manager.Create(FS_FAT32) : nullptr;
    if (!pFat)
    {
        std::printf("save: no FAT reader in the factory table\n");
        return;
    }
    pFat->SetVolumeIO(pVolume);
    KNodeTree tree;
    if (pFat->LoadRecords(-1) != 0 || pFat->BuildTree(&tree) != 0)
    {
        std::printf("save: the FAT reader cannot open the image\n");
        return;
    }
    tree.SetCheck(tree.GetRoot(), 1);
    // As with the scan, the two alternate into fresh folders several times.
    constexpr int ROUNDS = 3;
    std::vector<double> vecTool, vecOurs;
    KSaveCounts counts{};
    for (int i = 0; i < ROUNDS; ++i)
    {
        Run("rm -rf '" + strOutTool + "' '" + strOutOurs + "' && mkdir -p '" + strOutTool + "' '" + strOutOurs + "' && sync");
        auto start = std::chrono::steady_clock::now();
        Run("MTOOLS_SKIP_CHECK=1 mcopy -s -n -m -i '" + strImage + "' ::/Files '" + strOutTool + "/'");
        vecTool.push_back(Seconds(start));
        KSavingFileThread thread(QString::fromStdString(strOutOurs), tree.GetRoot(), &tree, pFat);
        pFat->SetProgressClient(&thread);
        start = std::chrono::steady_clock::now();
        thread.start();
        thread.wait();
        vecOurs.push_back(Seconds(start));
        pFat->SetProgressClient(nullptr);
        counts = thread.GetCounts();
    }
    std::sort(vecTool.begin(), vecTool.end());
    std::sort(vecOurs.begin(), vecOurs.end());
    std::printf("save (best of %d): %d files, %d failed: saving thread %.0f files/s; mcopy -s %.0f files/s (%.2fx; "
                "medians: %.2fx)\n",
                ROUNDS, counts.nSaved, counts.nFailed, counts.nSaved / vecOurs.front(), SAVE_FILES / vecTool.front(),
                vecTool.front() / vecOurs.front(), vecTool[ROUNDS / 2] / vecOurs[ROUNDS / 2]);
    Run("diff -r '" + strOutTool + "/Files' '" + strOutOurs + "/Files' > /dev/null && echo 'save: same bytes as mcopy' || "
        "echo 'save: the saved files differ from those of mcopy'");
}
}  // namespace

int main(int argc, char** argv)
{
    // The tools' own lines come in order with the program's.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* pszTmp = std::getenv("TMPDIR");
    const std::string strWork = pszTmp && *pszTmp ? pszTmp : "/tmp";
    std::string strImage = argc > 1 ? argv[1] : strWork + "/bench_scan_1g.img";
    struct stat st{};
    if (argc <= 1 && (stat(strImage.c_str(), &st) != 0 || static_cast<u64>(st.st_size) != DEFAULT_IMAGE_BYTES) &&
        !MakeImage(strImage, DEFAULT_IMAGE_BYTES))
    {
        std::printf("cannot make %s\n", strImage.c_str());
        return 1;
    }
    BenchScan(strImage, false);
    BenchScan(strImage, true);
    BenchSave(strWork);
    return 0;
}
