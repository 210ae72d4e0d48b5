// The NTFS MFT walk over arbitrary bytes: the input is a volume whose first
// sectors are taken as an MFT of 1,024-byte records (found volume 0, given
// through a result-file state), loaded, built into a tree, and every listed
// file opened as a stream and read. File records get their fix-up numbers
// repaired first so the search reaches the attributes.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "fsframe/NodeTree.h"
#include "fsframe/ResultStream.h"
#include "platform/ByteReader.h"
#include "tests/common/ImageVolume.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
class KBytes : public IStorageManager
{
public:
    std::vector<u8> data;
    size_t nPos = 0;
    int Read(void* pBuffer, int nCount, int* pnDone) override
    {
        const size_t n = std::min(data.size() - nPos, static_cast<size_t>(nCount));
        memcpy(pBuffer, data.data() + nPos, n);
        nPos += n;
        *pnDone = static_cast<int>(n);
        return 1;
    }
    int Write(const void* pData, int nCount, int* pnDone) override
    {
        const u8* p = static_cast<const u8*>(pData);
        data.insert(data.end(), p, p + nCount);
        *pnDone = nCount;
        return 1;
    }
    void U16(u16 v) { u8 b[2]; StoreLE16(b, v); int n; Write(b, 2, &n); }
    void U32(u32 v) { u8 b[4]; StoreLE32(b, v); int n; Write(b, 4, &n); }
    void U64(u64 v) { u8 b[8]; StoreLE64(b, v); int n; Write(b, 8, &n); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1024 || nSize > 256 * 1024)
        return 0;
    std::vector<u8> image(pData, pData + nSize / 512 * 512);
    for (size_t at = 0; at + 1024 <= image.size(); at += 1024)
    {
        u8* p = image.data() + at;
        if (LoadLE32(p) != 0x454C4946)
            continue;
        const u16 nUsa = LoadLE16(p + 4) & 0x1FF;
        if (nUsa + 6u <= 510)
        {
            StoreLE16(p + 6, 3);
            memcpy(p + 510, p + nUsa, 2);
            memcpy(p + 1022, p + nUsa, 2);
        }
    }
    const u32 nSectors = static_cast<u32>(image.size() / 512);
    KImageVolume volume(std::move(image));

    // A result-file state naming one found volume: the whole input, MFT from sector 0.
    KBytes state;
    state.U64(nSectors);
    for (u32 v : {0u, 0u, 1u, 2u, 8u})
        state.U32(v);
    state.U64(0);
    state.U64(0);
    state.U32(0);  // no MFT runs of the opened volume
    state.U32(1);
    state.U16(222);
    state.U32(7);
    state.U16(1);
    state.U64(0);
    state.U64(nSectors);
    std::vector<u8> label(128, 0);
    int n;
    state.Write(label.data(), 128, &n);
    for (u32 v : {0u, 0u, 0u})
        state.U32(v);
    state.Write("\1\0", 2, &n);
    state.U64(0);
    state.U64(~0ull);
    state.U64(0);
    state.U16(2);
    state.U16(8);
    state.U32(1);
    state.U64(0);
    state.U32(nSectors);
    state.U32(0);
    state.U32(0);  // empty record store

    KNtfsFileSystem fs;
    fs.SetVolumeIO(&volume);
    if (!fs.LoadState(&state) || fs.LoadRecords(0) != 0)
        return 0;
    KNodeTree tree;
    fs.BuildTree(&tree);
    KFileNode* pStore = fs.GetFileNode();
    std::vector<u8> buffer(65536);
    for (int i = 0; i < pStore->GetCount() && i < 512; ++i)
    {
        std::unique_ptr<IOutStream> pStream(fs.OpenStream(pStore->GetRecord(i)));
        if (!pStream)
            continue;
        u64 u64Done = 0;
        pStream->Read(buffer.data(), buffer.size(), &u64Done);
        if (u64Done > buffer.size())
            __builtin_trap();
    }
    return 0;
}
