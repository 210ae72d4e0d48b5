/*
 * Runs the output-file functions on real files in temporary directories and checks what is left on
 * disk as well as the returned status. A name taken from a medium is first turned into one legal
 * path component, and only then is a new file created under it, so the tests use MakeSafeFileName
 * to compute the names they expect. The free functions work on a bare handle that the caller
 * closes. KOutputFile owns such a handle and removes its file on destruction unless Commit or Keep
 * came first. Each test works in its own directory, but within a test the cases may build on files
 * made by earlier ones.
 */
#include "fsframe/OutputFile.h"

#include "fsframe/FileNodeHeader.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace
{
// Returns the bare entry names of one directory level. A set makes the comparison independent of
// the order in which the system lists them, and comparing whole sets also catches files nobody
// expected.
std::set<std::string> Listing(const std::string& strDir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(strDir))
        names.insert(entry.path().filename().string());
    return names;
}

// Walks the string one character at a time and checks the bit patterns of lead and continuation
// bytes, which is enough to notice a name cut in the middle of a character. It does not check code
// point values.
bool IsValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size())
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes, and 0xE6
        // >> 4 is 14, so three. A continuation byte such as 0x80 matches no pattern, gets 0 and is
        // rejected as a start.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A character that needs more bytes than remain fails here, before the loop below could
        // index past the end.
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// A 300-byte name of two- and three-byte characters with an extension.
std::string LongName()
{
    std::string s;
    // Each pass adds five bytes, so the loop stops at exactly 290 and the substr below splits no
    // character. With ".jpeg" the name has 295 bytes, well over the limit of 255.
    while (s.size() < 290)
        s += "\xC3\xA9\xE6\x97\xA5";  // "é日"
    return s.substr(0, 290) + ".jpeg";
}

// FILETIME of a Unix time plus 100-ns ticks.
u64 FileTimeOf(i64 s64UnixSeconds, u64 u64Ticks)
{
    // FILETIME counts 100-ns ticks from 1601, which lies 11644473600 seconds before the Unix
    // epoch. Unix time 0 therefore becomes 116444736000000000.
    return (static_cast<u64>(s64UnixSeconds) + 11644473600ULL) * 10000000ULL + u64Ticks;
}

struct stat StatOf(const std::string& strPath)
{
    struct stat st{};
    stat(strPath.c_str(), &st);
    return st;
}
}  // namespace

