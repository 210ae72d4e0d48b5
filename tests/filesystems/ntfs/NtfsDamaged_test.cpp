// Damaged NTFS volumes, made by changing bytes of the libntfs-3g fixture in
// memory: a zeroed boot sector, a zeroed $MFT record, broken fix-ups, a run
// list pointing past the volume, a parent loop and an MFT outside the
// volume. Each gives a partial listing or a status, never a crash or a hang.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "device/DiskChecks.h"
#include "fsframe/NodeTree.h"
#include "platform/ByteReader.h"
#include "tests/filesystems/ntfs/NtfsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class NtfsDamaged : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strDir = NtfsFixtureDir("ntfs_files");
        SKIP_WITHOUT_NTFS_TOOLS(m_strDir);
        m_image = ReadFileBytes(m_strDir + "/files.img");
        KBytesVolume volume(m_image);
        KNtfsFileSystem fs;
        fs.SetVolumeIO(&volume);
        ASSERT_EQ(0, fs.LoadRecords(-1));
        m_nRecords = fs.GetFileNode()->GetCount();
        for (const auto& [strPath, p] : StorePaths(fs))
            m_sectors[strPath] = p->u64RecordSector;
        m_records[64] = 0;
        m_u64MftSector = fs.GetMftRuns().front().u64StartSector;
    }

    // Opens the (changed) image; the listing's paths.
    int Open(std::vector<u8> image, std::map<std::string, const tagNtfsFileNode*>* pPaths = nullptr)
    {
        m_pVolume = std::make_unique<KBytesVolume>(std::move(image));
        m_pFs = std::make_unique<KNtfsFileSystem>();
        m_pFs->SetVolumeIO(m_pVolume.get());
        const int nStatus = m_pFs->LoadRecords(-1);
        if (pPaths)
            *pPaths = StorePaths(*m_pFs);
        return nStatus;
    }

    // The byte offset of the first attribute of nType in the record at a sector.
    size_t AttributeOffset(u64 u64Sector, u32 nType)
    {
        std::vector<u8> record(m_image.begin() + static_cast<long>(u64Sector * 512),
                               m_image.begin() + static_cast<long>(u64Sector * 512 + 1024));
        const u8* pAttr = FindNtfsAttribute(record.data(), nType, 0, 1024);
        return pAttr ? static_cast<size_t>(u64Sector * 512 + (pAttr - record.data())) : 0;
    }

    std::string m_strDir;
    std::vector<u8> m_image;
    int m_nRecords = 0;
    std::map<std::string, u64> m_sectors;
    std::map<u32, u64> m_records;
    u64 m_u64MftSector = 0;
    std::unique_ptr<KBytesVolume> m_pVolume;
    std::unique_ptr<KNtfsFileSystem> m_pFs;
};

TEST_F(NtfsDamaged, ZeroedBootSectorGivesWayToTheBackup)
{
    std::vector<u8> image = m_image;
    std::fill(image.begin(), image.begin() + 512, 0);
    ASSERT_EQ(0, Open(image));
    EXPECT_EQ(m_nRecords, m_pFs->GetFileNode()->GetCount());
    // Both copies gone: the open is refused.
    memset(image.data() + image.size() - 512, 0, 512);
    EXPECT_EQ(87, Open(image));
}

TEST_F(NtfsDamaged, ZeroedMftRecordGivesWayToTheMirror)
{
    std::vector<u8> image = m_image;
    std::fill(image.begin() + static_cast<long>(m_u64MftSector * 512),
              image.begin() + static_cast<long>(m_u64MftSector * 512 + 1024), 0);
    ASSERT_EQ(0, Open(image));
    EXPECT_EQ(m_nRecords, m_pFs->GetFileNode()->GetCount());
}

TEST_F(NtfsDamaged, MftOutsideTheVolumeLeavesTheTwoHeads)
{
    std::vector<u8> image = m_image;
    for (size_t nAt : {size_t(0x30), size_t(0x38)})
        StoreLE64(image.data() + nAt, 1ull << 40);
    ASSERT_EQ(0, Open(image));
    EXPECT_EQ(2, m_pFs->GetFileNode()->GetCount());
    // A record-size field of 0 refuses the volume.
    image = m_image;
    image[0x40] = 0;
    memset(image.data() + image.size() - 512, 0, 512);
    EXPECT_EQ(87, Open(image));
}

TEST_F(NtfsDamaged, BrokenFixupsDropOnlyThatRecord)
{
    std::vector<u8> image = m_image;
    const u64 u64Sector = m_sectors.at("docs/tiny.txt");
    image[u64Sector * 512 + 510] ^= 0xFF;
    std::map<std::string, const tagNtfsFileNode*> paths;
    ASSERT_EQ(0, Open(image, &paths));
    EXPECT_EQ(m_nRecords - 1, m_pFs->GetFileNode()->GetCount());
    EXPECT_EQ(0u, paths.count("docs/tiny.txt"));
    EXPECT_EQ(1u, paths.count("docs/frag1.bin"));
}

