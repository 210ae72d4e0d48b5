// The signature search over a disk image of real sample files laid at
// sector-aligned offsets between runs of noise and of zeros: every file is
// found as its type at its offset; a file whose size the type can tell is
// saved byte for byte, any other from its first byte to at least its last.
// The same image read as 2,048-byte sectors gives the same files.
#include "filesystems/raw/RawFileSystem.h"

#include "device/VolumeIO.h"
#include "fsframe/NodeTree.h"
#include "tests/common/Fixture.h"
#include "tests/common/ImageVolume.h"
#include "tests/filetypes/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A multiple of both 512 and 2,048, so a file placed on this boundary starts a sector at either
// sector size.
constexpr size_t ALIGN = 2048;

struct tagPlaced
{
    const tagSample* pSample;
    u64 u64Offset;
    std::vector<u8> vecData;
};

struct tagCorpus
{
    std::vector<u8> vecImage;
    std::vector<tagPlaced> vecFiles;
};

// Built on the first call and then shared by the tests. The zeros appended at the end keep the
// image non-empty even when no sample exists, so the emptiness check works as the "already built"
// mark.
const tagCorpus& Corpus()
{
    static tagCorpus s_corpus;
    if (!s_corpus.vecImage.empty())
        return s_corpus;
    const std::string strDir = FixtureDir("raw_samples") + "/samples";
    // A fixed seed gives the same noise and the same offsets on each run with the same samples.
    std::mt19937 random(2024);
    // Rounds the image up to a multiple of nTo with zeros: 5,000 bytes become 6,144 for 2,048, and
    // 4,096 stay as they are.
    auto pad = [&](size_t nTo) { s_corpus.vecImage.resize((s_corpus.vecImage.size() + nTo - 1) / nTo * nTo, 0); };
    for (const tagSample& sample : s_samples)
    {
        const std::string strPath = strDir + "/" + sample.pszFile;
        if (!fs::exists(strPath))
            continue;
        // Noise, sometimes zeros, then the file at a 2,048-byte boundary.
        const size_t nNoise = ALIGN * (1 + random() % 6);
        for (size_t i = 0; i < nNoise; ++i)
            s_corpus.vecImage.push_back(static_cast<u8>(random()));
        if (random() % 2)
            s_corpus.vecImage.resize(s_corpus.vecImage.size() + ALIGN * (1 + random() % 3), 0);
        pad(ALIGN);
        // The offset is the image size before the file is appended, so it has to be taken ahead of
        // the insert below.
        tagPlaced placed{&sample, s_corpus.vecImage.size(), ReadFileBytes(strPath)};
        s_corpus.vecImage.insert(s_corpus.vecImage.end(), placed.vecData.begin(), placed.vecData.end());
        // Keeps the next file aligned and the image a whole number of 2,048-byte sectors.
        pad(ALIGN);
        s_corpus.vecFiles.push_back(std::move(placed));
    }
    s_corpus.vecImage.resize(s_corpus.vecImage.size() + 4 * ALIGN, 0);
    return s_corpus;
}

// pRecord points into the store of the scanned file system, which therefore has to outlive the
// map.
struct tagFound
{
    std::string strExtension;
    u64 u64Size;
    const tagFileNodeHeader* pRecord;
};

// Scans the image in buffers of nPerBuffer sectors; the hits by byte offset.
std::map<u64, tagFound> Scan(KRawFileSystem& rawFs, KImageVolume& volume, u32 nBps, u32 nPerBuffer)
{
    // The enabled flags live in the shared registry, so setting them through this local manager
    // also affects the scan done by rawFs.
    KRawScanMgr mgr;
    for (int i = 0; i < mgr.GetTypeCount(); ++i)
        mgr.SetTypeEnabled(i, 1);
    rawFs.SetVolumeIO(&volume);
    EXPECT_EQ(rawFs.ResetScan(), 0);
    const std::vector<u8>& vecImage = Corpus().vecImage;
    const u64 u64Sectors = vecImage.size() / nBps;
    std::vector<u8> vecBuffer(static_cast<size_t>(nPerBuffer) * nBps);
    ScannedInfo info{};
    for (u64 s = 0; s < u64Sectors; s += nPerBuffer)
    {
        // The last buffer may be short: 1,050 sectors in buffers of 100 end with one of 50.
        const u32 n = static_cast<u32>(std::min<u64>(nPerBuffer, u64Sectors - s));
        EXPECT_EQ(volume.ReadSectors(s, vecBuffer.data(), n), 0);
        rawFs.ScanSectors(&info, s, vecBuffer.data(), static_cast<int>(n));
    }
    EXPECT_EQ(rawFs.FinishScan(), 0);
    std::map<u64, tagFound> mapFound;
    KFileNode* pStore = rawFs.GetFileNode();
    for (int i = 0; i < pStore->GetCount(); ++i)
    {
        const auto* pRecord = reinterpret_cast<const tagRawFileNode*>(pStore->GetRecord(i));
        tagRawFileType type;
        // The store also holds the root and folder records, which have no type and are passed
        // over.
        if (pRecord->nTypeIndex < 0 || !mgr.GetType(pRecord->nTypeIndex, type))
            continue;
        // Byte offsets make scans comparable: sector 8 of 512 bytes and sector 2 of 2,048 bytes
        // both give 4096.
        mapFound[pRecord->u64FirstSector * nBps] = {type.strExtension, pRecord->u64Size, pRecord};
    }
    // Two hits at one sector would collapse into one map entry, so this also shows that each start
    // was reported once.
    EXPECT_EQ(info.nFilesIdentified, mapFound.size());
    return mapFound;
}

