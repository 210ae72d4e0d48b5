/*
 * Turns cue sheet text into a disc layout in three stages: parsing the lines into a CueSheet,
 * asking the caller's lookup for the path and size of each named file, and laying the tracks end
 * to end on one running LBA. The parser keeps the state of the open track beside the sheet, since
 * whether a line is legal depends on the lines before it. Times in the sheet count frames within a
 * file, so layout converts them to bytes with each track's own sector size. Every stage clears its
 * output first and leaves it empty on failure.
 */
#include "platform/CueSheet.h"

#include <cstring>
#include <optional>

namespace
{
constexpr u32 FRAMES_PER_SECOND = 75;
constexpr u32 FRAMES_PER_MINUTE = 60 * FRAMES_PER_SECOND;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

// Splits one line into words; a word in double quotes may hold blanks and
// must be followed by a blank or the end of the line. False for an
// unterminated quote.
bool SplitLine(std::string_view line, std::vector<std::string_view>* pWords)
{
    pWords->clear();
    size_t i = 0;
    while (true)
    {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size())
            return true;
        if (line[i] == '"')
        {
            const size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos)
                return false;
            if (end + 1 < line.size() && !IsBlank(line[end + 1]))
                return false;
            // The quotes are dropped, and a pair with nothing between them still counts as a word.
            // The words are views into the line, not copies.
            pWords->push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        }
        else
        {
            const size_t start = i;
            while (i < line.size() && !IsBlank(line[i]))
                ++i;
            pWords->push_back(line.substr(start, i - start));
        }
    }
}

// A decimal number of 1 to nMaxDigits digits, at most nMax.
std::optional<u32> Number(std::string_view word, size_t nMaxDigits, u32 nMax)
{
    // The length limit also keeps v from overflowing: callers allow at most 3 digits, so it stays
    // below 1,000. Leading zeros count as digits, so 001 fails where two are allowed.
    if (word.empty() || word.size() > nMaxDigits)
        return std::nullopt;
    u32 v = 0;
    for (char c : word)
    {
        if (!IsDigit(c))
            return std::nullopt;
        v = v * 10 + static_cast<u32>(c - '0');
    }
    if (v > nMax)
        return std::nullopt;
    return v;
}

// mm:ss:ff as a frame count.
std::optional<u32> Time(std::string_view word)
{
    const size_t c1 = word.find(':');
    if (c1 == std::string_view::npos)
        return std::nullopt;
    const size_t c2 = word.find(':', c1 + 1);
    if (c2 == std::string_view::npos)
        return std::nullopt;
    const auto m = Number(word.substr(0, c1), 3, CUE_MAX_MINUTES);
    const auto s = Number(word.substr(c1 + 1, c2 - c1 - 1), 2, 59);
    // A third colon ends up in this last part, where Number refuses it as a non-digit.
    const auto f = Number(word.substr(c2 + 1), 2, FRAMES_PER_SECOND - 1);
    if (!m || !s || !f)
        return std::nullopt;
    // For example, 01:02:03 is 4,500 + 150 + 3 = 4,653 frames.
    return *m * FRAMES_PER_MINUTE + *s * FRAMES_PER_SECOND + *f;
}

// The mode also settles how many bytes each frame takes in the file, so an unknown one refuses the
// sheet: no offset after it could be worked out.
std::optional<CdTrackMode> TrackMode(std::string_view word)
{
    if (SameWord(word, "AUDIO"))
        return CdTrackMode::Audio;
    if (SameWord(word, "MODE1/2048"))
        return CdTrackMode::Mode1_2048;
    if (SameWord(word, "MODE1/2352"))
        return CdTrackMode::Mode1_2352;
    if (SameWord(word, "MODE2/2352"))
        return CdTrackMode::Mode2_2352;
    return std::nullopt;
}

// The last path component of a FILE name; empty when it names no plain file.
std::string_view PlainName(std::string_view name)
{
    // Both kinds of slash separate, so C:\img\a.bin gives a.bin and no directory part reaches the
    // lookup. A name ending in a slash comes out empty.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name = name.substr(slash + 1);
    if (name == "." || name == "..")
        return {};
    return name;
}

