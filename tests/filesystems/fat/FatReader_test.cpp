// The FAT reader against sleuthkit on volumes made by mkfs.fat and mtools
// (tests/fixtures/fat_volumes.sh): the listing equals fls's, every saved file
// equals its source, every saved deleted file equals icat's output, and the
// image is never written.
#include "filesystems/fat/FatFileSystem.h"
#include "tests/filesystems/fat/FatTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace
{
struct tagVolumeCase
{
    const char* pszImage;
    u64 u64Start;        // sectors before the volume on the image
    const char* pszSource;  // src/<name> of the fixture
    u32 nFatType;
};

const tagVolumeCase VOLUME_CASES[] = {
    {"fat12.img", 0, "fat12", PT_FAT12},
    {"fat16.img", 0, "fat16", PT_FAT16},
    {"fat32.img", 0, "fat32", PT_FAT32},
    {"disk.img", 2048, "p1", PT_FAT16},
    {"disk.img", 36864, "p2", PT_FAT32},
};

void PrintTo(const tagVolumeCase& c, std::ostream* pOut)
{
    *pOut << c.pszSource;
}

u8 LowerAscii(u8 c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<u8>(c + 32) : c;
}

// fls's path names our path: letters compared without case (short names
// carry case flags), a '^' of fls stands for one non-ASCII character of
// a short name, and a name fls cut short matches when ours begins with it.
// ASCII and Latin-1 letters in lower case (short names are upper case).
std::string Fold(const std::string& str)
{
    std::string strOut = str;
    for (size_t i = 0; i < strOut.size(); ++i)
    {
        const u8 c = static_cast<u8>(strOut[i]);
        if (c == 0xC3 && i + 1 < strOut.size())
        {
            const u8 d = static_cast<u8>(strOut[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97)
                strOut[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
        else
        {
            strOut[i] = static_cast<char>(LowerAscii(c));
        }
    }
    return strOut;
}

bool FlsNames(const std::string& strFlsPath, const std::string& strOursPath)
{
    const std::string strFls = Fold(strFlsPath);
    const std::string strOurs = Fold(strOursPath);
    size_t i = 0, j = 0;
    while (i < strFls.size() && j < strOurs.size())
    {
        const u8 a = static_cast<u8>(strFls[i]);
        const u8 b = static_cast<u8>(strOurs[j]);
        if (a == '^' && b >= 0x80)
        {
            ++i;
            ++j;
            while (j < strOurs.size() && (static_cast<u8>(strOurs[j]) & 0xC0) == 0x80)
                ++j;
            continue;
        }
        if (LowerAscii(a) != LowerAscii(b))
            return false;
        ++i;
        ++j;
    }
    if (i < strFls.size())
        return false;
    // fls cuts long names at 248 characters; ours may go on within the last component.
    const size_t nSlash = strFls.rfind('/');
    const size_t nLast = strFls.size() - (nSlash == std::string::npos ? 0 : nSlash + 1);
    return j == strOurs.size() || (nLast >= 240 && strOurs.find('/', j) == std::string::npos);
}

std::string FlsCommand(const tagVolumeCase& c, const std::string& strImage)
{
    return "fls -r -p -l " + (c.u64Start ? "-o " + std::to_string(c.u64Start) + " " : std::string()) +
           ShellQuote(strImage) + " 2>/dev/null";
}

class FatReaderVolumes : public ::testing::TestWithParam<tagVolumeCase>
{
protected:
    void SetUp() override
    {
        if (!HaveTool("fls") || !HaveTool("icat"))
            GTEST_SKIP() << "sleuthkit (fls, icat) is not installed";
        m_strImage = FixtureFile("fat_volumes", GetParam().pszImage);
        ASSERT_FALSE(m_strImage.empty());
        m_nHash = FileHash(m_strImage);
    }
    void TearDown() override
    {
        if (!m_strImage.empty())
        {
            EXPECT_EQ(m_nHash, FileHash(m_strImage)) << "the image was written";
        }
    }

    // The files of src/<volume>/list: path on the volume -> source file.
    std::map<std::string, std::string> Sources() const
    {
        std::map<std::string, std::string> mapOut;
        const std::string strDir = FixtureDir("fat_volumes") + "/src/" + GetParam().pszSource;
        std::ifstream list(strDir + "/list");
        for (std::string strLine; std::getline(list, strLine);)
        {
            const size_t nTab = strLine.find('\t');
            mapOut[strLine.substr(nTab + 1)] = strDir + "/" + strLine.substr(0, nTab);
        }
        return mapOut;
    }

    std::string m_strImage;
    size_t m_nHash = 0;
};

TEST_P(FatReaderVolumes, ListingEqualsFls)
{
    const tagVolumeCase& c = GetParam();
    KOpenedVolume volume;
    ASSERT_EQ(0, volume.Open(m_strImage, c.u64Start));
    const auto* pFat = dynamic_cast<KFatFileSystem*>(volume.pFileSystem);
    ASSERT_NE(nullptr, pFat);
    EXPECT_EQ(c.nFatType, pFat->GetParams().nFatType);
    // The root is named by the volume list's label (no drive letter here),
    // or by the type and size.
    const std::string strRoot = volume.tree.GetRecordName(volume.tree.GetRoot());
    const std::string strLabel = c.nFatType == PT_FAT12 ? "(FAT12) 1.41 MB"
                                 : c.u64Start == 2048   ? "(PARTONE)"
                                 : c.u64Start           ? "(PARTTWO)"
                                 : c.nFatType == PT_FAT16 ? "(SIXTEEN)"
                                                          : "(THIRTYTWO)";
    EXPECT_EQ(strLabel, strRoot);

    const std::vector<u8> vecFls = CommandOutput(FlsCommand(c, m_strImage));
    const std::vector<tagListedEntry> vecExpected = ParseFls(std::string(vecFls.begin(), vecFls.end()));
    ASSERT_GT(vecExpected.size(), 50u);
    const std::vector<tagListedEntry> vecOurs = ListTree(volume.tree);
    std::vector<bool> vecMatched(vecOurs.size(), false);
    for (const tagListedEntry& want : vecExpected)
    {
        // The tree shows no empty file (the tree builder leaves them out).
        if (!want.bFolder && want.u64Size == 0)
            continue;
        size_t k = 0;
        while (k < vecOurs.size() && (vecMatched[k] || !FlsNames(want.strPath, vecOurs[k].strPath)))
            ++k;
        ASSERT_LT(k, vecOurs.size()) << "not listed: " << want.strPath;
        vecMatched[k] = true;
        const tagListedEntry& got = vecOurs[k];
        EXPECT_EQ(want.bDeleted, got.bDeleted) << want.strPath;
        EXPECT_EQ(want.bFolder, got.bFolder) << want.strPath;
        if (!want.bFolder)
        {
            EXPECT_EQ(want.u64Size, got.u64Size) << want.strPath;
        }
    }
    for (size_t k = 0; k < vecOurs.size(); ++k)
        EXPECT_TRUE(vecMatched[k]) << "listed, but not by fls: " << vecOurs[k].strPath;
}

TEST_P(FatReaderVolumes, SavedFilesEqualSourcesAndIcat)
{
    const tagVolumeCase& c = GetParam();
    KOpenedVolume volume;
    ASSERT_EQ(0, volume.Open(m_strImage, c.u64Start));
    const std::vector<tagListedEntry> vecOurs = ListTree(volume.tree);
    const std::string strOut = TempDir(std::string("fat_save_") + c.pszSource);
    int nSaved = 0;
    auto save = [&](const tagListedEntry& entry) {
        const std::string strPath = strOut + "/" + std::to_string(++nSaved);
        EXPECT_EQ(0, volume.pFileSystem->SaveFile(entry.pRecord, strPath)) << entry.strPath;
        return ReadFileBytes(strPath);
    };

    // Every file still on the volume, byte for byte.
    const std::map<std::string, std::string> mapSources = Sources();
    ASSERT_GT(mapSources.size(), 40u);
    for (const auto& [strVolumePath, strSource] : mapSources)
    {
        const std::vector<u8> vecWant = ReadFileBytes(strSource);
        if (vecWant.empty())
            continue;
        const tagListedEntry* pEntry = nullptr;
        for (const tagListedEntry& entry : vecOurs)
            if (!entry.bDeleted && FlsNames(strVolumePath, entry.strPath))
                pEntry = &entry;
        ASSERT_NE(nullptr, pEntry) << strVolumePath;
        EXPECT_EQ(vecWant, save(*pEntry)) << strVolumePath;
    }

    // The deleted files of the last step lie where they were: icat agrees.
    const std::vector<u8> vecFls = CommandOutput(FlsCommand(c, m_strImage));
    int nDeleted = 0;
    for (const tagListedEntry& want : ParseFls(std::string(vecFls.begin(), vecFls.end())))
    {
        std::string strLower;
        for (char ch : want.strPath)
            strLower += static_cast<char>(LowerAscii(static_cast<u8>(ch)));
        if (!want.bDeleted || want.bFolder || strLower.find("one") == std::string::npos)
            continue;
        const tagListedEntry* pEntry = nullptr;
        for (const tagListedEntry& entry : vecOurs)
            if (entry.bDeleted && FlsNames(want.strPath, entry.strPath))
                pEntry = &entry;
        ASSERT_NE(nullptr, pEntry) << want.strPath;
        const std::vector<u8> vecIcat =
            CommandOutput("icat " + (c.u64Start ? "-o " + std::to_string(c.u64Start) + " " : std::string()) +
                          ShellQuote(m_strImage) + " " + std::to_string(want.u64Inode));
        EXPECT_EQ(vecIcat, save(*pEntry)) << want.strPath;
        ++nDeleted;
    }
    EXPECT_GE(nDeleted, 4);
}

INSTANTIATE_TEST_SUITE_P(Images, FatReaderVolumes, ::testing::ValuesIn(VOLUME_CASES),
                         [](const ::testing::TestParamInfo<tagVolumeCase>& info) {
                             return std::string(info.param.pszSource);
                         });
}  // namespace