void CheckScan(u32 nBps, u32 nPerBuffer)
{
    SCOPED_TRACE(std::to_string(nBps) + "-byte sectors, " + std::to_string(nPerBuffer) + " per buffer");
    const tagCorpus& corpus = Corpus();
    // Samples absent from the fixture are skipped silently when the image is built; this minimum
    // keeps a nearly empty corpus from passing.
    ASSERT_GE(corpus.vecFiles.size(), 30u);
    KImageVolume volume(corpus.vecImage, nBps);
    KRawFileSystem rawFs;
    const std::map<u64, tagFound> mapFound = Scan(rawFs, volume, nBps, nPerBuffer);
    const std::string strOut = TempDir("raw_corpus_" + std::to_string(nBps) + "_" + std::to_string(nPerBuffer));
    const u64 u64Buffer = static_cast<u64>(nPerBuffer) * nBps;
    size_t nExact = 0;
    for (const tagPlaced& placed : corpus.vecFiles)
    {
        SCOPED_TRACE(placed.pSample->pszFile);
        const auto it = mapFound.find(placed.u64Offset);
        if (it == mapFound.end())
        {
            ADD_FAILURE() << "not found";
            continue;
        }
        EXPECT_EQ(it->second.strExtension, placed.pSample->pszExtension);
        const std::string strPath = strOut + "/" + placed.pSample->pszFile;
        ASSERT_EQ(rawFs.SaveFile(it->second.pRecord, strPath), 0);
        const std::vector<u8> vecSaved = ReadFileBytes(strPath);
        const u64 u64End = placed.u64Offset + placed.vecData.size();
        // Compares the buffers of the first and the last byte. With 51,200-byte buffers, 4,096
        // bytes at offset 49,152 end in byte 53,247, which is in buffer 1, so the file is split;
        // 1,000 bytes there stay in buffer 0.
        const bool bInOneBuffer = placed.u64Offset / u64Buffer == (u64End - 1) / u64Buffer;
        // A size kept in the header must come out exact wherever the buffers fall. One that needs
        // the file's structure followed is held to that only when the whole file lies in one
        // buffer.
        const bool bExact = placed.pSample->nSize == SIZE_FROM_HEADER ||
                            (placed.pSample->nSize == SIZE_FROM_STRUCTURE && bInOneBuffer);
        if (bExact)
        {
            EXPECT_EQ(vecSaved.size(), placed.vecData.size());
            EXPECT_TRUE(vecSaved == placed.vecData);
        }
        else
        {
            // The three-iterator std::equal reads as many saved bytes as the sample has, so a
            // shorter result has to stop the test first.
            ASSERT_GE(vecSaved.size(), placed.vecData.size());
            EXPECT_TRUE(std::equal(placed.vecData.begin(), placed.vecData.end(), vecSaved.begin()));
        }
        // Counts files that came out exact without being required to, as well as the required
        // ones.
        nExact += vecSaved == placed.vecData;
    }
    // Nothing in the noise or inside the files is taken for a file.
    EXPECT_EQ(mapFound.size(), corpus.vecFiles.size());
    EXPECT_GE(nExact, corpus.vecFiles.size() / 2);

    KNodeTree tree;
    ASSERT_EQ(rawFs.BuildTree(&tree), 0);
    EXPECT_STREQ(tree.GetRecordName(tree.GetRoot()), "RAW Files");
}
}  // namespace

TEST(RawCorpus, EveryFileAt512ByteSectors)
{
    CheckScan(512, 2048);
}

TEST(RawCorpus, EveryFileAcrossSmallBuffers)
{
    // Buffers of 51,200 bytes, so any larger sample is certain to be split.
    CheckScan(512, 100);
}

TEST(RawCorpus, EveryFileAt2048ByteSectors)
{
    CheckScan(2048, 512);
}

TEST(RawCorpus, TheSameFilesAtBothSectorSizes)
{
    // 2,048 sectors of 512 bytes and 512 sectors of 2,048 bytes are both 1 MiB, so the two scans
    // split the image at the same places.
    const tagCorpus& corpus = Corpus();
    KImageVolume small(corpus.vecImage, 512), large(corpus.vecImage, 2048);
    KRawFileSystem fsSmall, fsLarge;
    const std::map<u64, tagFound> a = Scan(fsSmall, small, 512, 2048);
    const std::map<u64, tagFound> b = Scan(fsLarge, large, 2048, 512);
    ASSERT_EQ(a.size(), b.size());
    // The maps are ordered by offset and were just asserted equal in length, so one end check
    // serves both iterators.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
    {
        EXPECT_EQ(ia->first, ib->first);
        EXPECT_EQ(ia->second.strExtension, ib->second.strExtension);
    }
}
