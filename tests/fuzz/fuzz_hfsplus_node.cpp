// HFS+ B-tree node tests and the full scan over fuzzed sectors: the input is
// scanned as consecutive sectors of a volume that holds it (repeated), so node
// tests, node sizing, record counting and volume headers all see fuzzed bytes;
// every found volume is then loaded and its records streamed.
#include "filesystems/hfsplus/HfsPlusCatalog.h"
#include "filesystems/hfsplus/HfsPlusFileSystem.h"

#include "fsframe/OutStream.h"
#include "tests/common/ImageVolume.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // The node tests on the input as one node of its own size.
    IsHeaderNode(pData, nSize);
    IsCatalogNode(pData, nSize);
    IsExtentsLeafNode(pData, nSize);
    HeaderNodeSize(pData, nSize);
    SecondRecordOffset(pData, nSize);
    for (u32 i = 0; i < 70000 && 2 * static_cast<size_t>(i) < nSize + 2; i += 1 + i / 64)
        RecordOffset(pData, nSize, i);
    u32 nFiles = 0, nFolders = 0;
    CountCatalogRecords(pData, nSize, &nFiles, &nFolders);

    std::vector<u8> image(pData, pData + nSize);
    image.resize((nSize + 511) / 512 * 512 + 512, 0);
    KImageVolume volume(std::move(image));
    volume.nVolumeType = VT_PHYSICAL_DISK;
    KHFSPlusFileSystem fs;
    fs.SetVolumeIO(&volume);
    if (fs.ResetScan() != 0)
        return 0;
    ScannedInfo info{};
    const std::vector<u8>& sectors = volume.vecImage;
    const int nSectors = static_cast<int>(sectors.size() / 512);
    // Buffers of up to 16 sectors, as the full scan hands them on.
    for (int s = 0; s < nSectors; s += 16)
        fs.ScanSectors(&info, static_cast<u64>(s), sectors.data() + size_t(s) * 512, std::min(16, nSectors - s));
    fs.FinishScan();
    int nCount = 0;
    fs.GetFoundVolumeCount(&nCount);
    u8 buffer[2048];
    for (int v = 0; v < nCount && v < 4; ++v)
    {
        FoundVolumeInfo found{};
        fs.GetFoundVolumeInfo(v, &found);
        fs.LoadRecords(v);
        KFileNode* pStore = fs.GetFileNode();
        for (int i = 0; i < pStore->GetCount() && i < 64; ++i)
        {
            std::unique_ptr<IOutStream> pStream(fs.OpenStream(pStore->GetRecord(i)));
            u64 u64Done = 0;
            if (pStream)
                pStream->Read(buffer, sizeof buffer, &u64Done);
        }
    }
    return 0;
}
