// NTFS reader figures, each printed beside its reference from the same run:
//   bench_ntfs tree IMAGE   open, load and build the tree vs `fls -r IMAGE`,
//                           with the peak resident memory of this process
//   bench_ntfs scan IMAGE   full scan by the NTFS scanner alone vs a plain
//                           sequential read of the image
//   bench_ntfs save IMAGE   save every compressed file vs `ntfscat` of each
// bench/ntfs_bench.sh makes the images once in the build tree and runs all three.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "device/VolumeIO.h"
#include "fsframe/NodeTree.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Runs one of three NTFS measurements, picked by the first argument, and prints each beside its
// reference. KFileVolume presents an image file as a volume of 512-byte sectors, and Tree, Scan
// and Save hand it to a KNtfsFileSystem with SetVolumeIO before any other call. Tree and Save then
// load the records, while Scan feeds raw sectors between ResetScan and FinishScan without loading
// any. In all three the volume is declared before the file system, so it is destroyed after it.
class KFileVolume : public IVolumeIO
{
public:
    // If the file cannot be opened the sector count stays 0, so loops over Sectors() do nothing. A
    // partial sector at the end is dropped: 1,300 bytes give 2 sectors.
    explicit KFileVolume(const char* pszPath) : m_fd(open(pszPath, O_RDONLY | O_CLOEXEC))
    {
        struct stat st{};
        if (m_fd >= 0 && fstat(m_fd, &st) == 0)
            m_u64Sectors = static_cast<u64>(st.st_size) / 512;
    }
    ~KFileVolume() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        // Written as a subtraction so that a u64Lba near the top of the range cannot wrap around
        // and pass.
        if (u64Lba > m_u64Sectors || nSectors > m_u64Sectors - u64Lba)
            return ERROR_END_OF_MEDIA;
        const size_t nBytes = static_cast<size_t>(nSectors) * 512;
        return pread(m_fd, pBuffer, nBytes, static_cast<off_t>(u64Lba * 512)) == static_cast<ssize_t>(nBytes)
                   ? 0
                   : ERROR_READ_FAULT;
    }
    int GetDeviceType(int* pnType) override { *pnType = DT_HARDDISK; return 0; }
    int GetVolumeType(int* pnType) override { *pnType = VT_BASIC; return 0; }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{static_cast<u32>(m_u64Sectors / 16065), 255, 63, 512, m_u64Sectors, m_u64Sectors};
        return 0;
    }
    int GetDescription(std::string* pstrText) override { *pstrText = "image"; return 0; }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return -1; }
    int GetName(std::string* pstrName) override { pstrName->clear(); return 0; }
    int Open(const tagVolumeInfo*, int) override { return 0; }
    u64 Sectors() const { return m_u64Sectors; }

private:
    int m_fd;
    u64 m_u64Sectors = 0;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The elapsed time is returned for a failed command too, with a message on stderr, so look there
// before relying on a ratio. It includes starting the shell.
double TimeCommand(const std::string& strCommand)
{
    const auto start = std::chrono::steady_clock::now();
    if (system(strCommand.c_str()) != 0)
        fprintf(stderr, "failed: %s\n", strCommand.c_str());
    return Seconds(start);
}

// VmHWM is the highest resident size the process has reached, given by Linux in kB. std::stol
// skips the blanks before the number and stops at the unit, so "VmHWM: 204800 kB" gives 200.
// Without such a line the result is -1.
long PeakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string strLine;
    while (std::getline(status, strLine))
        if (strLine.compare(0, 6, "VmHWM:") == 0)
            return std::stol(strLine.substr(6)) / 1024;
    return -1;
}

int Tree(const char* pszImage)
{
    KFileVolume volume(pszImage);
    const auto start = std::chrono::steady_clock::now();
    KNtfsFileSystem fs;
    fs.SetVolumeIO(&volume);
    if (fs.LoadRecords(-1) != 0)
        return 1;
    KNodeTree tree;
    if (fs.BuildTree(&tree) != 0)
        return 1;
    const double dOurs = Seconds(start);
    // Taken with the records and the tree still in memory, so the peak covers both. fls runs as a
    // separate process and does not add to it.
    const long nPeak = PeakMiB();
    const double dFls = TimeCommand(std::string("fls -r '") + pszImage + "' > /dev/null");
    printf("tree: %d records, open+load+tree %.2f s, fls -r %.2f s, ratio %.2f, peak %ld MiB\n",
           fs.GetFileNode()->GetCount(), dOurs, dFls, dOurs / dFls, nPeak);
    return 0;
}

