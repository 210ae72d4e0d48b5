/*
 * Checks the conversions between UTF-16 bytes and UTF-8, and the copy of a raw encrypted backup to
 * its final name. The conversion tests build their input with Utf16 and surround the output with
 * marker bytes, so both the text and the bytes after it are checked. The copy tests write a source
 * into a temporary folder, call ConvertNtfsEfsTempFile and then look at the status, the target,
 * the source and sometimes the folder. Time zone, file-size limit and signal handling belong to
 * the whole process, so tests that change them put them back or work in a child process.
 */
#include "platform/efs/EfsLib.h"

#include "platform/PlatformTime.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// Writes the low byte of each unit first, whatever the byte order of the machine. No closing zero
// is added, and a surrogate pair stays two units: U+1F600 becomes the four bytes 3D D8 00 DE.
std::vector<u8> Utf16(const std::u16string& str)
{
    std::vector<u8> v;
    for (char16_t c : str)
    {
        v.push_back(static_cast<u8>(c));
        v.push_back(static_cast<u8>(c >> 8));
    }
    return v;
}

// Converts into a buffer of nOutSize bytes followed by guard bytes, and checks
// that nothing past nOutSize was written.
std::string ToAnsi(const std::vector<u8>& wide, int nOutSize, int nWideBytes = -1)
{
    std::vector<char> out(static_cast<size_t>(nOutSize) + 16, '\xAA');
    const int n = UnicodeToAnsi(out.data(), nOutSize, wide.data(),
                                nWideBytes < 0 ? static_cast<int>(wide.size()) : nWideBytes);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, nOutSize);
    // Starts at the returned length, not at nOutSize. This also catches a closing zero, or the
    // first bytes of a character that did not fit.
    for (size_t i = static_cast<size_t>(n); i < out.size(); ++i)
        EXPECT_EQ(out[i], '\xAA') << "byte " << i << " written past the text";
    return std::string(out.data(), static_cast<size_t>(n));
}

std::string Repeat(const std::string& str, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += str;
    return s;
}
}  // namespace

TEST(UnicodeToAnsi, Conversions)
{
    struct Case { const char* pszName; std::vector<u8> wide; int nOutSize; std::string strOut; };
    const std::string EURO = "\xE2\x82\xAC", E_ACUTE = "\xC3\xA9", FFFD = "\xEF\xBF\xBD", GRIN = "\xF0\x9F\x98\x80";
    // An unpaired surrogate becomes U+FFFD and the unit after it is still converted on its own: in
    // D83D D83D DE00 the first is replaced and the other two form a pair. Sizes are in bytes, and
    // a character that does not fit whole is left out: 764 bytes hold 254 euros (762 bytes), 511
    // hold 170 (510), and 255 bytes hold 127 e-acutes (254).
    const Case cases[] = {
        {"ASCII", Utf16(u"$MFT"), 255, "$MFT"},
        {"two-byte", Utf16(u"caf\u00E9"), 255, "caf" + E_ACUTE},
        {"three-byte", Utf16(u"\u20AC"), 255, EURO},
        {"surrogate pair", Utf16(u"\U0001F600"), 255, GRIN},
        {"unpaired high surrogate at the end", Utf16(u"a\xD83D"), 255, "a" + FFFD},
        {"unpaired high surrogate before a letter", Utf16(u"\xD83D" u"b"), 255, FFFD + "b"},
        {"unpaired low surrogate", Utf16(u"\xDE00" u"c"), 255, FFFD + "c"},
        {"two high surrogates", Utf16(u"\xD83D\xD83D\xDE00"), 255, FFFD + GRIN},
        {"zero character kept", Utf16(std::u16string(u"a\0b", 3)), 255, std::string("a\0b", 3)},
        {"empty", {}, 255, ""},
        // Truncation only on a character boundary.
        {"three euros in 8 bytes", Utf16(u"\u20AC\u20AC\u20AC"), 8, EURO + EURO},
        {"three euros in 9 bytes", Utf16(u"\u20AC\u20AC\u20AC"), 9, EURO + EURO + EURO},
        {"euro in 2 bytes", Utf16(u"\u20AC"), 2, ""},
        {"a and a euro in 3 bytes", Utf16(u"a\u20AC"), 3, "a"},
        {"pair in 3 bytes", Utf16(u"\U0001F600"), 3, ""},
        {"e-acute in 1 byte", Utf16(u"\u00E9"), 1, ""},
        {"size 0", Utf16(u"abc"), 0, ""},
        {"size negative", Utf16(u"abc"), -5, ""},
        // Names of 255 UTF-16 units.
        {"255 euros in 765 bytes", Utf16(std::u16string(255, u'\u20AC')), 765, Repeat(EURO, 255)},
        {"255 euros in 764 bytes", Utf16(std::u16string(255, u'\u20AC')), 764, Repeat(EURO, 254)},
        {"255 euros in 511 bytes", Utf16(std::u16string(255, u'\u20AC')), 511, Repeat(EURO, 170)},
        {"255 euros in 255 bytes", Utf16(std::u16string(255, u'\u20AC')), 255, Repeat(EURO, 85)},
        {"255 e-acutes in 511 bytes", Utf16(std::u16string(255, u'\u00E9')), 511, Repeat(E_ACUTE, 255)},
        {"255 e-acutes in 255 bytes", Utf16(std::u16string(255, u'\u00E9')), 255, Repeat(E_ACUTE, 127)},
        {"255 letters in 255 bytes", Utf16(std::u16string(255, u'x')), 255, std::string(255, 'x')},
    };
    for (const Case& c : cases)
    {
        // A negative size is raised to 0 for the allocation only. The call below still gets the
        // negative value and must write nothing.
        const int nSize = c.nOutSize < 0 ? 0 : c.nOutSize;
        std::vector<char> out(static_cast<size_t>(nSize) + 16, '\xAA');
        const int n = UnicodeToAnsi(out.data(), c.nOutSize, c.wide.data(), static_cast<int>(c.wide.size()));
        // The string is built with its length, so a zero character inside the text is compared and
        // does not end it.
        EXPECT_EQ(std::string(out.data(), static_cast<size_t>(n > 0 ? n : 0)), c.strOut) << c.pszName;
        for (size_t i = static_cast<size_t>(n > 0 ? n : 0); i < out.size(); ++i)
            ASSERT_EQ(out[i], '\xAA') << c.pszName << ": byte " << i << " written past the text";
    }
}