TEST_F(NtfsDamaged, RunsPastTheVolumeSaveAsZerosInPlace)
{
    std::vector<u8> image = m_image;
    const size_t nData = AttributeOffset(m_sectors.at("docs/level2/level3/level4/medium.bin"), NTFS_ATTR_DATA);
    ASSERT_NE(0u, nData);
    const size_t nPairs = nData + LoadLE16(image.data() + nData + NTFS_ATTR_MAPPING_OFFSET);
    const u8 byHeader = image[nPairs];
    const size_t nOffsetSize = byHeader >> 4, nLengthSize = byHeader & 0x0F;
    ASSERT_GE(nOffsetSize, 2u);
    // The first run's cluster far beyond the volume.
    for (size_t i = 0; i < nOffsetSize; ++i)
        image[nPairs + 1 + nLengthSize + i] = i + 1 == nOffsetSize ? 0x7F : 0xFF;
    std::map<std::string, const tagNtfsFileNode*> paths;
    ASSERT_EQ(0, Open(image, &paths));
    const tagNtfsFileNode* p = paths.at("docs/level2/level3/level4/medium.bin");
    EXPECT_EQ(300000u, u64(p->u64Size));
    const std::string strOut = TempDir("ntfs_past_end");
    ASSERT_EQ(0, m_pFs->SaveFile(p, strOut + "/medium.bin"));
    EXPECT_EQ(std::vector<u8>(300000, 0), ReadFileBytes(strOut + "/medium.bin"));
    EXPECT_EQ(1u, m_pFs->GetUnreadableFileCount());
}

TEST_F(NtfsDamaged, UnreadableSectorsAreZerosAndTheRestStaysInPlace)
{
    ASSERT_EQ(0, Open(m_image));
    auto paths = StorePaths(*m_pFs);
    const tagNtfsFileNode* p = paths.at("docs/frag1.bin");
    std::unique_ptr<IOutStream> pStream(m_pFs->OpenStream(p));
    ASSERT_NE(nullptr, pStream);
    // The sector holding bytes 70,000.. of the file is bad.
    const std::vector<u8> source = ReadFileBytes(m_strDir + "/src/frag1.bin");
    u64 u64Position = 0, u64Done = 0;
    std::vector<u8> probe(512);
    ASSERT_EQ(STREAM_DONE, pStream->Seek(STREAM_SEEK_SET, 69632, &u64Position));
    ASSERT_EQ(STREAM_DONE, pStream->Read(probe.data(), probe.size(), &u64Done));
    u64 u64Bad = 0;
    for (u64 s = 0; s < m_pVolume->Data().size() / 512; ++s)
        if (memcmp(m_pVolume->Data().data() + s * 512, probe.data(), 512) == 0)
            u64Bad = s;
    ASSERT_NE(0u, u64Bad);
    m_pVolume->setBad.insert(u64Bad);
    const std::string strOut = TempDir("ntfs_bad_sector");
    ASSERT_EQ(0, m_pFs->SaveFile(p, strOut + "/frag1.bin"));
    std::vector<u8> expected = source;
    // One chunk of 126 sectors from the chunk holding the bad sector reads as zeros.
    const size_t nChunk = 126 * 512;
    const size_t nFrom = 69632 / nChunk * nChunk;
    std::fill(expected.begin() + static_cast<long>(nFrom),
              expected.begin() + static_cast<long>(std::min(nFrom + nChunk, expected.size())), 0);
    EXPECT_EQ(expected, ReadFileBytes(strOut + "/frag1.bin"));
    EXPECT_EQ(1u, m_pFs->GetUnreadableFileCount());
}

TEST_F(NtfsDamaged, ParentLoopStillBuildsATree)
{
    std::vector<u8> image = m_image;
    // docs (64) and docs/level2 (65) name each other as parent.
    const size_t nName = AttributeOffset(m_sectors.at("docs"), NTFS_ATTR_FILE_NAME);
    ASSERT_NE(0u, nName);
    const size_t nValue = nName + LoadLE16(image.data() + nName + NTFS_ATTR_VALUE_OFFSET);
    StoreLE64(image.data() + nValue, 65);
    ASSERT_EQ(0, Open(image));
    KNodeTree tree;
    EXPECT_EQ(0, m_pFs->BuildTree(&tree));
    EXPECT_NE(NULL_TREE_NODE, tree.GetRoot());
}

TEST_F(NtfsDamaged, EveryBootSectorByteChangedNeverFaults)
{
    // Each byte of the boot sector's parameter block, set to three values, on
    // one volume whose backup boot sector is gone.
    KBytesVolume volume(m_image);
    std::vector<u8>& data = volume.Data();
    memset(data.data() + data.size() - 512, 0, 512);
    for (size_t nAt = 3; nAt < 0x50; ++nAt)
    {
        const u8 byOld = data[nAt];
        for (u8 byValue : {u8(0x00), u8(0x80), u8(0xFF)})
        {
            data[nAt] = byValue;
            KNtfsFileSystem fs;
            fs.SetVolumeIO(&volume);
            const int nStatus = fs.LoadRecords(-1);
            EXPECT_TRUE(nStatus == 0 || nStatus == 87) << nAt << " " << int(byValue);
        }
        data[nAt] = byOld;
    }
}
}  // namespace
