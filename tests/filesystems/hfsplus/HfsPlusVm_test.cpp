// The HFS+ reader on a volume that Linux's hfsplus driver changed in a small
// virtual machine (tests/fixtures/hfs_vm.sh): two files fragmented by
// interleaved appends, one rewritten, a folder and a file deleted. Normal entries against
// fls, saved files against the bytes written, deleted files listed as such.
#include "filesystems/hfsplus/HfsPlusFileSystem.h"

#include "tests/filesystems/hfsplus/HfsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
struct tagVm
{
    std::string strDir = FixtureDir("hfs_vm");
    std::shared_ptr<std::vector<u8>> pImage;
    std::unique_ptr<KBytesVolume> pVolume;
    KHFSPlusFileSystem fs;

    // Empty when the machine could run, else why not.
    std::string Skip()
    {
        if (std::filesystem::exists(strDir + "/skip.txt"))
        {
            const std::vector<u8> vecWhy = ReadFileBytes(strDir + "/skip.txt");
            return std::string(vecWhy.begin(), vecWhy.end());
        }
        pImage = LoadImage(strDir + "/vol.img");
        pVolume = std::make_unique<KBytesVolume>(pImage);
        fs.SetVolumeIO(pVolume.get());
        return "";
    }
    const KHfsPlusFileNode& Store() { return *static_cast<KHfsPlusFileNode*>(fs.GetFileNode()); }
};

// fls shows the NUL characters of the private folder's name as '^'; the
// reader leaves them out.
std::set<std::string> FlsWithoutNuls(const std::string& strPath)
{
    std::set<std::string> setOut;
    for (std::string strEntry : FlsEntries(strPath))
    {
        const size_t nAt = strEntry.find("^^^^");
        if (nAt != std::string::npos)
            strEntry.erase(nAt, 4);
        setOut.insert(strEntry);
    }
    return setOut;
}
}  // namespace

TEST(HfsPlusVm, NormalEntriesAndFragmentedFiles)
{
    tagVm vm;
    const std::string strSkip = vm.Skip();
    if (!strSkip.empty())
        GTEST_SKIP() << strSkip;
    ASSERT_EQ(vm.fs.LoadRecords(-1), 0);
    EXPECT_EQ(StoreEntries(vm.Store()), FlsWithoutNuls(vm.strDir + "/vol.fls"));
    // Both appended files have extents in the overflow file.
    const tagHfsPlusFileNode* pChanged = FindRecord(vm.Store(), "changed.txt");
    ASSERT_NE(pChanged, nullptr);
    EXPECT_EQ(StreamBytes(vm.fs, pChanged), ReadFileBytes(vm.strDir + "/changed.txt"));
    for (const char* pszName : {"frag1.bin", "frag2.bin"})
    {
        const tagHfsPlusFileNode* p = FindRecord(vm.Store(), pszName);
        ASSERT_NE(p, nullptr) << pszName;
        size_t nOverflow = 0;
        for (const HfsExtentIndexEntry& entry : vm.fs.GetExtentIndex())
            nOverflow += entry.nFileId == static_cast<u32>(p->u64Id);
        EXPECT_GE(nOverflow, 1u) << pszName;
        const std::string strOut = TempDir("hfs_vm");
        ASSERT_EQ(vm.fs.SaveFile(p, strOut, pszName), 0) << pszName;
        EXPECT_EQ(ReadFileBytes(strOut + "/" + pszName), ReadFileBytes(vm.strDir + "/" + pszName)) << pszName;
    }
    for (const char* pszPath : {"keep.txt", "dir/inner.txt"})
    {
        const std::string strName = std::filesystem::path(pszPath).filename().string();
        const tagHfsPlusFileNode* p = FindRecord(vm.Store(), strName);
        ASSERT_NE(p, nullptr) << pszPath;
        EXPECT_EQ(StreamBytes(vm.fs, p), ReadFileBytes(vm.strDir + "/src/" + pszPath)) << pszPath;
    }
}

TEST(HfsPlusVm, DeletedFilesAreListedAsDeleted)
{
    tagVm vm;
    const std::string strSkip = vm.Skip();
    if (!strSkip.empty())
        GTEST_SKIP() << strSkip;
    ASSERT_EQ(vm.fs.LoadRecords(-1), 0);
    std::set<std::string> setDeleted;
    std::ifstream in(vm.strDir + "/deleted.txt");
    for (std::string strLine; std::getline(in, strLine);)
        setDeleted.insert(strLine);
    int nListed = 0;
    for (int i = 2; i < vm.Store().GetCount(); ++i)
    {
        const tagHfsPlusFileNode* p = vm.Store().GetRecord(i);
        if (!(p->bySource & RS_DELETED) || (p->wAttributes & FA_FOLDER))
            continue;
        const std::string strName = p->pszName;
        const std::string strPath = setDeleted.count(strName) ? strName : "deldir/" + strName;
        ASSERT_TRUE(setDeleted.count(strPath)) << strName;
        // Nothing was written after the deletions: their blocks are intact.
        EXPECT_EQ(StreamBytes(vm.fs, p), ReadFileBytes(vm.strDir + "/src/" + strPath)) << strName;
        ++nListed;
    }
    EXPECT_GE(nListed, 1);
}