// Covers replacement of characters, the names that mean a directory, and shortening to 255 bytes.
// When a name is shortened, the bytes come out of the stem, so that the extension and a duplicate
// number survive.
TEST(OutputFile, SafeNames)
{
    const std::string strLong = LongName();
    // The expected lengths follow from what must be kept. ".txt" takes 4 bytes and leaves 251 for
    // the stem, while "(1).txt" takes 7 and leaves 248. "(x)", "()" and a number not directly
    // before the extension do not count as a duplicate number and are cut with the stem.
    struct Case
    {
        std::string strIn;
        std::string strOut;
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"../x", ".._x"},
        {"a/b", "a_b"},
        {"/", "_"},
        {"", "_"},
        {".", "_"},
        {"..", "_"},
        {"...", "..."},
        {"a\0b"s, "a_b"},
        {"\0"s, "_"},
        {std::string(255, 'n'), std::string(255, 'n')},
        {std::string(256, 'n'), std::string(255, 'n')},
        {std::string(300, 'n') + ".txt", std::string(251, 'n') + ".txt"},
        // The "(n)" of a numbered duplicate name stays with the extension.
        {std::string(300, 'n') + "(1).txt", std::string(248, 'n') + "(1).txt"},
        {std::string(300, 'n') + "(42)", std::string(251, 'n') + "(42)"},
        {std::string(300, 'n') + "(x).txt", std::string(251, 'n') + ".txt"},
        {std::string(300, 'n') + "().txt", std::string(251, 'n') + ".txt"},
        {std::string(300, 'n') + "(1)x.txt", std::string(251, 'n') + ".txt"},
        // An extension too long to keep is clipped with the name.
        {"a." + std::string(300, 'e'), "a." + std::string(253, 'e')},
        // Stray continuation bytes are cut where they stand.
        {std::string(300, '\x80'), std::string(255, '\x80')},
    };
    for (const Case& c : cases)
    {
        // Inputs run to over 300 bytes, so the trace shows only their start.
        SCOPED_TRACE(c.strIn.substr(0, 40));
        EXPECT_EQ(c.strOut, MakeSafeFileName(c.strIn));
        EXPECT_EQ(c.strOut, MakeSafeFileName(c.strOut));  // a safe name stays as it is
    }

    const std::string strSafe = MakeSafeFileName(strLong);
    EXPECT_LE(strSafe.size(), MAX_OUTPUT_NAME_BYTES);
    // The longest character in the name has three bytes, so stopping at a character boundary gives
    // up two bytes at most.
    EXPECT_GE(strSafe.size(), MAX_OUTPUT_NAME_BYTES - 2);
    EXPECT_TRUE(IsValidUtf8(strSafe));
    EXPECT_EQ(".jpeg", strSafe.substr(strSafe.size() - 5));
    // The stem must be an unchanged prefix of the original: valid multi-byte characters are cut
    // off at the end but never replaced.
    EXPECT_EQ(strLong.substr(0, strSafe.size() - 5), strSafe.substr(0, strSafe.size() - 5));

    // The numbered names tried for an existing long name are all different.
    std::set<std::string> setNumbered{strSafe};
    for (int i = 1; i < 100; ++i)
    {
        // Takes ".jpeg" off and puts the number before it, the form in which a duplicate name is
        // tried.
        const std::string strNumbered = MakeSafeFileName(strLong.substr(0, strLong.size() - 5) + "(" +
                                                         std::to_string(i) + ").jpeg");
        EXPECT_LE(strNumbered.size(), MAX_OUTPUT_NAME_BYTES);
        // The room for the stem shrinks as the number grows. "(10).jpeg" takes 9 bytes and leaves
        // 246, which is one byte into a two-byte character, so the cut has to move back to 245.
        EXPECT_TRUE(IsValidUtf8(strNumbered));
        setNumbered.insert(strNumbered);
    }
    // The unnumbered name plus the numbers 1 to 99. If the number were cut away, the names would
    // fall together and a search for a free name could not end.
    EXPECT_EQ(setNumbered.size(), 100u);
}

// Creates a file for each hostile name and then lists the target, its subfolder and its parent, so
// a file that landed in any of these wrong places shows up.
TEST(OutputFile, MediumNamesStayInsideTheTargetDirectory)
{
    const std::string names[] = {"../x", "a/b", "", ".", "..", LongName(), "nul\0byte"s, "/etc/passwd"};
    // Every name needs a new directory because "", "." and ".." all become "_", and the second of
    // them would find the name taken.
    for (const std::string& strName : names)
    {
        SCOPED_TRACE(strName.substr(0, 40));
        // A fresh parent/target pair, with a folder "a" that must not receive "a/b".
        const std::string strParent = TempDir("outputfile");
        const std::string strDir = strParent + "/target";
        ASSERT_TRUE(fs::create_directory(strDir));
        ASSERT_TRUE(fs::create_directory(strDir + "/a"));
        // Preset to a value that is not success, so the check for 0 below proves that the call
        // writes the error on success too.
        int nError = -1;
        const i64 hFile = CreateOutputFile(strDir, strName, &nError);
        ASSERT_NE(INVALID_OUTPUT_FILE, hFile);
        EXPECT_EQ(0, nError);
        EXPECT_EQ(0, CloseOutputFile(hFile));
        // For "a/b" this is {"a", "a_b"}: the slash became part of the name instead of leading
        // into the folder.
        EXPECT_EQ((std::set<std::string>{"a", MakeSafeFileName(strName)}), Listing(strDir));
        EXPECT_TRUE(fs::is_regular_file(strDir + "/" + MakeSafeFileName(strName)));
        EXPECT_TRUE(fs::is_empty(strDir + "/a"));
        // A "../x" taken literally would appear here, beside the target.
        EXPECT_EQ(std::set<std::string>{"target"}, Listing(strParent));
    }
}