TEST(UnicodeToAnsi, OddByteCountIgnoresTheLastByte)
{
    // These are the bytes 61 00 62 00. Three of them hold one whole unit, "a"; one byte holds none
    // and gives an empty text.
    const std::vector<u8> wide = Utf16(u"ab");
    EXPECT_EQ(ToAnsi(wide, 10, 3), "a");
    EXPECT_EQ(ToAnsi(wide, 10, 1), "");
    // A pair cut by an odd count is an unpaired high surrogate.
    EXPECT_EQ(ToAnsi(Utf16(u"\U0001F600"), 10, 3), "\xEF\xBF\xBD");
}

TEST(UnicodeToAnsi, NullArguments)
{
    char out[4] = {'x', 'x', 'x', 'x'};
    const std::vector<u8> wide = Utf16(u"ab");
    EXPECT_EQ(UnicodeToAnsi(nullptr, 4, wide.data(), 4), 0);
    EXPECT_EQ(UnicodeToAnsi(out, 4, nullptr, 4), 0);
    // With no input the output must stay as it was; not even a closing zero is written.
    EXPECT_EQ(out[0], 'x');
}

TEST(AnsiToUnicode, Conversions)
{
    struct Case { const char* pszName; std::string strIn; int nWideSize; std::u16string strOut; };
    // Each byte that is not part of a valid sequence gives its own U+FFFD: the cut E2 82 gives
    // two, the encoded surrogate ED A0 80 three. The size counts bytes of output, so 6 holds three
    // letters. A pair needs four bytes: after "a" it fits in a size of 6 but not in 5, where it is
    // dropped whole.
    const Case cases[] = {
        {"ASCII", "Recoverd", 1024, u"Recoverd"},
        {"two and three bytes", "caf\xC3\xA9 \xE2\x82\xAC", 1024, u"caf\u00E9 \u20AC"},
        {"four bytes make a pair", "\xF0\x9F\x98\x80", 1024, u"\U0001F600"},
        {"malformed byte", "a\xFF" "b", 1024, u"a\uFFFD" u"b"},
        {"cut sequence", "a\xE2\x82", 1024, u"a\uFFFD\uFFFD"},
        {"overlong", "\xC0\xAF", 1024, u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", 1024, u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 1024, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut to the size", "abcdef", 6, u"abc"},
        {"odd size keeps whole units", "abcdef", 7, u"abc"},
        {"pair does not fit in 3 bytes", "a\xF0\x9F\x98\x80", 5, u"a"},
        {"pair fits in 6 bytes", "a\xF0\x9F\x98\x80", 6, u"a\U0001F600"},
        {"size 1", "a", 1, u""},
        {"765-byte name into 1,024 bytes", Repeat("\xE2\x82\xAC", 255), 1024, std::u16string(255, u'\u20AC')},
        {"512 letters into 1,024 bytes", std::string(600, 'y'), 1024, std::u16string(512, u'y')},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> out(static_cast<size_t>(c.nWideSize) + 16, 0xAA);
        const int n = AnsiToUnicode(out.data(), c.nWideSize, c.strIn.data(), static_cast<int>(c.strIn.size()));
        // The result is a byte count, two for each UTF-16 unit: the name of 255 euros takes 765
        // bytes in and gives 510.
        EXPECT_EQ(n, static_cast<int>(2 * c.strOut.size())) << c.pszName;
        const std::vector<u8> expected = Utf16(c.strOut);
        EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + (n > 0 ? n : 0)), expected) << c.pszName;
        for (size_t i = static_cast<size_t>(n > 0 ? n : 0); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xAA) << c.pszName << ": byte " << i;
    }
    u8 out[8];
    // A null source, a null output and an empty input all give 0, the same result as an empty
    // text.
    EXPECT_EQ(AnsiToUnicode(out, 8, nullptr, 3), 0);
    EXPECT_EQ(AnsiToUnicode(nullptr, 8, "abc", 3), 0);
    EXPECT_EQ(AnsiToUnicode(out, 8, "abc", 0), 0);
}

