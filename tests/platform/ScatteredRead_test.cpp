// Scattered reads of a disk image: consecutive bytes into many buffers with
// one call, batches beyond one system call's slices, and the device's end.
#include "platform/PlatformDevice.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
TEST(ScatteredRead, FillsSlicesInOrderAndStopsAtTheEnd)
{
    const std::string strDir = TempDir("scatter");
    const std::string strPath = strDir + "/disk.img";
    std::vector<u8> vecImage(1 << 20);
    for (size_t i = 0; i < vecImage.size(); ++i)
        vecImage[i] = static_cast<u8>(i * 7 + (i >> 9));
    std::ofstream(strPath, std::ios::binary).write(reinterpret_cast<const char*>(vecImage.data()), vecImage.size());
    UseDiskImages(strPath);
    HPLATDEVICE h = nullptr;
    ASSERT_EQ(0, PlatOpenDevice("\\\\.\\PHYSICALDRIVE0", &h));

    // 1,200 slices of 1 to 700 bytes from byte 333: more than one system call takes.
    std::vector<std::vector<u8>> vecBuffers;
    std::vector<PlatReadSlice> vecSlices;
    u64 u64Total = 0;
    for (u32 i = 0; i < 1200; ++i)
    {
        vecBuffers.emplace_back(1 + (i * 37) % 700, 0xEE);
        u64Total += vecBuffers.back().size();
    }
    for (std::vector<u8>& b : vecBuffers)
        vecSlices.push_back({b.data(), static_cast<u32>(b.size())});
    u64 u64Read = 0;
    ASSERT_EQ(0, PlatReadAtScattered(h, 333, vecSlices.data(), static_cast<int>(vecSlices.size()), &u64Read));
    EXPECT_EQ(u64Total, u64Read);
    u64 u64At = 333;
    for (const std::vector<u8>& b : vecBuffers)
    {
        ASSERT_EQ(0, memcmp(b.data(), &vecImage[u64At], b.size())) << u64At;
        u64At += b.size();
    }

    // Across the end: short, and the slices after the end untouched.
    std::vector<u8> a(1000, 0xEE), c(1000, 0xEE);
    const PlatReadSlice slices[] = {{a.data(), 1000}, {c.data(), 1000}};
    ASSERT_EQ(0, PlatReadAtScattered(h, vecImage.size() - 1500, slices, 2, &u64Read));
    EXPECT_EQ(1500u, u64Read);
    EXPECT_EQ(0, memcmp(a.data(), &vecImage[vecImage.size() - 1500], 1000));
    EXPECT_EQ(0, memcmp(c.data(), &vecImage[vecImage.size() - 500], 500));
    EXPECT_EQ(0xEE, c[500]);
    EXPECT_NE(0, PlatReadAtScattered(h, 0, nullptr, 1, &u64Read));
    PlatCloseDevice(h);
    UseDiskImages("");
    std::error_code ec;
    std::filesystem::remove_all(strDir, ec);
}
}  // namespace
