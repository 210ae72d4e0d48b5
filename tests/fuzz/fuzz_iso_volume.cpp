// An ISO 9660 / Joliet disc held in memory (tests/fuzz/SparseDisc.h), so
// descriptors, path tables and directory records all come from the fuzzer. Opens it both ways, builds the
// trees, streams the first files and runs the ISO scan over every sector.
#include "filesystems/iso9660/IsoJolietFileSystem.h"
#include "fsframe/NodeTree.h"
#include "fsframe/OutStream.h"
#include "tests/filesystems/DiscTestSupport.h"
#include "tests/fuzz/SparseDisc.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 64 * 2052)
        return 0;
    KMemoryCdVolume volume(SparseDiscImage(pData, nSize));
    for (int bJoliet = 0; bJoliet < 2; ++bJoliet)
    {
        KIsoJolietFileSystem fs(bJoliet);
        fs.SetVolumeIO(&volume);
        fs.LoadRecords(1);
        KNodeTree tree;
        fs.BuildTree(&tree);
        KFileNode* pStore = fs.GetFileNode();
        for (int i = 0; i < pStore->GetCount() && i < 8; ++i)
        {
            std::unique_ptr<IOutStream> pStream(fs.OpenStream(pStore->GetRecord(i)));
            u8 buffer[4096];
            u64 u64Done = 0;
            if (pStream)
                pStream->Read(buffer, sizeof(buffer), &u64Done);
        }
    }
    KIsoJolietFileSystem scan(1);
    scan.SetVolumeIO(&volume);
    scan.ResetScan();
    ScannedInfo info{};
    const u64 u64Sectors = volume.Data().size() / 2048;
    scan.ScanSectors(&info, 0, volume.Data().data(), static_cast<int>(u64Sectors));
    scan.FinishScan();
    KNodeTree tree;
    scan.BuildTree(&tree);
    return 0;
}
