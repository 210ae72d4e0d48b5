// Partition discovery when memory runs out, at every allocation in turn: the
// walks answer 8 (ERROR_NOT_ENOUGH_MEMORY), or, when no allocation failed, 0
// with every partition; never 0 with partitions missing. This program
// replaces the global allocation functions, so it is a program of its own.
#include "device/PartitionTable.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Allocations still granted; -1 grants all. Once 0, every later one fails.
long s_nAllocationsLeft = -1;
// Set when Allocate refuses a request and cleared before each limited walk, so it tells whether
// the budget ran out even if the walk swallowed the failure.
bool s_bAllocationFailed = false;

// Every replaced operator new ends up here. With a budget of 2, two requests are granted, the
// third finds 0 and is refused, and so is each later one, because 0 is not counted down further.
void* Allocate(std::size_t nBytes) noexcept
{
    if (s_nAllocationsLeft == 0)
    {
        s_bAllocationFailed = true;
        return nullptr;
    }
    // A budget of -1 must not be counted down; it stays unlimited.
    if (s_nAllocationsLeft > 0)
        --s_nAllocationsLeft;
    // malloc(0) may return null, which operator new would take for exhausted memory.
    return std::malloc(nBytes ? nBytes : 1);
}
}  // namespace

void* operator new(std::size_t nBytes)
{
    void* p = Allocate(nBytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t nBytes)
{
    return operator new(nBytes);
}
// The nothrow forms draw on the same budget but report a refusal as null instead of throwing.
void* operator new(std::size_t nBytes, const std::nothrow_t&) noexcept
{
    return Allocate(nBytes);
}
void* operator new[](std::size_t nBytes, const std::nothrow_t&) noexcept
{
    return Allocate(nBytes);
}
// Memory comes from malloc, so each replaced form of delete has to hand it to free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace
{
// A disk image read with pread, which allocates nothing.
class KImageReader : public ISectorReader
{
public:
    explicit KImageReader(const std::string& strPath) : m_fd(open(strPath.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st{};
        if (m_fd >= 0 && fstat(m_fd, &st) == 0)
            m_u64Total = static_cast<u64>(st.st_size) / 512;
    }
    ~KImageReader() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    u64 TotalSectors() const { return m_u64Total; }
    u32 GetBytesPerSector() override { return 512; }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        // Comparing with the remainder avoids the overflow that u64Lba + nSectors could have; the
        // first test keeps the subtraction from wrapping. With 1000 sectors in total, a read of 11
        // at 990 is refused and one of 10 passes.
        if (u64Lba > m_u64Total || nSectors > m_u64Total - u64Lba)
            return ERROR_END_OF_MEDIA;
        // Widened before multiplying, since 8388608 sectors of 512 bytes already exceed 32 bits.
        const size_t nBytes = size_t(nSectors) * 512;
        return pread(m_fd, pBuffer, nBytes, off_t(u64Lba * 512)) == ssize_t(nBytes) ? 0 : ERROR_READ_FAULT;
    }

private:
    int m_fd;
    u64 m_u64Total = 0;
};

// The text form lets two walks be compared in one step, order included. It allocates, so it must
// run with the budget lifted.
std::string Describe(const std::vector<tagVolumeInfo>& vecParts)
{
    std::string s;
    for (const tagVolumeInfo& info : vecParts)
        s += std::to_string(info.nVolumeType) + "/" + std::to_string(info.nPartitionType) + " at " +
             std::to_string(info.vecExtents.at(0).u64StartSector) + " of " + std::to_string(info.u64Sectors) + "\n";
    return s;
}

// The walks with only the first nGranted allocations granted.
int ReadWithAllocations(long nGranted, KImageReader& reader, const tagDiskLayout& disk,
                        std::vector<tagVolumeInfo>& vecOut, bool* pbFailed)
{
    s_bAllocationFailed = false;
    s_nAllocationsLeft = nGranted;
    const int nStatus = ReadDiskPartitions(reader, disk, vecOut);
    // Lifted right after the walk, because the caller's checks and messages allocate too.
    s_nAllocationsLeft = -1;
    *pbFailed = s_bAllocationFailed;
    return nStatus;
}
}  // namespace

TEST(PartitionTableMemory, RunningOutIsReportedNeverHidden)
{
    // MBR with logical partitions; GPT; GPT read from its backup table;
    // deleted NTFS and FAT32 in a gap.
    const std::string images[] = {FixtureFile("vol_mbr", "mbr.img"), FixtureFile("vol_gpt", "gpt.img"),
                                  FixtureFile("vol_gptcrc", "array.img"), FixtureFile("vol_deleted", "deleted.img")};
    for (const std::string& strImage : images)
    {
        SCOPED_TRACE(strImage);
        KImageReader reader(strImage);
        tagDiskLayout disk;
        disk.nDeviceType = DT_HARDDISK;
        disk.u64TotalSectors = reader.TotalSectors();
        std::vector<tagVolumeInfo> vecAll;
        // The reference run, with unlimited allocations.
        ASSERT_EQ(0, ReadDiskPartitions(reader, disk, vecAll));
        ASSERT_FALSE(vecAll.empty());
        const std::string strAll = Describe(vecAll);
        bool bFailed = true;
        // Each round moves the first refusal one allocation later. If a walk makes 3 allocations,
        // budgets 0, 1 and 2 fail and 3 completes, which ends the loop.
        for (long nGranted = 0; bFailed && nGranted < 100000; ++nGranted)
        {
            std::vector<tagVolumeInfo> vecParts;
            const int nStatus = ReadWithAllocations(nGranted, reader, disk, vecParts, &bFailed);
            if (bFailed)
            {
                EXPECT_EQ(ERROR_NOT_ENOUGH_MEMORY, nStatus) << nGranted << " allocations granted, found:\n"
                                                            << Describe(vecParts);
            }
            else
            {
                EXPECT_EQ(0, nStatus);
                EXPECT_EQ(strAll, Describe(vecParts));
            }
        }
        // Fails if the loop stopped at its cap without a run free of refusals.
        EXPECT_FALSE(bFailed);
    }
}