// The one-argument path form splits at the last slash and treats what follows as a name from a
// medium, so it gets the same replacements. The part before the slash is used as a directory and
// has to exist.
TEST(OutputFile, PathFormCreatesTheLastComponent)
{
    const std::string strDir = TempDir("outputfile");
    // The cases share one directory and their order matters: "/.." makes the file "_" that the
    // next case then runs into.
    struct Case
    {
        std::string strPath;
        std::string strCreated;
        int nError;
    } cases[] = {
        {strDir + "/plain.txt", "plain.txt", 0},
        {strDir + "/..", "_", 0},
        {strDir + "/", "_", ERROR_FILE_EXISTS},  // "" is "_" too, made just before
        {strDir + "/nul\0x"s, "nul_x", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strPath);
        int nError = -1;
        const i64 hFile = CreateOutputFile(c.strPath, &nError);
        EXPECT_EQ(c.nError, nError);
        // The handle is valid exactly when the error is 0; callers may test either one.
        EXPECT_EQ(c.nError == 0, hFile != INVALID_OUTPUT_FILE);
        // The failing case passes INVALID_OUTPUT_FILE here, which closing accepts.
        CloseOutputFile(hFile);
        // In the refused case this finds the file made by the case before it, which must still be
        // there.
        EXPECT_TRUE(fs::is_regular_file(strDir + "/" + c.strCreated));
    }
    fs::create_directory(strDir + "/sub");
    // The C-string form, and a directory that does not exist.
    int nError = -1;
    i64 hFile = CreateOutputFile((strDir + "/sub/c.txt").c_str(), &nError);
    ASSERT_NE(INVALID_OUTPUT_FILE, hFile);
    CloseOutputFile(hFile);
    EXPECT_TRUE(fs::is_regular_file(strDir + "/sub/c.txt"));
    // A missing directory is not created on the way. The test asks only for some error, not for a
    // particular code.
    EXPECT_EQ(INVALID_OUTPUT_FILE, CreateOutputFile((strDir + "/missing/c.txt").c_str(), &nError));
    EXPECT_NE(0, nError);
    // The cast selects the C-string form, which must refuse a null pointer before making a string
    // of it.
    EXPECT_EQ(INVALID_OUTPUT_FILE, CreateOutputFile(static_cast<const char*>(nullptr), &nError));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, nError);
}

// A name counts as taken whether it is a file, a link to a file or a link to nothing, and all
// three give the same error.
TEST(OutputFile, ExistingNamesAndLinksAreNeverOpened)
{
    const std::string strDir = TempDir("outputfile");
    {
        // The unnamed stream is destroyed at the end of the statement, so its bytes are on disk
        // before the name is tried.
        std::ofstream(strDir + "/taken") << "keep";
        std::ofstream(strDir + "/target") << "target";
    }
    fs::create_symlink(strDir + "/target", strDir + "/link");
    // An ordinary creating open would follow this link and make "nowhere", a file at a place
    // chosen by the link.
    fs::create_symlink(strDir + "/nowhere", strDir + "/dangling");
    for (const char* pszName : {"taken", "link", "dangling"})
    {
        SCOPED_TRACE(pszName);
        int nError = 0;
        EXPECT_EQ(INVALID_OUTPUT_FILE, CreateOutputFile(strDir, pszName, &nError));
        EXPECT_EQ(ERROR_FILE_EXISTS, nError);
    }
    // The sizes are those of "keep" and "target". Truncating either file, directly or through the
    // link, would make them 0.
    EXPECT_EQ(4u, fs::file_size(strDir + "/taken"));
    EXPECT_EQ(6u, fs::file_size(strDir + "/target"));
    EXPECT_FALSE(fs::exists(strDir + "/nowhere"));
}

// A NUL in the name is replaced, but in the directory it is refused, because replacing it would
// quietly pick another directory.
TEST(OutputFile, DirectoryHoldingNulIsRefused)
{
    // "dir\0/.." would open "dir" instead of the directory meant.
    const std::string strDir = TempDir("outputfile");
    ASSERT_TRUE(fs::create_directory(strDir + "/sub"));
    int nError = -1;
    EXPECT_EQ(INVALID_OUTPUT_FILE, CreateOutputFile(strDir + "/sub\0/.."s, "x", &nError));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, nError);
    // The last slash stands after the NUL here, so the split puts the NUL into the directory part
    // and the path form must refuse it as well.
    EXPECT_EQ(INVALID_OUTPUT_FILE, CreateOutputFile(strDir + "/sub\0/../x"s, &nError));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, nError);
    // Neither the directory that the truncated string names nor the one above it may have received
    // a file.
    EXPECT_TRUE(fs::is_empty(strDir + "/sub"));
    EXPECT_EQ(std::set<std::string>{"sub"}, Listing(strDir));
}

