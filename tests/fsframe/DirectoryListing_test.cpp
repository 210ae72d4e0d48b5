// The exported files list: its exact layout over a small tree, its writes
// through a temporary file, and its entries over a FAT volume made by
// mkfs.fat and mtools compared with sleuthkit's fls listing of the image.
#include "device/TimeUtil.h"
#include "fsframe/DirectoryListing.h"
#include "tests/filesystems/fat/FatTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <csignal>
#include <ctime>
#include <sstream>
#include <deque>
#include <sys/resource.h>

namespace
{
// A tree of records held by the test.
struct KHandTree
{
    // The tree keeps the record pointers handed to it, and each record points into a string here.
    // A deque leaves existing elements in place on push_back. A vector would move them when it
    // grows, and with them the short names that std::string stores inside the object itself.
    std::deque<tagFileNodeHeader> records;
    std::deque<std::string> names;
    KNodeTree tree;

    // Builds a record whose name and header live as long as this struct. A time of 0 means no
    // date: RF_MODIFICATION_VALID stays off, and the listing then shows blanks in the date column.
    tagFileNodeHeader* Record(const std::string& strName, u64 u64Size, bool bFolder, u64 u64Modification)
    {
        // The string is stored before its address is taken, so pszName points at the copy held
        // here and not at the caller's argument.
        names.push_back(strName);
        tagFileNodeHeader r{};
        r.wFlags = RF_ALWAYS | RF_SIZE_VALID | (u64Modification ? RF_MODIFICATION_VALID : 0);
        r.pszName = names.back().data();
        r.u64Size = u64Size;
        r.ftModification = U64ToFileTime(u64Modification);
        r.wAttributes = bFolder ? FA_FOLDER : 0;
        r.bySource = RS_NORMAL;
        records.push_back(r);
        return &records.back();
    }
    // Children are added first in their list, so the last added comes first.
    HTreeNode Add(HTreeNode hParent, const std::string& strName, u64 u64Size, bool bFolder, u64 u64Time = 0)
    {
        return tree.AddChild(hParent, Record(strName, u64Size, bFolder, u64Time));
    }
};

u64 FileTimeOf(u16 wYear, u16 wMonth, u16 wDay, u16 wHour, u16 wMinute)
{
    // The third member is the day of the week. It is 0 for both test dates, though 5 March 2024
    // was a Tuesday, so the conversion has to work from the date alone. The 30 seconds must not
    // appear in the listing, which stops at minutes.
    SYSTEMTIME st{wYear, wMonth, 0, wDay, wHour, wMinute, 30, 0};
    FILETIME ft{};
    // EXPECT is used because an ASSERT needs a function returning void.
    EXPECT_TRUE(ConvertSystemTimeToFileTime(&st, &ft));
    return FileTimeToU64(ft);
}

std::string Listing(const KNodeTree& tree)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // An empty folder path makes the root's heading a bare backslash, so paths below it start with
    // \Docs and not with the root's own name.
    EXPECT_TRUE(WriteDirectoryListing(&tree, tree.GetRoot(), QString(), &buffer));
    return buffer.data().toStdString();
}

// A device whose writes fail once nLimit bytes have arrived.
class KFailingDevice : public QIODevice
{
public:
    // The device opens itself, since QIODevice refuses writes while it is closed.
    explicit KFailingDevice(qint64 nLimit) : m_nLimit(nLimit) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 nBytes) override
    {
        // A write that would cross the limit is refused whole and not counted. With a limit of
        // 1000 and 990 bytes written, 20 more return -1 and the count stays at 990.
        if (m_nWritten + nBytes > m_nLimit)
            return -1;
        m_nWritten += nBytes;
        return nBytes;
    }

private:
    qint64 m_nLimit;
    qint64 m_nWritten = 0;
};
}  // namespace