// These lines do not affect the layout. They are skipped before their words are split, so an
// unbalanced quote in a TITLE does no harm.
bool IsIgnoredKeyword(std::string_view word)
{
    static const char* const kIgnored[] = {"REM",  "TITLE", "PERFORMER", "SONGWRITER",
                                           "CATALOG", "FLAGS", "ISRC",   "CDTEXTFILE"};
    for (const char* k : kIgnored)
        if (SameWord(word, k))
            return true;
    return false;
}

// The state of the track being read.
struct TrackState
{
    bool bOpen = false;       // a TRACK line was read
    int nLastIndex = -1;      // number of its last INDEX, -1 before any
    bool bPregap = false;
    bool bPostgap = false;
};

// Reads a sheet line by line, with one handler for each keyword that checks the arguments and the
// order before it writes to the sheet. Finish must follow the last line, because only there does
// an incomplete last track or file show.
class KCueParser
{
public:
    explicit KCueParser(CueSheet* pSheet) : m_pSheet(pSheet) {}

    bool Line(std::string_view line)
    {
        // The keyword decides whether the rest of the line is read at all.
        size_t i = 0;
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        size_t end = i;
        while (end < line.size() && !IsBlank(line[end]))
            ++end;
        const std::string_view keyword = line.substr(i, end - i);
        if (keyword.empty() || IsIgnoredKeyword(keyword))
            return true;
        // The keyword is left out, so m_words[0] is the first argument.
        if (!SplitLine(line.substr(end), &m_words))
            return false;
        if (SameWord(keyword, "FILE"))
            return File();
        if (SameWord(keyword, "TRACK"))
            return Track();
        if (SameWord(keyword, "INDEX"))
            return Index();
        if (SameWord(keyword, "PREGAP"))
            return Pregap();
        if (SameWord(keyword, "POSTGAP"))
            return Postgap();
        return false;
    }

    // A sheet without a FILE line passes CloseFile, so the track check is what refuses it.
    bool Finish() { return CloseFile() && !m_pSheet->tracks.empty(); }

private:
    bool File()
    {
        if (m_words.size() != 2 || !SameWord(m_words[1], "BINARY"))
            return false;
        // The file before must be complete before a new one is added.
        if (!CloseFile() || m_pSheet->files.size() >= CUE_MAX_TRACKS)
            return false;
        const std::string_view name = PlainName(m_words[0]);
        if (name.empty())
            return false;
        m_pSheet->files.emplace_back(name);
        // The next TRACK is now the first of its file, which frees its first index from the
        // comparison with the track before; a count still at 0 later makes CloseFile fail.
        m_nFileTracks = 0;
        return true;
    }

    bool Track()
    {
        if (m_pSheet->files.empty() || m_words.size() != 2 || !CloseTrack())
            return false;
        const auto number = Number(m_words[0], 2, CUE_MAX_TRACKS);
        const auto mode = TrackMode(m_words[1]);
        // Numbers must run 1, 2, 3 without a gap across all files, so a track's number is its
        // position in the list plus one.
        if (!number || !mode || *number != m_pSheet->tracks.size() + 1)
            return false;
        CueTrack t;
        t.nNumber = static_cast<u8>(*number);
        t.eMode = *mode;
        t.nFile = static_cast<u32>(m_pSheet->files.size() - 1);
        m_pSheet->tracks.push_back(t);
        m_track = TrackState();
        m_track.bOpen = true;
        ++m_nFileTracks;
        return true;
    }

    bool Index()
    {
        if (!m_track.bOpen || m_track.bPostgap || m_words.size() != 2)
            return false;
        const auto number = Number(m_words[0], 2, 99);
        const auto frame = Time(m_words[1]);
        if (!number || !frame)
            return false;
        CueTrack& t = m_pSheet->tracks.back();
        // Signed, to compare with the -1 that stands for no index yet.
        const int n = static_cast<int>(*number);
        // 00 (optional), then 01, then any higher numbers in increasing order.
        if (n <= m_track.nLastIndex || (m_track.nLastIndex < 1 && n > 1))
            return false;
        if (m_track.nLastIndex < 0)
        {
            // The track's first index lies after every index of the track
            // before it in the same file, and leaves that track a sector.
            if (m_nFileTracks > 1)
            {
                const CueTrack& prev = m_pSheet->tracks[m_pSheet->tracks.size() - 2];
                // If the previous track has only INDEX 01 at frame 100, 100 is refused here and
                // 101 is accepted. Frames restart with each file, so a file's first track skips
                // this test.
                if (*frame <= prev.nIndex1Frame || *frame < prev.nLastFrame)
                    return false;
            }
            t.nFirstFrame = *frame;
        }
        else if (*frame < t.nLastFrame)
            return false;
        // Indexes from 02 on are kept only through nLastFrame, which holds later indexes to rising
        // positions.
        if (n == 1)
            t.nIndex1Frame = *frame;
        t.nLastFrame = *frame;
        m_track.nLastIndex = n;
        return true;
    }

