// Opens an HFS+ volume of 100,000 files made by xorriso, loads its records
// and builds the tree, against sleuthkit's fls -r on the same volume; the
// best of five runs each.
//
//   bench_hfsplus_open [image start]   (default: made by
//                      tests/fixtures/hfs_bench.sh in $TMPDIR/hfs_bench)
#include "device/VolumeIO.h"
#include "filesystems/hfsplus/HfsPlusFileSystem.h"
#include "fsframe/NodeTree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The sectors of an image file from a start sector on, read with pread.
class KFileVolume : public IVolumeIO
{
public:
    // A file that cannot be opened, or that ends at or before the start sector, leaves
    // m_u64Sectors at 0. The comparison comes before the subtraction because the values are
    // unsigned and would wrap. An image of 1,000 sectors with start 64 gives a volume of 936.
    KFileVolume(const std::string& strPath, u64 u64Start)
        : m_fd(open(strPath.c_str(), O_RDONLY | O_CLOEXEC)), m_u64Start(u64Start)
    {
        struct stat st;
        if (m_fd >= 0 && fstat(m_fd, &st) == 0 && static_cast<u64>(st.st_size) / 512 > u64Start)
            m_u64Sectors = static_cast<u64>(st.st_size) / 512 - u64Start;
    }
    ~KFileVolume() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        // Subtracting instead of adding keeps a huge u64Lba from overflowing past the test. In a
        // volume of 936 sectors, 6 sectors from 930 pass and 7 are refused.
        if (u64Lba > m_u64Sectors || nSectors > m_u64Sectors - u64Lba)
            return ERROR_END_OF_MEDIA;
        const size_t nBytes = static_cast<size_t>(nSectors) * 512;
        // u64Lba counts from the start of the volume, so the start sector is added here. A short
        // read counts as a failure, since the caller expects the whole buffer to be filled.
        return pread(m_fd, pBuffer, nBytes, static_cast<off_t>((m_u64Start + u64Lba) * 512)) ==
                       static_cast<ssize_t>(nBytes)
                   ? 0
                   : ERROR_READ_FAULT;
    }
    int GetDeviceType(int* pnType) override { *pnType = DT_HARDDISK; return 0; }
    int GetVolumeType(int* pnType) override { *pnType = VT_BASIC; return 0; }
    // The first value is the number of whole cylinders, 16,065 being 255 x 63 sectors. An empty
    // volume, which is also what a failed open leaves, is reported as an error here.
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{static_cast<u32>(m_u64Sectors / 16065), 255, 63, 512, m_u64Sectors, m_u64Sectors};
        return m_u64Sectors ? 0 : ERROR_DEVICE_NOT_AVAILABLE;
    }
    int GetDescription(std::string* pstrText) override { *pstrText = "image"; return 0; }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override { pstrName->clear(); return 0; }
    int Open(const tagVolumeInfo*, int) override { return 0; }

private:
    int m_fd;
    u64 m_u64Start;
    u64 m_u64Sectors = 0;
};

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main(int argc, char** argv)
{
    std::string strImage, strStart;
    // Image and start sector are taken together; with fewer arguments the default image is used.
    if (argc >= 3)
    {
        strImage = argv[1];
        strStart = argv[2];
    }
    else
    {
        const char* pszTmp = getenv("TMPDIR");
        const std::string strDir = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/hfs_bench";
        strImage = strDir + "/bench.iso";
        struct stat st;
        if (stat(strImage.c_str(), &st) != 0)
        {
            std::string strScript = __FILE__;
            strScript = strScript.substr(0, strScript.rfind("/bench/")) + "/tests/fixtures/hfs_bench.sh";
            const std::string strCommand = "mkdir -p '" + strDir + "' && bash '" + strScript + "' '" + strDir + "'";
            if (system(strCommand.c_str()) != 0)
            {
                fprintf(stderr, "cannot make the image with %s\n", strScript.c_str());
                return 1;
            }
        }
        // The script leaves the start sector as text beside the image. It is kept as a string
        // because fls takes it in that form, and converted once for KFileVolume.
        std::ifstream in(strDir + "/bench.start");
        in >> strStart;
    }
    const u64 u64Start = std::stoull(strStart);

    double dBest = 1e9;
    int nRecords = 0;
    u32 nNodes = 0;
    // The volume, the file system and the tree are new in each run, so opening the image is part
    // of the time and no run profits from an earlier one's records. The volume is declared first
    // and so outlives the file system that points to it. The time is taken before any of them is
    // destroyed.
    for (int nRun = 0; nRun < 5; ++nRun)
    {
        const auto t0 = std::chrono::steady_clock::now();
        KFileVolume volume(strImage, u64Start);
        KHFSPlusFileSystem fs;
        fs.SetVolumeIO(&volume);
        if (fs.LoadRecords(-1) != 0)
        {
            fprintf(stderr, "cannot open the HFS+ volume at sector %s of %s\n", strStart.c_str(), strImage.c_str());
            return 1;
        }
        KNodeTree tree;
        fs.BuildTree(&tree);
        dBest = std::min(dBest, Seconds(t0));
        nRecords = fs.GetFileNode()->GetCount();
        nNodes = tree.GetNodeCount();
    }
    double dFls = 1e9;
    const std::string strFls = "fls -r -o " + strStart + " '" + strImage + "' > /dev/null";
    for (int nRun = 0; nRun < 5; ++nRun)
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (system(strFls.c_str()) != 0)
        {
            // Zero marks fls as not run: it drops the times of earlier runs and keeps the ratio
            // below from being computed.
            dFls = 0;
            break;
        }
        dFls = std::min(dFls, Seconds(t0));
    }
    printf("open, load and tree: %.3f s (%d records, %u tree nodes)\n", dBest, nRecords, nNodes);
    if (dFls > 0)
        printf("fls -r:              %.3f s; ratio %.2f (at most 0.50 wanted)\n", dFls, dBest / dFls);
    else
        printf("fls -r: not run (sleuthkit missing)\n");
    // The ratio is for the reader of the output; it does not change the exit code.
    return 0;
}