TEST(DirectoryListing, LayoutOfFoldersFilesDatesAndTotals)
{
    struct Case
    {
        const char* pszWhat;
        bool bChildren;
        std::string strExpected;
    };
    // The date column is 17 wide: ten for the date, two spaces, five for the time. Entries without
    // a date fill it with blanks.
    const std::string strBlank(17, ' ');
    // The file count leaves folders out but the byte total includes their sizes: a.txt with 10 and
    // Docs with 4096 give 1 file and 4106 bytes. In Docs, 5000000000 + 512 also shows that neither
    // the size nor the sum is cut to 32 bits.
    const std::vector<Case> cases = {
        {"a root without children", false, "Directory of \\\n\n\t\t0 File(s) \t0 bytes\n\n"},
        {"folders in pre-order, folder sizes in the total only", true,
         "Directory of \\\n\n"
         "03/05/2024  14:07         <DIR>  Docs\n" +
             strBlank + "            10  a.txt\n" + strBlank +
             "         <DIR>  Empty\n"
             "\t\t1 File(s) \t4106 bytes\n\n"
             "Directory of \\Docs\n\n"
             "12/31/1999  23:59    5000000000  big.iso\n" +
             strBlank +
             "         <DIR>  Sub\n"
             "\t\t1 File(s) \t5000000512 bytes\n\n"
             "Directory of \\Docs\\Sub\n\n" +
             strBlank +
             "             0  zero\n"
             "\t\t1 File(s) \t0 bytes\n\n"
             "Directory of \\Empty\n\n"
             "\t\t0 File(s) \t0 bytes\n\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        KHandTree t;
        const HTreeNode hRoot = t.tree.CreateRoot(t.Record("(LABEL)", 0, true, 0));
        ASSERT_NE(0u, hRoot);
        if (c.bChildren)
        {
            // Siblings are added in reverse, so the root lists Docs, a.txt, Empty. The blocks
            // follow in pre-order: Docs, then Sub inside it, then Empty.
            t.Add(hRoot, "Empty", 0, true);
            t.Add(hRoot, "a.txt", 10, false);
            const HTreeNode hDocs = t.Add(hRoot, "Docs", 4096, true, FileTimeOf(2024, 3, 5, 14, 7));
            const HTreeNode hSub = t.Add(hDocs, "Sub", 512, true);
            t.Add(hDocs, "big.iso", 5000000000ull, false, FileTimeOf(1999, 12, 31, 23, 59));
            t.Add(hSub, "zero", 0, false);
        }
        EXPECT_EQ(c.strExpected, Listing(t.tree));
    }
}

TEST(DirectoryListing, DeepTreesAndFailedWrites)
{
    KHandTree t;
    HTreeNode h = t.tree.CreateRoot(t.Record("root", 0, true, 0));
    // Each folder is the only child of the one before, so the path grows by two characters per
    // level, up to 6000. The headings alone come to about 9 MB, far above both write limits used
    // below.
    for (int i = 0; i < 3000; ++i)
        h = t.Add(h, "d", 0, true);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteDirectoryListing(&t.tree, t.tree.GetRoot(), QString(), &buffer));
    // One heading for the root and one for each of the 3000 nested folders.
    EXPECT_EQ(3001, buffer.data().count("Directory of "));
    EXPECT_TRUE(buffer.data().contains("Directory of \\d\\d\\d\\d\n"));

    // The limit is reached within the first few dozen folders, so the failure must travel back
    // from the middle of the walk to the return value.
    KFailingDevice failing(1000);
    EXPECT_FALSE(WriteDirectoryListing(&t.tree, t.tree.GetRoot(), QString(), &failing));

    // A write that fails midway leaves the previous file as it was and no
    // temporary file behind.
    const std::string strDir = TempDir("listing_export");
    const QString strPath = QString::fromStdString(strDir + "/list.txt");
    {
        // The inner scope destroys the QFile, which flushes and closes it before the export works
        // on the same path.
        QFile old(strPath);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous");
    }
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Once it is
    // ignored, the write fails with an error that the export can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const int nStatus = ExportFilesList(&t.tree, strPath);
    // The limit is restored before the results are checked, because a failed assertion may leave
    // the test early and later tests would inherit the 4096 bytes.
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
    EXPECT_EQ(ERROR_FUNCTION_FAILED, nStatus);
    EXPECT_EQ(ReadFileBytes(strDir + "/list.txt"), std::vector<u8>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    // Hidden files are counted too, so a leftover temporary file with a leading dot would show up.
    EXPECT_EQ(1u, QDir(QString::fromStdString(strDir)).entryList(QDir::Files | QDir::Hidden).size());

    // Here list.txt is a regular file used as a folder, so nothing can be created below it,
    // whatever rights the user has.
    EXPECT_EQ(ERROR_FUNCTION_FAILED, ExportFilesList(&t.tree, QString::fromStdString(strDir + "/list.txt/inside")));
    // A tree without a root is a success and not an error: the export replaces the old text with a
    // file of zero bytes.
    KNodeTree empty;
    ASSERT_EQ(0, ExportFilesList(&empty, strPath));
    EXPECT_TRUE(ReadFileBytes(strDir + "/list.txt").empty());
}

TEST(DirectoryListing, FatVolumeListingEqualsFls)
{
    if (!HaveTool("fls"))
        GTEST_SKIP() << "sleuthkit (fls) is not installed";
    // Local time is pinned to UTC for the whole process, and tzset makes the C library take up the
    // changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string strImage = FixtureFile("list_export", "list.img");
    ASSERT_FALSE(strImage.empty());
    KOpenedVolume volume;
    ASSERT_EQ(0, volume.Open(strImage, 0));
    const std::string strOut = TempDir("listing_fat") + "/files.txt";
    ASSERT_EQ(0, ExportFilesList(&volume.tree, QString::fromStdString(strOut)));
    const std::vector<u8> vecText = ReadFileBytes(strOut);

    // Our listing back as entries: "Directory of \a\b" blocks of lines.
    struct Line
    {
        std::string strPath, strDate;
        bool bFolder;
        u64 u64Size;
    };
    std::vector<Line> ours;
    std::string strFolder;
    std::vector<std::string> blocks;
    std::istringstream in(std::string(vecText.begin(), vecText.end()));
    for (std::string s; std::getline(in, s);)
    {
        // rfind with position 0 can match at the start alone, so this is a prefix test. The prefix
        // is 14 characters long, which leaves an empty path for the root and "Docs\Reports" for a
        // nested folder. Slashes then give the paths the form that fls prints.
        if (s.rfind("Directory of \\", 0) == 0)
        {
            strFolder = s.substr(14);
            std::replace(strFolder.begin(), strFolder.end(), '\\', '/');
            blocks.push_back(strFolder);
            continue;
        }
        // Blank lines separate the blocks, and the totals begin with a tab. What remains are entry
        // lines.
        if (s.empty() || s[0] == '\t')
            continue;
        // An entry has 17 characters of date, 14 of size and 2 spaces before the name at column
        // 33. A line of 33 or fewer has no name, and the substr calls below rely on this check.
        ASSERT_GT(s.size(), 33u) << s;
        Line line;
        line.strDate = s.substr(0, 17);
        // Takes columns 19 to 30, the right end of the size column, where "<DIR>" or the digits
        // stand. strtoull skips the leading blanks.
        const std::string strSize = s.substr(19, 12);
        line.bFolder = strSize.find("<DIR>") != std::string::npos;
        line.u64Size = line.bFolder ? 0 : std::strtoull(strSize.c_str(), nullptr, 10);
        // Entries of the root get no leading slash, so "README.TXT" and "Docs/Reports" match the
        // fls paths directly.
        line.strPath = (strFolder.empty() ? "" : strFolder + "/") + s.substr(33);
        ours.push_back(line);
    }
    const std::vector<std::string> expectedBlocks = {"", "Docs", "Docs/Reports", "Docs/Reports/2024", "Photos", "Gone"};
    for (const std::string& b : expectedBlocks)
        EXPECT_NE(std::find(blocks.begin(), blocks.end(), b), blocks.end()) << b;
    EXPECT_EQ(blocks.front(), "");

    // Every entry of fls (empty files aside: the tree leaves them out) is in
    // the listing with its size, and in the tree with its state. Names are
    // compared without case (fls applies the lower-case bits of short names,
    // the tree shows short names as stored), and deleted names may differ in
    // their first character.
    const std::vector<u8> vecFls = CommandOutput("fls -r -p -l " + ShellQuote(strImage) + " 2>/dev/null");
    const std::vector<tagListedEntry> expected = ParseFls(std::string(vecFls.begin(), vecFls.end()));
    const std::vector<tagListedEntry> tree = ListTree(volume.tree);
    // Without a minimum, an empty fls output would let the loop below pass without comparing
    // anything.
    ASSERT_GE(expected.size(), 12u);
    // Equal lengths are checked first, so one index serves both strings. For "Docs/a.txt" nFirst
    // is 5: the exception for deleted entries covers the first character of the last name and no
    // folder in front of it.
    auto sameName = [](const tagListedEntry& want, const std::string& strOurs) {
        if (strOurs.size() != want.strPath.size())
            return false;
        const size_t nFirst = want.strPath.rfind('/') + 1;  // 0 without a slash
        for (size_t i = 0; i < strOurs.size(); ++i)
            if (tolower(static_cast<unsigned char>(strOurs[i])) != tolower(static_cast<unsigned char>(want.strPath[i])) &&
                !(want.bDeleted && i == nFirst))
                return false;
        return true;
    };
    size_t nListed = 0;
    for (const tagListedEntry& want : expected)
    {
        if (!want.bFolder && want.u64Size == 0)
            continue;
        SCOPED_TRACE(want.strPath);
        const auto line = std::find_if(ours.begin(), ours.end(), [&](const Line& l) { return sameName(want, l.strPath); });
        // This must be fatal, because the iterator is dereferenced below.
        ASSERT_NE(line, ours.end());
        ++nListed;
        EXPECT_EQ(want.bFolder, line->bFolder);
        // Folder sizes are left out, since the parser above set them to 0. Of the date, the test
        // asks just that the column is filled.
        if (!want.bFolder)
        {
            EXPECT_EQ(want.u64Size, line->u64Size);
            EXPECT_NE(line->strDate, std::string(17, ' '));
        }
        // The tree is searched with the path from our own listing. Both come from the same tree,
        // so an exact comparison fits here, unlike the one with fls.
        const auto node =
            std::find_if(tree.begin(), tree.end(), [&](const tagListedEntry& e) { return e.strPath == line->strPath; });
        ASSERT_NE(node, tree.end());
        EXPECT_EQ(want.bDeleted, node->bDeleted);
    }
    // Nothing else is listed, but for the made-up folders of lost entries.
    size_t nOursOutsideLost = 0;
    for (const Line& l : ours)
        if (l.strPath.rfind("Lost Files", 0) != 0)
            ++nOursOutsideLost;
    // The loop showed that the fls entries are listed. Equal counts show the reverse, that the
    // listing adds no entry of its own.
    EXPECT_EQ(nListed, nOursOutsideLost);
}