    bool Pregap()
    {
        // A PREGAP comes at most once, between the TRACK line and its first INDEX.
        if (!m_track.bOpen || m_track.bPregap || m_track.nLastIndex >= 0 || m_words.size() != 1)
            return false;
        const auto frames = Time(m_words[0]);
        if (!frames)
            return false;
        m_pSheet->tracks.back().nPregap = *frames;
        m_track.bPregap = true;
        return true;
    }

    bool Postgap()
    {
        // A POSTGAP needs INDEX 01 before it, and once it is read Index refuses further indexes
        // for the track.
        if (!m_track.bOpen || m_track.bPostgap || m_track.nLastIndex < 1 || m_words.size() != 1)
            return false;
        const auto frames = Time(m_words[0]);
        if (!frames)
            return false;
        m_pSheet->tracks.back().nPostgap = *frames;
        m_track.bPostgap = true;
        return true;
    }

    // A track is complete once it has its INDEX 01.
    bool CloseTrack() { return !m_track.bOpen || m_track.nLastIndex >= 1; }

    // A file is complete once it holds a complete track.
    bool CloseFile()
    {
        if (m_pSheet->files.empty())
            return true;
        return m_nFileTracks > 0 && CloseTrack();
    }

    CueSheet* m_pSheet;
    // Arguments of the line in hand, as views into the caller's text; valid only while that text
    // lives.
    std::vector<std::string_view> m_words;
    TrackState m_track;
    // Tracks read since the last FILE line.
    u32 m_nFileTracks = 0;
};
}  // namespace

bool ParseCueSheet(std::string_view text, CueSheet* pSheet)
{
    *pSheet = CueSheet();
    if (text.size() > CUE_MAX_BYTES || text.find('\0') != std::string_view::npos)
        return false;
    // A UTF-8 byte order mark would otherwise stick to the first keyword and make it unknown.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    KCueParser parser(pSheet);
    size_t pos = 0;
    while (pos < text.size())
    {
        // CR, LF and CR LF all end a line; the last gives an extra empty line, which the parser
        // accepts.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        if (!parser.Line(text.substr(pos, end - pos)))
        {
            *pSheet = CueSheet();
            return false;
        }
        pos = end + 1;
    }
    if (!parser.Finish())
    {
        *pSheet = CueSheet();
        return false;
    }
    return true;
}