// The split only cuts at the last slash and cleans nothing. A path without a slash gets ".", a
// file in the root keeps "/" instead of an empty directory, and a trailing slash gives an empty
// name. A NUL in the name passes through, to be replaced when the file is created.
TEST(OutputFile, SplitOutputPath)
{
    struct Case
    {
        std::string strPath;
        std::string strDirectory;
        std::string strName;
    } cases[] = {
        {"/out/a.txt", "/out", "a.txt"}, {"a.txt", ".", "a.txt"}, {"/a.txt", "/", "a.txt"},
        {"/out/", "/out", ""},           {"/out/n\0x"s, "/out", "n\0x"s},
    };
    for (const Case& c : cases)
    {
        std::string strDirectory, strName;
        SplitOutputPath(c.strPath, &strDirectory, &strName);
        EXPECT_EQ(c.strDirectory, strDirectory) << c.strPath;
        EXPECT_EQ(c.strName, strName) << c.strPath;
    }
}

TEST(OutputFile, UncommittedFilesAreRemoved)
{
    // How a save ends decides whether its file stays.
    enum class End
    {
        Destroyed,  // an early return of a failed save
        Discarded,
        Committed,
        Kept,  // a cancelled save
    };
    // The loop index becomes part of the file name, so the position in this table decides which
    // names the final listing must contain.
    struct Case
    {
        End end;
        bool bStays;
    } cases[] = {{End::Destroyed, false}, {End::Discarded, false}, {End::Committed, true}, {End::Kept, true}};
    const std::string strDir = TempDir("outputfile");
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(n);
        // Raises n after the trace has taken its value. The name "../f0" is stored as ".._f0".
        const std::string strName = "../f" + std::to_string(n++);
        {
            // Lives in an inner scope so that its destructor has run before the disk is checked
            // below.
            KOutputFile file;
            EXPECT_FALSE(file.IsOpen());
            ASSERT_EQ(0, file.Create(strDir, strName));
            EXPECT_TRUE(file.IsOpen());
            EXPECT_EQ(MakeSafeFileName(strName), file.GetName());
            // The byte count is optional, and a null pointer for it is accepted.
            EXPECT_EQ(0, WriteOutputFile(file.GetHandle(), "abc", 3, nullptr));
            switch (c.end)
            {
            case End::Destroyed:
                break;
            case End::Discarded:
                file.Discard();
                break;
            case End::Committed:
                EXPECT_EQ(0, file.Commit());
                break;
            case End::Kept:
                // Keep closes the file and leaves the bytes written so far, as Commit does; here
                // both end with the same three bytes on disk.
                EXPECT_EQ(0, file.Keep());
                break;
            }
            // Every explicit ending closes the file at once, while in the Destroyed case it is
            // still open until the scope ends.
            if (c.end != End::Destroyed)
            {
                EXPECT_FALSE(file.IsOpen());
            }
        }
        const std::string strPath = strDir + "/" + MakeSafeFileName(strName);
        EXPECT_EQ(c.bStays, fs::exists(strPath));
        if (c.bStays)
        {
            EXPECT_EQ(3u, fs::file_size(strPath));
        }
    }
    // Cases 2 and 3, committed and kept, are the ones that stay.
    EXPECT_EQ((std::set<std::string>{".._f2", ".._f3"}), Listing(strDir));
}

