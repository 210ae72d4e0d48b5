// The HFS+ reader over a fuzzed volume whose header is the input: the first
// 512 bytes are the volume header (so its forks, block size and signature are
// the fuzzer's), the rest of the input fills the volume from sector 3 on and
// repeats over the size the first byte picks. Opening, building the tree,
// streaming every record and the volume name must never fault or hang.
#include "filesystems/hfsplus/HfsPlusFileSystem.h"

#include "device/VolumeIO.h"
#include "fsframe/NodeTree.h"
#include "fsframe/OutStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
class KFuzzVolume : public IVolumeIO
{
public:
    KFuzzVolume(std::vector<u8> image, u64 u64Sectors) : m_image(std::move(image)), m_u64Sectors(u64Sectors) {}
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        if (u64Lba > m_u64Sectors || nSectors > m_u64Sectors - u64Lba || nSectors > 4096)
            return ERROR_END_OF_MEDIA;
        const u64 u64Image = m_image.size() / 512;
        for (u32 i = 0; i < nSectors; ++i)
            memcpy(static_cast<u8*>(pBuffer) + size_t(i) * 512, m_image.data() + (u64Lba + i) % u64Image * 512, 512);
        return 0;
    }
    int GetDeviceType(int* pnType) override { *pnType = DT_HARDDISK; return 0; }
    int GetVolumeType(int* pnType) override { *pnType = VT_BASIC; return 0; }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{static_cast<u32>(m_u64Sectors / 16065), 255, 63, 512, m_u64Sectors, m_u64Sectors};
        return 0;
    }
    int GetDescription(std::string* pstrText) override { *pstrText = "fuzz"; return 0; }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override { pstrName->clear(); return 0; }
    int Open(const tagVolumeInfo*, int) override { return 0; }

private:
    std::vector<u8> m_image;
    u64 m_u64Sectors;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 513)
        return 0;
    // Sectors 0 and 1 zero, the header at 2, the rest after it.
    std::vector<u8> image(1024, 0);
    image.insert(image.end(), pData, pData + nSize);
    image.resize((image.size() + 511) / 512 * 512, 0);
    const u64 u64Sectors = image.size() / 512 * (1 + (pData[nSize - 1] & 7));
    CheckVolumeHeader(pData, 512);
    KFuzzVolume volume(std::move(image), u64Sectors);
    KHFSPlusFileSystem fs;
    fs.SetVolumeIO(&volume);
    fs.LoadRecords(-1);
    KNodeTree tree;
    fs.BuildTree(&tree);
    KFileNode* pStore = fs.GetFileNode();
    u8 buffer[4096];
    for (int i = 0; i < pStore->GetCount() && i < 256; ++i)
    {
        std::unique_ptr<IOutStream> pStream(fs.OpenStream(pStore->GetRecord(i)));
        u64 u64Done = 0;
        if (pStream)
            pStream->Read(buffer, sizeof buffer, &u64Done);
    }
    std::string strLabel;
    KHFSPlusFileSystem::GetHfsPlusVolumeLabel(&volume, strLabel);
    return 0;
}
