// The NTFS full scan over arbitrary bytes: the input is a disk of 512-byte
// sectors fed in two buffers split where its first byte says (so FILE and
// INDX records are carried across), then the scan is finished and every found
// volume loaded. FILE and INDX records get their fix-up numbers repaired first
// so the checks reach the attributes and the index entries.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "platform/ByteReader.h"
#include "tests/common/ImageVolume.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Every sector tail of a FILE or INDX record carries its update-sequence number.
void RepairFixups(std::vector<u8>& image)
{
    for (size_t at = 0; at + 512 <= image.size(); at += 512)
    {
        u8* p = image.data() + at;
        const u32 nMagic = LoadLE32(p);
        if (nMagic != 0x454C4946 && nMagic != 0x58444E49)
            continue;
        const u32 nUsa = LoadLE16(p + 4) & 0xFF;
        const u32 nCount = LoadLE16(p + 6) & 0x0F;
        for (u32 i = 1; i < nCount && at + i * 512 <= image.size() && nUsa + 2 <= 512; ++i)
            memcpy(p + i * 512 - 2, p + nUsa, 2);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 513 || nSize > 128 * 1024)
        return 0;
    std::vector<u8> image(pData + 1, pData + 1 + (nSize - 1) / 512 * 512);
    RepairFixups(image);
    const int nSectors = static_cast<int>(image.size() / 512);
    const int nSplit = pData[0] % (nSectors + 1);
    KImageVolume disk(image);
    KNtfsFileSystem fs;
    fs.SetVolumeIO(&disk);
    ScannedInfo info{};
    if (fs.ResetScan() != 0)
        return 0;
    if (nSplit > 0)
        fs.ScanSectors(&info, 0, image.data(), nSplit);
    if (nSectors > nSplit)
        fs.ScanSectors(&info, static_cast<u64>(nSplit), image.data() + static_cast<size_t>(nSplit) * 512,
                       nSectors - nSplit);
    fs.FinishScan();
    int nCount = 0;
    fs.GetFoundVolumeCount(&nCount);
    for (int i = 0; i < nCount && i < 4; ++i)
    {
        FoundVolumeInfo found;
        if (!fs.GetFoundVolumeInfo(i, &found))
            __builtin_trap();
        fs.LoadRecords(i);
    }
    return 0;
}