// Removal on destruction must hit the very file that Create made, not whatever bears its name or
// sits at its old path by then.
TEST(OutputFile, OnlyTheFileItMadeIsRemoved)
{
    const std::string strDir = TempDir("outputfile");
    {
        std::ofstream(strDir + "/taken") << "keep";
    }
    // A name that exists is never opened, so nothing is removed afterwards.
    {
        KOutputFile file;
        EXPECT_EQ(ERROR_FILE_EXISTS, file.Create(strDir, "taken"));
        EXPECT_FALSE(file.IsOpen());
        // Without an open file there is nothing to commit, and this is an error so that a failed
        // Create cannot pass for a finished save.
        EXPECT_EQ(ERROR_INVALID_PARAMETER, file.Commit());
    }
    EXPECT_EQ(4u, fs::file_size(strDir + "/taken"));

    // A file that took the name since is left alone, as is the moved one.
    {
        KOutputFile file;
        ASSERT_EQ(0, file.Create(strDir, "moving"));
        // From here on the name belongs to nobody, and the next line gives it to a different file.
        // Deleting by name alone would destroy that newcomer.
        fs::rename(strDir + "/moving", strDir + "/moved");
        std::ofstream(strDir + "/moving") << "newcomer";
    }
    // The eight bytes of "newcomer".
    EXPECT_EQ(8u, fs::file_size(strDir + "/moving"));
    EXPECT_TRUE(fs::exists(strDir + "/moved"));

    // A second Create discards the first file.
    {
        KOutputFile file;
        ASSERT_EQ(0, file.Create(strDir, "first"));
        // The first file was not committed, so reusing the object gives it up just as destruction
        // would.
        ASSERT_EQ(0, file.Create(strDir, "second"));
        EXPECT_EQ(0, file.Commit());
    }
    EXPECT_FALSE(fs::exists(strDir + "/first"));
    EXPECT_TRUE(fs::exists(strDir + "/second"));

    // The directory is held open: a save whose target was renamed meanwhile
    // still removes its own file there.
    const std::string strSub = strDir + "/sub";
    ASSERT_TRUE(fs::create_directory(strSub));
    {
        KOutputFile file;
        ASSERT_EQ(0, file.Create(strSub, "x"));
        // The path used in Create no longer exists now, so a removal through that path would miss
        // the file and leave it in "sub2".
        fs::rename(strSub, strDir + "/sub2");
    }
    EXPECT_TRUE(fs::is_empty(strDir + "/sub2"));
}

// Origins are 0 for the start, 1 for the current position and 2 for the end. The steps share one
// file position, so each expected offset depends on the calls before it.
TEST(OutputFile, WriteReadAndSeek)
{
    const std::string strDir = TempDir("outputfile");
    int nError = -1;
    const i64 hFile = CreateOutputFile(strDir, "data", &nError);
    ASSERT_NE(INVALID_OUTPUT_FILE, hFile);
    u32 nDone = 0;
    EXPECT_EQ(0, WriteOutputFile(hFile, "0123456789", 10, &nDone));
    EXPECT_EQ(10u, nDone);
    EXPECT_EQ(10, SeekOutputFile(hFile, 1, 0));
    EXPECT_EQ(4, SeekOutputFile(hFile, 0, 4));
    // The zeros end the string after the bytes read, which the string comparison below needs.
    char buffer[16] = {};
    // Asks for 16 bytes from offset 4 of a 10-byte file, so 6 arrive, and a short read at the end
    // is success.
    EXPECT_EQ(0, ReadOutputFile(hFile, buffer, sizeof(buffer), &nDone));
    EXPECT_EQ(6u, nDone);  // short only at the end
    EXPECT_STREQ("456789", buffer);
    // Two before the end of ten bytes.
    EXPECT_EQ(8, SeekOutputFile(hFile, 2, -2));
    // An unknown origin and a position before the start both give -1.
    EXPECT_EQ(-1, SeekOutputFile(hFile, 3, 0));
    EXPECT_EQ(-1, SeekOutputFile(hFile, 0, -1));
    EXPECT_EQ(0, CloseOutputFile(hFile));
    EXPECT_EQ(10u, fs::file_size(strDir + "/data"));

    EXPECT_EQ(ERROR_INVALID_PARAMETER, WriteOutputFile(INVALID_OUTPUT_FILE, "x", 1, &nDone));
    // A refused call also resets the count, which still held 6 from the read.
    EXPECT_EQ(0u, nDone);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, WriteOutputFile(hFile, "x", -1, &nDone));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, ReadOutputFile(INVALID_OUTPUT_FILE, buffer, 1, &nDone));
    // Closing no file is success, so cleanup code can close without asking first.
    EXPECT_EQ(0, CloseOutputFile(INVALID_OUTPUT_FILE));
}

