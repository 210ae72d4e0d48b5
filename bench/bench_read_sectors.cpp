// Sequential throughput of KDeviceIONT::ReadSectors against a plain read() of
// the same image file, both in 1 MiB requests into a KBuffer. Each is run
// twice; the warm (second) runs are compared, so the page cache favours neither.
// Then ReadSectors in 4 MiB requests, as a full scan reads, into a page-aligned
// KBuffer and into a buffer that starts 16 bytes past a page boundary (where
// plain new puts a large allocation): the kernel's copy out of the page cache
// is about twice as fast into the aligned one.
//
//   bench_read_sectors [image]   (default: a 1 GiB file made in $TMPDIR)
#include "device/Buffer.h"
#include "device/DeviceIONT.h"
#include "device/DeviceManager.h"
#include "platform/PlatformDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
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
constexpr size_t REQUEST_BYTES = 1 << 20;
constexpr size_t SCAN_REQUEST_BYTES = 4 << 20;
// Where a large plain-new allocation starts past its page boundary.
constexpr size_t UNALIGNED_OFFSET = 16;
constexpr u64 DEFAULT_IMAGE_BYTES = 1ull << 30;

bool MakeImage(const std::string& strPath, u64 u64Bytes)
{
    const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<u8> block(REQUEST_BYTES);
    u64 u64State = 0x9E3779B97F4A7C15ull;
    bool bOk = true;
    for (u64 u64Done = 0; bOk && u64Done < u64Bytes; u64Done += block.size())
    {
        // Non-zero data, so no file system can serve the reads from holes.
        for (size_t i = 0; i < block.size(); i += 8)
        {
            u64State ^= u64State << 13, u64State ^= u64State >> 7, u64State ^= u64State << 17;
            memcpy(block.data() + i, &u64State, 8);
        }
        bOk = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    return close(fd) == 0 && bOk;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes per second of a plain read() pass; 0 on failure.
double PlainPass(const std::string& strPath, u8* pBuffer, size_t nBytes, u64* pu64Bytes)
{
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const auto start = std::chrono::steady_clock::now();
    u64 u64Total = 0;
    ssize_t n;
    while ((n = read(fd, pBuffer, nBytes)) > 0)
        u64Total += static_cast<u64>(n);
    const double dSeconds = Seconds(start);
    close(fd);
    *pu64Bytes = u64Total;
    return n < 0 ? 0 : u64Total / dSeconds;
}

// Bytes per second of a ReadSectors pass over PHYSICALDRIVE0 in nBytes
// requests; 0 on failure.
double DevicePass(u8* pBuffer, size_t nBytes, u64* pu64Bytes)
{
    KDeviceManager manager;
    IDeviceIO* pDevice = manager.CreateDeviceIO(DT_HARDDISK);
    if (!pDevice || pDevice->Open(DT_HARDDISK, 0) != 0)
    {
        manager.ReleaseDeviceIO(pDevice);
        return 0;
    }
    DiskGeometry geometry{};
    pDevice->GetGeometry(&geometry);
    const u32 nPerRequest = static_cast<u32>(nBytes / geometry.nBytesPerSector);
    const auto start = std::chrono::steady_clock::now();
    u64 u64Lba = 0;
    int nStatus = 0;
    while (nStatus == 0 && u64Lba < geometry.u64TotalSectors)
    {
        const u64 u64Left = geometry.u64TotalSectors - u64Lba;
        const u32 nCount = u64Left < nPerRequest ? static_cast<u32>(u64Left) : nPerRequest;
        nStatus = pDevice->ReadSectors(u64Lba, pBuffer, nCount);
        u64Lba += nCount;
    }
    const double dSeconds = Seconds(start);
    manager.ReleaseDeviceIO(pDevice);
    *pu64Bytes = u64Lba * geometry.nBytesPerSector;
    return nStatus == 0 ? *pu64Bytes / dSeconds : 0;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string strPath;
    bool bMade = false;
    if (argc > 1)
        strPath = argv[1];
    else
    {
        const char* pszTmp = getenv("TMPDIR");
        strPath = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/qdr_bench_" + std::to_string(getpid()) +
                  ".img";
        printf("making %s (1 GiB)...\n", strPath.c_str());
        if (!MakeImage(strPath, DEFAULT_IMAGE_BYTES))
        {
            fprintf(stderr, "cannot write %s\n", strPath.c_str());
            unlink(strPath.c_str());
            return 1;
        }
        bMade = true;
    }
    setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
    setenv("QDR_DISK_IMAGES", strPath.c_str(), 1);
    PlatRefreshDevices();

    KBuffer buffer;
    // A KBuffer of the scan's request size, and room for the same request 16
    // bytes past a page boundary.
    KBuffer aligned, unaligned;
    if (!buffer.Alloc(static_cast<int>(REQUEST_BYTES)) || !aligned.Alloc(static_cast<int>(SCAN_REQUEST_BYTES)) ||
        !unaligned.Alloc(static_cast<int>(SCAN_REQUEST_BYTES + KBUFFER_PAGE_BYTES)))
    {
        fprintf(stderr, "no memory for the buffers\n");
        if (bMade)
            unlink(strPath.c_str());
        return 1;
    }
    u8* pUnaligned = unaligned.GetData() + UNALIGNED_OFFSET;
    printf("buffers: KBuffer at page offset %zu, unaligned at page offset %zu\n",
           static_cast<size_t>(reinterpret_cast<uintptr_t>(aligned.GetData()) % KBUFFER_PAGE_BYTES),
           static_cast<size_t>(reinterpret_cast<uintptr_t>(pUnaligned) % KBUFFER_PAGE_BYTES));

    u64 u64Plain = 0, u64Device = 0;
    double dPlain = 0, dDevice = 0;
    for (int nRun = 1; nRun <= 2; ++nRun)
    {
        dPlain = PlainPass(strPath, buffer.GetData(), REQUEST_BYTES, &u64Plain);
        dDevice = DevicePass(buffer.GetData(), REQUEST_BYTES, &u64Device);
        printf("run %d: read() %.1f MiB/s over %llu bytes, ReadSectors %.1f MiB/s over %llu bytes\n", nRun,
               dPlain / (1 << 20), static_cast<unsigned long long>(u64Plain), dDevice / (1 << 20),
               static_cast<unsigned long long>(u64Device));
    }
    // Interleaved, so a change in the machine's load hits both alike.
    u64 u64Aligned = 0, u64Unaligned = 0;
    double dAligned = 0, dUnaligned = 0;
    for (int nRun = 1; nRun <= 6; ++nRun)
    {
        const double dA = DevicePass(aligned.GetData(), SCAN_REQUEST_BYTES, &u64Aligned);
        const double dU = DevicePass(pUnaligned, SCAN_REQUEST_BYTES, &u64Unaligned);
        if (nRun > 1)
        {
            dAligned = std::max(dAligned, dA);
            dUnaligned = std::max(dUnaligned, dU);
        }
        printf("run %d, 4 MiB requests: aligned KBuffer %.1f MiB/s (%.3f s/GiB), unaligned buffer %.1f MiB/s "
               "(%.3f s/GiB)\n",
               nRun, dA / (1 << 20), dA > 0 ? (1 << 30) / dA : 0.0, dU / (1 << 20), dU > 0 ? (1 << 30) / dU : 0.0);
    }
    if (bMade)
        unlink(strPath.c_str());
    if (dPlain <= 0 || dDevice <= 0 || dAligned <= 0 || dUnaligned <= 0)
    {
        fprintf(stderr, "a pass failed\n");
        return 1;
    }
    const double dRatio = dDevice / dPlain;
    printf("warm runs: ReadSectors reaches %.1f%% of read(): %s\n", dRatio * 100,
           dRatio >= 0.9 ? "at least 90%, yes" : "below 90%, no");
    printf("warm runs, 4 MiB requests: aligned KBuffer %.3f s/GiB, unaligned buffer %.3f s/GiB: aligned is %.2fx as "
           "fast\n",
           (1 << 30) / dAligned, (1 << 30) / dUnaligned, dAligned / dUnaligned);
    return 0;
}