// fileSizes must follow the order of sheet.files. Take a file of 1,000 audio frames with track 1
// at frame 0 and track 2 with INDEX 00 at 400 and INDEX 01 at 550: the extents are LBA 0-399 and
// 400-999, track 1 has start 0 and size 400, track 2 start 550 and size 450.
bool LayoutCueSheet(const CueSheet& sheet, const std::vector<u64>& fileSizes, CdDisc* pDisc)
{
    *pDisc = CdDisc();
    if (sheet.tracks.empty() || fileSizes.size() != sheet.files.size())
        return false;

    CdDisc disc;
    disc.files = sheet.files;
    disc.fileSizes = fileSizes;
    u64 cursor = 0;        // next LBA of the disc
    u64 nRegionByte = 0;   // byte of its file where the current track's stretch begins
    u32 nRegionFrame = 0;  // frame of its file where it begins
    const size_t nTracks = sheet.tracks.size();
    for (size_t i = 0; i < nTracks; ++i)
    {
        const CueTrack& t = sheet.tracks[i];
        if (t.nFile >= fileSizes.size())
            return false;
        const bool bFirstInFile = i == 0 || sheet.tracks[i - 1].nFile != t.nFile;
        const bool bLastInFile = i + 1 == nTracks || sheet.tracks[i + 1].nFile != t.nFile;
        const u64 nSectorBytes = CdStoredSectorBytes(t.eMode);

        // The track's stretch of its file: from its first index (the start of
        // the file for the file's first track) to the next track's first
        // index, or to the end of the file. The parser gives indexes in
        // order; a sheet made otherwise is refused here, never wrapped.
        if (t.nFirstFrame > t.nIndex1Frame)
            return false;
        if (bFirstInFile)
        {
            nRegionByte = 0;
            nRegionFrame = 0;
        }
        else
        {
            const CueTrack& prev = sheet.tracks[i - 1];
            // The distance is measured in the previous track's sectors: 100 frames of MODE1/2048
            // move the offset by 204,800 bytes. The subtraction cannot wrap, because the previous
            // round required this first index to lie beyond its own INDEX 01.
            nRegionByte += static_cast<u64>(t.nFirstFrame - nRegionFrame) * CdStoredSectorBytes(prev.eMode);
            nRegionFrame = t.nFirstFrame;
        }
        const u64 nFileSize = fileSizes[t.nFile];
        const u64 nIndex1Byte = nRegionByte + static_cast<u64>(t.nIndex1Frame - nRegionFrame) * nSectorBytes;
        if (nIndex1Byte > nFileSize || nFileSize - nIndex1Byte < nSectorBytes)
            return false;  // the file ends before the sector INDEX 01 names
        u64 nRegionFrames;
        // The check above puts nRegionByte within the file, so the subtraction cannot wrap.
        // Division drops an incomplete sector at the end of the file.
        if (bLastInFile)
            nRegionFrames = (nFileSize - nRegionByte) / nSectorBytes;
        else if (sheet.tracks[i + 1].nFirstFrame > t.nIndex1Frame)
            nRegionFrames = sheet.tracks[i + 1].nFirstFrame - nRegionFrame;
        else
            return false;

        // The index this track will have once it is pushed below; its extents are added before
        // that and refer to it.
        const u32 nTrack = static_cast<u32>(disc.tracks.size());
        // Appends a stretch at the cursor and moves the cursor past it. An empty stretch adds no
        // extent, and the count is compared with the room left, so the sum cannot overflow. File
        // -1 marks sectors that no file stores.
        auto add = [&](u64 nCount, int nFile, u64 u64Offset) {
            if (nCount == 0)
                return true;
            if (nCount > CD_MAX_DISC_SECTORS - cursor)
                return false;
            CdExtent e;
            e.nLba = static_cast<u32>(cursor);
            e.nCount = static_cast<u32>(nCount);
            e.nTrack = nTrack;
            e.nFile = nFile;
            e.u64Offset = u64Offset;
            disc.extents.push_back(e);
            cursor += nCount;
            return true;
        };
        // Must come before nStart is taken, so that the track starts after its pregap: with the
        // cursor at 1,000 and a PREGAP of 00:02:00, the file's sectors begin at LBA 1,150.
        if (!add(t.nPregap, -1, 0))
            return false;
        CdTrack track;
        track.nNumber = t.nNumber;
        track.eMode = t.eMode;
        track.nStart = static_cast<u32>(cursor + (t.nIndex1Frame - nRegionFrame));
        if (!add(nRegionFrames, static_cast<int>(t.nFile), nRegionByte) || !add(t.nPostgap, -1, 0))
            return false;
        // Runs from INDEX 01 to the cursor, so it includes the postgap but neither the pregap nor
        // the sectors before INDEX 01.
        track.nSize = static_cast<u32>(cursor - track.nStart);
        disc.tracks.push_back(track);
    }
    disc.nTotalSectors = static_cast<u32>(cursor);
    *pDisc = std::move(disc);
    return true;
}

int LoadCueSheet(std::string_view text, const CueFileLookup& lookup, CdDisc* pDisc)
{
    *pDisc = CdDisc();
    CueSheet sheet;
    if (!ParseCueSheet(text, &sheet))
        return ERROR_INVALID_PARAMETER;
    std::vector<std::string> paths;
    std::vector<u64> sizes;
    // Sizes and paths are gathered in the order of sheet.files, which the tracks' nFile indexes
    // rely on. A failed lookup ends the load with its own status.
    for (const std::string& name : sheet.files)
    {
        std::string strPath;
        u64 u64Size = 0;
        const int status = lookup(name, &strPath, &u64Size);
        if (status != 0)
            return status;
        paths.push_back(std::move(strPath));
        sizes.push_back(u64Size);
    }
    if (!LayoutCueSheet(sheet, sizes, pDisc))
        return ERROR_INVALID_PARAMETER;
    // Replaces the bare names from the sheet with the paths found, position for position, so the
    // extents' file numbers still fit.
    pDisc->files = std::move(paths);
    return 0;
}