// A write that stores less than asked must come back as an error together with the number of bytes
// that did get stored.
TEST(OutputFile, RefusedWritesAreFailures)
{
    // A full disk.
    const int fdFull = open("/dev/full", O_WRONLY | O_CLOEXEC);
    // Linux offers this device, on which every write fails for lack of space. Where it cannot be
    // opened, this part is skipped.
    if (fdFull >= 0)
    {
        // Starts at a wrong value to show that the failing call sets it to 0.
        u32 nDone = 99;
        EXPECT_EQ(ERROR_DISK_FULL, WriteOutputFile(fdFull, "abc", 3, &nDone));
        EXPECT_EQ(0u, nDone);
        close(fdFull);
    }

    // A write past the file-size limit of a child process: 223 with the bytes
    // that fitted, and the process survives SIGXFSZ.
    const std::string strDir = TempDir("outputfile");
    // Runs only in a child process, because the limit would hold for every later file of this one
    // and lowering the hard limit cannot normally be undone.
    auto write = [&] {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        int nError = 0;
        const i64 hFile = CreateOutputFile(strDir, "big", &nError);
        static char s_data[4000];
        u32 nDone = 0;
        // Of the 4000 bytes the system takes the first 1000, and refuses the rest with an error
        // and a signal that by default ends the process.
        const int nStatus = WriteOutputFile(hFile, s_data, sizeof(s_data), &nDone);
        // The exit code carries the verdict to the parent, 0 only if both the status and the count
        // are right.
        _exit(nStatus == ERROR_FILE_TOO_LARGE && nDone == 1000 ? 0 : 1);
    };
    EXPECT_EXIT(write(), testing::ExitedWithCode(0), "");
}

// Uses the modification time only if the record flags it as valid, converts it from local time
// where the record says so, and otherwise leaves the file's times alone.
TEST(OutputFile, TimesComeFromTheValidModificationTime)
{
    const std::string strDir = TempDir("outputfile");
    const i64 s64When = 1577934245;  // 2020-01-02 03:04:05 UTC
    // The 5000000 extra ticks are half a second and show that the fraction survives, as 500000000
    // ns.
    const u64 u64When = FileTimeOf(s64When, 5000000);
    const char* pszOldTz = getenv("TZ");
    // Copied because the pointer from getenv may no longer hold the old value once setenv has run.
    const std::string strOldTz = pszOldTz ? pszOldTz : "";
    setenv("TZ", "UTC-2", 1);  // local time is two hours ahead of UTC
    tzset();

    // The local-time case stores a value 7200 seconds later, the two hours of the zone set above,
    // and must end at the same instant as the others. A time of 0 means none and is no error,
    // while a value with the top bit set is refused.
    struct Case
    {
        u16 wFlags;
        u8 bySource;
        u64 u64Modification;
        int nResult;
        bool bSet;
    } cases[] = {
        {RF_MODIFICATION_VALID, RS_NORMAL, u64When, 0, true},
        {RF_MODIFICATION_VALID | RF_CREATION_VALID, RS_NORMAL, u64When, 0, true},
        {RF_MODIFICATION_VALID, RS_LOCAL_TIME, u64When + 7200ULL * 10000000ULL, 0, true},
        {RF_CREATION_VALID, RS_NORMAL, u64When, 0, false},  // only the creation time is valid
        {0, RS_NORMAL, u64When, 0, false},
        {RF_MODIFICATION_VALID, RS_NORMAL, 0, 0, false},  // no time
        {RF_MODIFICATION_VALID, RS_NORMAL, 0x8000000000000000ULL, ERROR_INVALID_PARAMETER, false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(n);
        const std::string strName = "t" + std::to_string(n++);
        int nError = -1;
        const i64 hFile = CreateOutputFile(strDir, strName, &nError);
        ASSERT_NE(INVALID_OUTPUT_FILE, hFile);
        tagFileNodeHeader record{};
        record.wFlags = c.wFlags;
        record.bySource = c.bySource;
        // A clearly different time, so that using the creation time by mistake would show up in
        // the checks.
        record.ftCreation = U64ToFileTime(FileTimeOf(1000000000, 0));
        record.ftModification = U64ToFileTime(c.u64Modification);
        EXPECT_EQ(c.nResult, SetOutputFileTimes(hFile, &record));
        CloseOutputFile(hFile);
        const struct stat st = StatOf(strDir + "/" + strName);
        if (c.bSet)
        {
            EXPECT_EQ(s64When, st.st_mtim.tv_sec);
            EXPECT_EQ(500000000, st.st_mtim.tv_nsec);
            // The access time gets the modification time too.
            EXPECT_EQ(s64When, st.st_atim.tv_sec);
        }
        else
        {
            EXPECT_GT(st.st_mtim.tv_sec, s64When);  // left as the system set it
        }
    }
    EXPECT_EQ(ERROR_INVALID_PARAMETER, SetOutputFileTimes(INVALID_OUTPUT_FILE, nullptr));

    // The pointer serves only as a flag here: a variable that was unset must be removed again, not
    // set to an empty string.
    if (pszOldTz)
        setenv("TZ", strOldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