// The count ends at a unit that is zero, not at a single zero byte, and leaves the closing unit
// out: "$MFT" is four units, so 8.
TEST(UnicodeStringLen, CountsBytes)
{
    EXPECT_EQ(UnicodeStringLen(u"$MFT"), 8);
    EXPECT_EQ(UnicodeStringLen(u""), 0);
    EXPECT_EQ(UnicodeStringLen(u"\u20AC\u0100"), 4);  // a high byte of zero does not end it
    EXPECT_EQ(UnicodeStringLen(nullptr), 0);
}

// ---- ConvertNtfsEfsTempFile ----

namespace
{
// The stream closes at the end of the function, so the whole file is in place before the next call
// reads it. An existing file is replaced.
void WriteAll(const std::string& strPath, const std::vector<u8>& data)
{
    std::ofstream out(strPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A raw encrypted backup as the NTFS saver writes it: header, $EFS stream,
// stream header and blocks (only the sizes matter here).
std::vector<u8> BackupBytes(size_t nBytes)
{
    std::vector<u8> v(nBytes);
    // The values run through all 256 bytes before they repeat, since 31 is odd, so lost or shifted
    // data shows in a comparison.
    for (size_t i = 0; i < nBytes; ++i)
        v[i] = static_cast<u8>(i * 31 + 7);
    const u8 header[] = {0x00, 0x01, 0x00, 0x00, 'R', 0, 'O', 0, 'B', 0, 'S', 0};
    // Copies no more than the vector holds. BadSources asks for 10 bytes, fewer than the 12 of the
    // header, and gets only its first 10.
    memcpy(v.data(), header, sizeof header < nBytes ? sizeof header : nBytes);
    return v;
}

// Sets the time zone of the whole process for one scope. tzset is called after each change because
// the C library keeps the zone it last read. At the end TZ is removed, which puts the process on
// the system's default zone.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* pszTz)
    {
        setenv("TZ", pszTz, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        unsetenv("TZ");
        tzset();
    }
};

// Ticks of 100 ns in one second, the unit of the times passed to ConvertNtfsEfsTempFile.
constexpr u64 TICKS = 10000000ULL;
}  // namespace

TEST(ConvertNtfsEfsTempFile, CopiesTheBackupAndSetsTheTime)
{
    // POSIX counts the offset westwards, which is why the minus sign means a zone east of UTC.
    ScopedTimeZone tz("QDR-2");  // local = UTC + 2 h
    const std::string dir = TempDir("efs");
    ASSERT_FALSE(dir.empty());
    const std::string target = dir + "/secret.docx";
    const std::string efs = target + ".$EFS";
    // The parts add up to 71576 bytes, more than 64 KiB.
    const std::vector<u8> data = BackupBytes(66 + 300 + 42 + 512 + 65536 + 512 + 4608);
    WriteAll(efs, data);

    // 2020-01-02 03:04:05.5 UTC, held as local time.
    const u64 u64Utc = (1577934245ULL + PLAT_EPOCH_DIFF_SECONDS) * TICKS + 5000000ULL;
    const u64 u64Local = u64Utc + 2 * 3600 * TICKS;
    // The two times differ by 1000 ticks, or 100 microseconds, so the check on the nanoseconds
    // shows which was used: the second gives 500000000, the first would give 499900000.
    EXPECT_EQ(ConvertNtfsEfsTempFile(efs.c_str(), target.c_str(), u64Local - 1000, u64Local, 0x4020), 0);
    EXPECT_EQ(ReadFileBytes(target), data);
    EXPECT_EQ(ReadFileBytes(efs), data);  // the backup is left in place

    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The seconds are those of UTC again, so the call must have taken the two hours of the zone
    // off the local time.
    EXPECT_EQ(st.st_mtim.tv_sec, 1577934245);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
}

TEST(ConvertNtfsEfsTempFile, ZeroTimeLeavesTheTimeAlone)
{
    const std::string dir = TempDir("efs");
    const std::string target = dir + "/a.bin";
    const std::string efs = target + ".$EFS";
    WriteAll(efs, BackupBytes(1000));
    const time_t before = time(nullptr);
    EXPECT_EQ(ConvertNtfsEfsTempFile(efs.c_str(), target.c_str(), 0, 0, 0), 0);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The file must carry the time of the copy. A zero taken as a real time would put it centuries
    // back. One second of slack allows for file times that come from a coarser clock, slightly
    // behind time().
    EXPECT_GE(st.st_mtim.tv_sec, before - 1);
    EXPECT_EQ(ReadFileBytes(target).size(), 1000u);
}

TEST(ConvertNtfsEfsTempFile, EmptyBackup)
{
    const std::string dir = TempDir("efs");
    const std::string target = dir + "/empty";
    const std::string efs = target + ".$EFS";
    WriteAll(efs, {});
    // A backup of no bytes is copied with status 0, unlike a missing one, which is an error.
    EXPECT_EQ(ConvertNtfsEfsTempFile(efs.c_str(), target.c_str(), 0, 0, 0), 0);
    EXPECT_TRUE(ReadFileBytes(target).empty());
}

TEST(ConvertNtfsEfsTempFile, ReplacesTheSaversFileButNeverFollowsALink)
{
    const std::string dir = TempDir("efs");
    const std::string target = dir + "/exists.txt";
    const std::string efs = target + ".$EFS";
    const std::vector<u8> data = BackupBytes(500);
    WriteAll(efs, data);
    // The saver leaves its intermediate layout in the target before the call.
    WriteAll(target, {'i', 'n', 't', 'e', 'r'});
    EXPECT_EQ(ConvertNtfsEfsTempFile(efs.c_str(), target.c_str(), 0, 0, 0), 0);
    EXPECT_EQ(ReadFileBytes(target), data);

    // A symbolic link in the target's place is refused and not followed.
    const std::string victim = dir + "/victim";
    WriteAll(victim, {'v'});
    const std::string link = dir + "/link";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    // The link itself is refused, though it leads to a regular file, and the file behind it must
    // keep its one byte.
    EXPECT_EQ(ConvertNtfsEfsTempFile(efs.c_str(), link.c_str(), 0, 0, 0), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadFileBytes(victim), (std::vector<u8>{'v'}));
    // A dangling link is not followed either.
    const std::string dangling = dir + "/dangling";
    ASSERT_EQ(symlink((dir + "/nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_EQ(ConvertNtfsEfsTempFile(efs.c_str(), dangling.c_str(), 0, 0, 0), ERROR_FILE_EXISTS);
    // Creating a file through the dangling link would make "nowhere" appear, so its absence shows
    // that the link was not followed.
    EXPECT_NE(access((dir + "/nowhere").c_str(), F_OK), 0);
    // A directory is refused.
    const std::string folder = dir + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(ConvertNtfsEfsTempFile(efs.c_str(), folder.c_str(), 0, 0, 0), ERROR_FILE_EXISTS);
}

TEST(ConvertNtfsEfsTempFile, BadSources)
{
    const std::string dir = TempDir("efs");
    const std::string target = dir + "/t";
    EXPECT_EQ(ConvertNtfsEfsTempFile((dir + "/missing.$EFS").c_str(), target.c_str(), 0, 0, 0), ERROR_FUNCTION_FAILED);
    // A source that fails must not leave an empty target behind.
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    // On Linux a directory can be opened for reading and fails only when it is read, so a
    // successful open alone does not prove a usable source.
    EXPECT_EQ(ConvertNtfsEfsTempFile(dir.c_str(), target.c_str(), 0, 0, 0), ERROR_FUNCTION_FAILED);  // a directory
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    EXPECT_EQ(ConvertNtfsEfsTempFile(nullptr, target.c_str(), 0, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ConvertNtfsEfsTempFile(target.c_str(), nullptr, 0, 0, 0), ERROR_INVALID_PARAMETER);
    // An empty source name counts as a bad argument, like null, and not as a file that could not
    // be found.
    EXPECT_EQ(ConvertNtfsEfsTempFile("", target.c_str(), 0, 0, 0), ERROR_INVALID_PARAMETER);
    // The target's folder does not exist.
    const std::string efs = dir + "/ok.$EFS";
    WriteAll(efs, BackupBytes(10));
    EXPECT_EQ(ConvertNtfsEfsTempFile(efs.c_str(), (dir + "/no/such/dir/t").c_str(), 0, 0, 0), ERROR_FUNCTION_FAILED);
}

TEST(ConvertNtfsEfsTempFile, FailedWriteIsReportedAndLeavesTheTargetAsItWas)
{
    // A file-size limit makes the copy fail part-way with EFBIG, as a full or
    // too small target would.
    const std::string dir = TempDir("efs");
    const std::string fresh = dir + "/big";
    const std::string written = dir + "/written";
    const std::string efs = fresh + ".$EFS";
    WriteAll(efs, BackupBytes(200000));
    WriteAll(written, {'i', 'n', 't', 'e', 'r'});
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. While it is ignored, a write beyond the limit fails
    // with EFBIG instead. The old handler is kept so that it can be put back below.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards without special rights.
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Both results are only stored here and checked after the limit and the handler are restored.
    // A failing check at this point could print into a limited file, or leave the test with the
    // limit still set.
    const int nFresh = ConvertNtfsEfsTempFile(efs.c_str(), fresh.c_str(), 0, 0, 0);
    const int nWritten = ConvertNtfsEfsTempFile(efs.c_str(), written.c_str(), 0, 0, 0);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(nFresh, ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(nWritten, ERROR_FILE_TOO_LARGE);
    // A target that did not exist must still be absent, and one that did must keep its old five
    // bytes, so a partial copy may never show under the target's name.
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);
    EXPECT_EQ(ReadFileBytes(written), (std::vector<u8>{'i', 'n', 't', 'e', 'r'}));
    EXPECT_EQ(ReadFileBytes(efs).size(), 200000u);
    // No temporary copy is left behind: the folder holds what it held.
    size_t nEntries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        nEntries += entry.is_regular_file() ? 1 : 0;
    // The two are the backup "big.$EFS" and "written".
    EXPECT_EQ(nEntries, 2u);
}

TEST(ConvertNtfsEfsTempFile, FileSizeLimitIsAFailureNotTheEndOfTheProcess)
{
    // No handler of its own: the copy must not die of SIGXFSZ at the limit.
    const std::string dir = TempDir("efs");
    const std::string target = dir + "/big";
    const std::string efs = target + ".$EFS";
    WriteAll(efs, BackupBytes(200000));
    // The copy runs in a child, so the lowered limit, and a death by signal if it came to that, do
    // not touch the test process.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        struct rlimit limited;
        getrlimit(RLIMIT_FSIZE, &limited);
        limited.rlim_cur = 100000;
        setrlimit(RLIMIT_FSIZE, &limited);
        // _exit skips the exit handlers and the buffered output inherited from the parent, which
        // would otherwise run or print twice. An exit status carries only eight bits, so the
        // comparison below relies on the error code being less than 256.
        _exit(ConvertNtfsEfsTempFile(efs.c_str(), target.c_str(), 0, 0, 0) & 0xFF);
    }
    int nWait = 0;
    ASSERT_EQ(waitpid(pid, &nWait, 0), pid);
    // Tells a normal exit from a death by signal, and names the signal in the message. The exit
    // status below has a meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(nWait)) << "ended by signal " << (WIFSIGNALED(nWait) ? WTERMSIG(nWait) : 0);
    EXPECT_EQ(WEXITSTATUS(nWait), ERROR_FILE_TOO_LARGE);
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}
