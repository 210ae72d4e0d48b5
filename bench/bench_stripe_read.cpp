// Sequential reading of a striped dynamic volume of three members against
// reading the three member images one after the other, both through the
// device layer in 1 MiB requests into a page-aligned buffer. Each is run
// twice; the warm (second) runs are compared.
//
//   bench_stripe_read [MiB per member]   (default 256; images made in $TMPDIR)
#include "device/Buffer.h"
#include "device/DeviceManager.h"
#include "device/VolumeManager.h"
#include "platform/PlatformDevice.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// At 512 bytes a sector this is 1,048,576 bytes. Member sizes are whole MiB, so both passes end
// exactly on a request border and need no shorter last read.
constexpr u32 REQUEST_SECTORS = 2048;      // 1 MiB
constexpr int MEMBERS = 3;
// 64 KiB a stripe, so one request covers 16 stripes and involves all three members.
constexpr int STRIPE_SECTORS = 128;

// Fills the file with pseudo-random bytes in whole 1 MiB writes, so a size between two multiples
// would be rounded up. A failed open, a short write or a failed close gives false.
bool MakeImage(const std::string& strPath, u64 u64Bytes, u64 u64Seed)
{
    const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<u8> block(1 << 20);
    // The xorshift steps below can never leave zero, so the state must not start there. Seeds 1 to
    // 3 give nonzero states and different contents for each member.
    u64 x = u64Seed * 0x9E3779B97F4A7C15ull + 1;
    bool bOk = true;
    for (u64 u64Done = 0; bOk && u64Done < u64Bytes; u64Done += block.size())
    {
        for (size_t i = 0; i < block.size(); i += 8)
        {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            memcpy(block.data() + i, &x, 8);
        }
        bOk = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    // close stands first so that the descriptor is released after a failed write too. Its result
    // counts because some write errors are reported only then.
    return close(fd) == 0 && bOk;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes per second of reading every member disk in turn; 0 on failure.
double MembersPass(u8* pBuffer, u64 u64MemberSectors)
{
    KDeviceManager manager;
    const auto start = std::chrono::steady_clock::now();
    // Index d is taken to be the d-th image, so main has to set the environment and refresh the
    // device list before this runs.
    for (int d = 0; d < MEMBERS; ++d)
    {
        IDeviceIO* pDevice = manager.CreateDeviceIO(DT_HARDDISK);
        if (!pDevice || pDevice->Open(DT_HARDDISK, d) != 0)
            return 0;
        for (u64 u64Lba = 0; u64Lba < u64MemberSectors; u64Lba += REQUEST_SECTORS)
            if (pDevice->ReadSectors(u64Lba, pBuffer, REQUEST_SECTORS) != 0)
                return 0;
        manager.ReleaseDeviceIO(pDevice);
    }
    // With the default 256 MiB, 524,288 sectors x 3 x 512 are 805,306,368 bytes, the same total
    // StripePass reads, so the two rates compare directly.
    return static_cast<double>(u64MemberSectors * MEMBERS * 512) / Seconds(start);
}

// Bytes per second of reading the striped volume from start to end; 0 on failure.
double StripePass(u8* pBuffer, u64 u64MemberSectors)
{
    tagVolumeInfo info;
    info.nVolumeType = VT_STRIPED;
    info.nStripeSize = STRIPE_SECTORS;
    info.u64Sectors = u64MemberSectors * MEMBERS;
    // Each member gives one extent whose column equals its disk index.
    for (int d = 0; d < MEMBERS; ++d)
    {
        tagVolumeExtent extent;
        extent.nColumn = d;
        extent.nDeviceType = DT_HARDDISK;
        extent.nDeviceIndex = d;
        extent.u64Sectors = u64MemberSectors;
        info.vecExtents.push_back(extent);
    }
    // The manager is a temporary that is gone after this statement, while the volume lives on in
    // the unique_ptr, which deletes it on each return path.
    std::unique_ptr<IVolumeIO> pVolume(KVolumeManager().CreateVolumeIO(&info, 0));
    if (!pVolume)
        return 0;
    const auto start = std::chrono::steady_clock::now();
    for (u64 u64Lba = 0; u64Lba < info.u64Sectors; u64Lba += REQUEST_SECTORS)
        if (pVolume->ReadSectors(u64Lba, pBuffer, REQUEST_SECTORS) != 0)
            return 0;
    return static_cast<double>(info.u64Sectors * 512) / Seconds(start);
}
}  // namespace

int main(int argc, char** argv)
{
    const u64 u64MiB = argc > 1 ? strtoull(argv[1], nullptr, 10) : 256;
    // strtoull also gives 0 for an argument that is not a number.
    if (u64MiB == 0)
        return 1;
    const char* pszTmp = getenv("TMPDIR");
    // The process id keeps runs at the same time from overwriting each other's images.
    const std::string strBase = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/qdr_stripe_" +
                                std::to_string(getpid());
    std::string strImages;
    std::vector<std::string> vecPaths;
    printf("making %d member images of %llu MiB...\n", MEMBERS, static_cast<unsigned long long>(u64MiB));
    for (int d = 0; d < MEMBERS; ++d)
    {
        // The path is stored before the image is written, so the cleanup below also removes a
        // partly written file.
        vecPaths.push_back(strBase + "_" + std::to_string(d) + ".img");
        if (!MakeImage(vecPaths.back(), u64MiB << 20, static_cast<u64>(d) + 1))
        {
            fprintf(stderr, "cannot write %s\n", vecPaths.back().c_str());
            for (const std::string& s : vecPaths)
                unlink(s.c_str());
            return 1;
        }
        strImages += (d ? ":" : "") + vecPaths.back();
    }
    setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
    setenv("QDR_DISK_IMAGES", strImages.c_str(), 1);
    PlatRefreshDevices();

    KBuffer buffer;
    u8* pBuffer = buffer.Alloc(static_cast<int>(REQUEST_SECTORS * 512));
    const u64 u64MemberSectors = (u64MiB << 20) / 512;
    double dMembers = 0, dStripe = 0;
    // Each run overwrites both rates, which leaves those of the second run for the ratio. A null
    // buffer skips the loop, and the zero rates then end in the failure branch.
    for (int nRun = 1; pBuffer && nRun <= 2; ++nRun)
    {
        dMembers = MembersPass(pBuffer, u64MemberSectors);
        dStripe = StripePass(pBuffer, u64MemberSectors);
        printf("run %d: members one after another %.1f MiB/s, striped volume %.1f MiB/s\n", nRun,
               dMembers / (1 << 20), dStripe / (1 << 20));
    }
    for (const std::string& s : vecPaths)
        unlink(s.c_str());
    if (dMembers <= 0 || dStripe <= 0)
    {
        fprintf(stderr, "a pass failed\n");
        return 1;
    }
    // 1,800 MiB/s against 2,000 gives 0.9, printed as 90.0% and "yes". The verdict is only
    // printed; the exit code is 0 either way.
    const double dRatio = dStripe / dMembers;
    printf("warm runs: the striped volume reads at %.1f%% of its members: %s\n", dRatio * 100,
           dRatio >= 0.9 ? "at least 90%, yes" : "below 90%, no");
    return 0;
}