int Scan(const char* pszImage)
{
    KFileVolume volume(pszImage);
    constexpr u32 BUFFER_SECTORS = 2048;
    std::vector<u8> buffer(BUFFER_SECTORS * 512);
    // One pass to warm the page cache, then the timed plain read.
    std::chrono::steady_clock::time_point start;
    double dRead = 0;
    // The second pass overwrites the time of the first, which may have had to read from the disk.
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        start = std::chrono::steady_clock::now();
        for (u64 s = 0; s < volume.Sectors(); s += BUFFER_SECTORS)
            volume.ReadSectors(s, buffer.data(), static_cast<u32>(std::min<u64>(BUFFER_SECTORS, volume.Sectors() - s)));
        dRead = Seconds(start);
    }
    KNtfsFileSystem fs;
    fs.SetVolumeIO(&volume);
    ScannedInfo info{};
    start = std::chrono::steady_clock::now();
    fs.ResetScan();
    for (u64 s = 0; s < volume.Sectors(); s += BUFFER_SECTORS)
    {
        // The last piece is shorter: an image of 5,000 sectors is read as 2,048, 2,048 and 904.
        const u32 n = static_cast<u32>(std::min<u64>(BUFFER_SECTORS, volume.Sectors() - s));
        volume.ReadSectors(s, buffer.data(), n);
        fs.ScanSectors(&info, s, buffer.data(), static_cast<int>(n));
    }
    fs.FinishScan();
    const double dScan = Seconds(start);
    int nFound = 0;
    fs.GetFoundVolumeCount(&nFound);
    // 2,048 sectors of 512 bytes make one MiB.
    const double dMiB = volume.Sectors() / 2048.0;
    // The percentage is the scan's speed relative to the plain read: 2.0 s for the read and 2.5 s
    // for the scan give 80%. The scan time includes its own reading, so 100% would mean that
    // scanning costs nothing.
    printf("scan: %.0f MiB, read %.2f s (%.0f MiB/s), scan %.2f s (%.0f MiB/s), %.0f%% of the read, "
           "%u FILE records, %d volumes\n",
           dMiB, dRead, dMiB / dRead, dScan, dMiB / dScan, 100.0 * dRead / dScan, info.nNtfsFileRecords, nFound);
    return 0;
}

int Save(const char* pszImage)
{
    KFileVolume volume(pszImage);
    KNtfsFileSystem fs;
    fs.SetVolumeIO(&volume);
    if (fs.LoadRecords(-1) != 0)
        return 1;
    // mkdtemp() replaces the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char szDir[] = "/tmp/bench_ntfs_XXXXXX";
    if (!mkdtemp(szDir))
        return 1;
    KFileNode* pStore = fs.GetFileNode();
    std::vector<const tagNtfsFileNode*> files;
    // Starts after records 0 and 1, which in the tree that bench_build_tree.cpp fills are the root
    // and "Lost Files".
    for (int i = 2; i < pStore->GetCount(); ++i)
    {
        const auto* p = static_cast<const tagNtfsFileNode*>(pStore->GetRecord(i));
        // bySource is tested as a set of bits, so a record that carries RS_DELETED along with
        // other bits is left out too.
        if ((p->wAttributes & FA_COMPRESSED) && !(p->bySource & RS_DELETED))
            files.push_back(p);
    }
    auto start = std::chrono::steady_clock::now();
    u64 u64Bytes = 0;
    for (const tagNtfsFileNode* p : files)
    {
        // Naming the output by record number keeps files of the same name from different folders
        // from overwriting each other.
        if (fs.SaveFile(p, std::string(szDir) + "/" + std::to_string(p->nRecordNumber)) != 0)
            fprintf(stderr, "save failed: %s\n", p->pszName);
        u64Bytes += p->u64Size;
    }
    const double dOurs = Seconds(start);
    // ntfscat of each file, by record number, in one shell.
    std::string strScript = std::string(szDir) + "/cat.sh";
    {
        // The inner block closes the script, and so flushes it, before the shell reads it. Writing
        // it is not timed. ntfscat still starts once per file, which is part of its figure.
        std::ofstream script(strScript);
        for (const tagNtfsFileNode* p : files)
            script << "ntfscat -f -i " << p->nRecordNumber << " '" << pszImage << "' > /dev/null\n";
    }
    const double dCat = TimeCommand("sh '" + strScript + "'");
    printf("save: %zu compressed files, %.1f MiB, ours %.2f s, ntfscat %.2f s, ratio %.2f\n", files.size(),
           u64Bytes / 1048576.0, dOurs, dCat, dOurs / dCat);
    // Used here to run the command and report a failure; the time is ignored.
    TimeCommand(std::string("rm -rf '") + szDir + "'");
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: %s tree|scan|save IMAGE\n", argv[0]);
        return 2;
    }
    if (!strcmp(argv[1], "tree"))
        return Tree(argv[2]);
    if (!strcmp(argv[1], "scan"))
        return Scan(argv[2]);
    if (!strcmp(argv[1], "save"))
        return Save(argv[2]);
    // An unknown mode ends with the same code as a wrong number of arguments, while 1 stands for a
    // measurement that could not be made.
    return 2;
}
