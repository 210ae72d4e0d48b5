// A UDF disc held in memory (tests/fuzz/SparseDisc.h), so the anchor, the
// descriptor sequence, VAT, file set, file entries, file identifiers and
// allocation descriptors all come from the fuzzer. Opens
// it, builds the tree, streams the first files and runs the UDF full scan.
#include "filesystems/udf/UdfFileSystem.h"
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
    {
        KUdfFileSystem fs;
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
    KUdfFileSystem scan;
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
