/*
 * Lays out a disc from an .iso or a cue sheet and answers a small set of SCSI commands on it as a
 * CD drive would. LoadCdImage produces the CdDisc; Open or Attach then gives it to a
 * KCdImageReader together with one descriptor for each of its files, which must happen before any
 * read. Execute takes command blocks and ReadUserBytes takes plain byte offsets, and both end in
 * the same extent walk. CheckRange has to pass before ReadUser or ReadRaw runs, because those two
 * look up extents without checking the range themselves.
 */
#include "platform/CdImage.h"

#include "platform/ByteReader.h"
#include "platform/CdSector.h"
#include "platform/CueSheet.h"
#include "platform/PlatformDevice.h"
#include "platform/PosixFile.h"
#include "platform/ScsiOpcodes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr u8 TOC_LEAD_OUT = 0xAA;
constexpr u8 ADR_CONTROL_DATA = 0x14;    // ADR 1 (position), control 4 (data track)
constexpr u8 ADR_CONTROL_AUDIO = 0x10;   // ADR 1, control 0 (two-channel audio)
constexpr u32 TRACK_INFO_BYTES = 36;     // the track information block

// Success is told by nKey being 0, which is what the callers test.
constexpr CdSense GOOD{};
constexpr CdSense Illegal(u8 nAsc) { return CdSense{SENSE_KEY_ILLEGAL_REQUEST, nAsc, 0}; }
constexpr CdSense MEDIUM_ERROR{SENSE_KEY_MEDIUM_ERROR, ASC_UNRECOVERED_READ_ERROR, 0};


// Writes an answer into the nRoom bytes the command may fill, zeros after it.
void CopyAnswer(u8* pData, u32 nRoom, const u8* pAnswer, u32 nAnswer)
{
    // This also covers a null pData, for which Execute sets the length to 0.
    if (nRoom == 0)
        return;
    const u32 n = std::min(nRoom, nAnswer);
    memcpy(pData, pAnswer, n);
    memset(pData + n, 0, nRoom - n);
}

// Offset of the 2,048 user-data bytes in a stored sector of a track mode.
u32 UserDataOffset(CdTrackMode eMode)
{
    switch (eMode)
    {
    case CdTrackMode::Mode1_2352:
        return CD_MODE1_DATA_OFFSET;
    case CdTrackMode::Mode2_2352:
        return CD_MODE2_FORM1_DATA_OFFSET;
    // Sectors of 2,048 bytes hold nothing but user data, so it starts at 0. Audio has no user data
    // and is refused by CheckRange before a read gets here.
    default:
        return 0;
    }
}

bool EndsWithCue(const std::string& strPath)
{
    if (strPath.size() < 4)
        return false;
    std::string ext = strPath.substr(strPath.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext == ".cue";
}

// The file a cue sheet names, in the cue's directory: that exact name, else
// the one entry whose name differs from it only in letter case (cue sheets
// made on Windows often differ so from their files).
std::string FindInDirectory(const std::string& strDir, const std::string& strName)
{
    const std::string exact = strDir + "/" + strName;
    struct stat st;
    // lstat does not follow links, so a link of the exact name counts as found even when its
    // target is missing.
    if (lstat(exact.c_str(), &st) == 0)
        return exact;
    DIR* dir = opendir(strDir.c_str());
    if (!dir)
        return exact;
    std::string found;
    int nFound = 0;
    while (const dirent* e = readdir(dir))
        if (strcasecmp(e->d_name, strName.c_str()) == 0)
        {
            found = e->d_name;
            ++nFound;
        }
    closedir(dir);
    // With two entries such as "Disc.bin" and "DISC.BIN" the choice would be a guess, so the name
    // stays as the sheet gives it, and so it does when nothing matches.
    return nFound == 1 ? strDir + "/" + found : exact;
}

int LoadCue(const std::string& strPath, const KPosixFile& file, u64 u64Size, CdDisc* pDisc)
{
    if (u64Size > CUE_MAX_BYTES)
        return ERROR_INVALID_PARAMETER;
    // One byte more than the limit, so that a file which grew past it after its size was taken
    // arrives as text that is too long, not as text cut to fit.
    std::string text(CUE_MAX_BYTES + 1, '\0');
    u32 nRead = 0;
    int status = PreadFull(file.Fd(), 0, text.data(), static_cast<u32>(text.size()), &nRead);
    if (status != 0)
        return status;
    text.resize(nRead);

    const size_t slash = strPath.rfind('/');
    // "/a/b.cue" gives "/a", "/b.cue" gives "/" and "b.cue" gives ".".
    const std::string dir = slash == std::string::npos ? "." : strPath.substr(0, slash == 0 ? 1 : slash);
    return LoadCueSheet(
        text,
        [&dir](const std::string& strName, std::string* pstrFile, u64* pu64Size) {
            *pstrFile = FindInDirectory(dir, strName);
            return ReadableFileSize(*pstrFile, pu64Size);
        },
        pDisc);
}
}  // namespace

int LoadCdImage(const std::string& strPath, CdDisc* pDisc)
{
    *pDisc = CdDisc();
    KPosixFile file;
    u64 u64Size = 0;
    const int status = OpenRegularFile(strPath, 0, &file, &u64Size);
    if (status != 0)
        return status;
    if (u64Size == 0)
        return 0;  // a drive without a disc
    if (EndsWithCue(strPath))
        return LoadCue(strPath, file, u64Size, pDisc);

    // A partial sector at the end is left out: 5,000 bytes make 2 sectors, and the last 904 bytes
    // cannot be reached. A file of 1 to 2,047 bytes has no whole sector and is refused.
    const u64 nSectors = u64Size / CD_USER_DATA_BYTES;
    if (nSectors == 0 || nSectors > CD_MAX_DISC_SECTORS)
        return ERROR_INVALID_PARAMETER;
    // Built in a local, so that *pDisc receives only a finished layout.
    CdDisc disc;
    disc.files = {strPath};
    disc.fileSizes = {u64Size};
    CdTrack track;
    track.nNumber = 1;
    track.eMode = CdTrackMode::Mode1_2048;
    track.nStart = 0;
    track.nSize = static_cast<u32>(nSectors);
    disc.tracks = {track};
    // The defaults supply the rest: LBA 0, track index 0 and file offset 0. One extent thus covers
    // the whole disc.
    CdExtent extent;
    extent.nCount = track.nSize;
    extent.nFile = 0;
    disc.extents = {extent};
    disc.nTotalSectors = track.nSize;
    *pDisc = std::move(disc);
    return 0;
}

KCdImageReader::~KCdImageReader()
{
    for (int fd : m_fds)
        if (fd >= 0)
            close(fd);
}

int KCdImageReader::Open(std::shared_ptr<const CdDisc> pDisc)
{
    // Descriptors gather in a local list, so a failure part way leaves the disc attached before
    // untouched.
    std::vector<int> fds;
    int status = 0;
    for (size_t i = 0; i < pDisc->files.size() && status == 0; ++i)
    {
        KPosixFile file;
        u64 u64Size = 0;
        status = OpenRegularFile(pDisc->files[i], 0, &file, &u64Size);
        // The extents were computed from the recorded size, so a shorter file would lack sectors
        // they promise. A longer one is accepted.
        if (status == 0 && u64Size < pDisc->fileSizes[i])
            status = ERROR_FILE_NOT_FOUND;  // shorter now than when it was laid out
        // Release takes the descriptor away from the local KPosixFile; from here on this list has
        // to close it or pass it on.
        if (status == 0)
            fds.push_back(file.Release());
    }
    if (status != 0)
    {
        for (int fd : fds)
            close(fd);
        return status;
    }
    Attach(std::move(pDisc), std::move(fds));
    return 0;
}

// Takes ownership of the descriptors and closes those held before. fds must be in the order of
// pDisc->files, since an extent's nFile indexes both.
void KCdImageReader::Attach(std::shared_ptr<const CdDisc> pDisc, std::vector<int> fds)
{
    for (int fd : m_fds)
        if (fd >= 0)
            close(fd);
    m_pDisc = std::move(pDisc);
    m_fds = std::move(fds);
}

const CdExtent& KCdImageReader::ExtentAt(u32 nLba) const
{
    // Extents are contiguous from LBA 0; the last one whose start is not
    // beyond nLba holds it (callers check nLba against the total first).
    const auto& v = m_pDisc->extents;
    // upper_bound finds the first extent that starts beyond nLba. With starts 0, 150 and 300, LBA
    // 200 finds the one at 300, and the step back gives the one at 150. Since the first extent
    // starts at 0, there is one to step back to.
    auto it = std::upper_bound(v.begin(), v.end(), nLba, [](u32 lba, const CdExtent& e) { return lba < e.nLba; });
    return *(it - 1);
}

// u64Offset counts from the extent's first sector, not from the start of the file. A read that
// comes up short is a failure, so no caller passes on a partly filled buffer as good.
bool KCdImageReader::ReadFile(const CdExtent& e, u64 u64Offset, void* pBuffer, size_t nBytes)
{
    if (e.nFile < 0 || static_cast<size_t>(e.nFile) >= m_fds.size())
        return false;
    u32 nRead = 0;
    return PreadFull(m_fds[e.nFile], e.u64Offset + u64Offset, pBuffer, static_cast<u32>(nBytes), &nRead) == 0 &&
           nRead == nBytes;
}

// Refuses a range that leaves the disc, or holds sectors the command cannot
// read: audio for a user-data read; for READ CD the expected sector type of
// byte 1 (0 any, 1 CD-DA, 2 Mode 1, 3 to 5 Mode 2).
CdSense KCdImageReader::CheckRange(u32 nLba, u32 nCount, int nExpectedType, bool bUserData) const
{
    const u32 nTotal = m_pDisc->nTotalSectors;
    // Comparing with what is left avoids the sum nLba + nCount, which could wrap around. On a disc
    // of 1,000 sectors, 20 sectors from LBA 990 are refused because only 10 remain.
    if (nLba >= nTotal || nCount > nTotal - nLba)
        return Illegal(ASC_LBA_OUT_OF_RANGE);
    u32 lba = nLba;
    // One step per extent is enough, since all its sectors belong to one track and so share a
    // mode. The sum cannot overflow here, as it is at most the disc's total.
    while (lba < nLba + nCount)
    {
        const CdExtent& e = ExtentAt(lba);
        const CdTrackMode eMode = m_pDisc->tracks[e.nTrack].eMode;
        bool bFits;
        switch (nExpectedType)
        {
        case 1:
            bFits = CdIsAudio(eMode);
            break;
        case 2:
            bFits = eMode == CdTrackMode::Mode1_2048 || eMode == CdTrackMode::Mode1_2352;
            break;
        // The Mode 2 types are not told apart: each of them accepts any Mode 2 track.
        case 3:
        case 4:
        case 5:
            bFits = CdIsMode2(eMode);
            break;
        default:
            bFits = true;
        }
        // One audio sector refuses the whole range before a byte is copied, gaps of audio tracks
        // included.
        if (bUserData && CdIsAudio(eMode))
            bFits = false;
        if (!bFits)
            return Illegal(ASC_ILLEGAL_MODE_FOR_TRACK);
        lba = e.nLba + e.nCount;
    }
    return GOOD;
}

// The 2,048-byte user data of nCount data sectors into at most nOutBytes.
CdSense KCdImageReader::ReadUser(u32 nLba, u32 nCount, u8* pOut, u64 nOutBytes)
{
    // A buffer smaller than the request ends the copy early, and the result is still GOOD.
    u64 nWant = std::min<u64>(static_cast<u64>(nCount) * CD_USER_DATA_BYTES, nOutBytes);
    u32 lba = nLba;
    while (nWant > 0)
    {
        const CdExtent& e = ExtentAt(lba);
        const CdTrackMode eMode = m_pDisc->tracks[e.nTrack].eMode;
        // The first extent may be entered in the middle: with start 100, count 50 and lba 120, 30
        // sectors or 61,440 bytes are left in it.
        const u64 nInExtent = static_cast<u64>(e.nLba + e.nCount - lba) * CD_USER_DATA_BYTES;
        const u64 nChunk = std::min(nWant, nInExtent);
        const u64 nIndex = lba - e.nLba;
        if (e.nFile < 0)
            memset(pOut, 0, nChunk);
        else if (eMode == CdTrackMode::Mode1_2048)
        {
            // These sectors lie back to back in the file, so one read serves the whole chunk.
            if (!ReadFile(e, nIndex * CD_USER_DATA_BYTES, pOut, nChunk))
                return MEDIUM_ERROR;
        }
        else
        {
            // In raw sectors the user data is interrupted by headers and check bytes, so each
            // sector needs its own read.
            for (u64 done = 0; done < nChunk; done += CD_USER_DATA_BYTES)
            {
                // For a Mode 2 track with nIndex 10 and done 2,048, this is sector 11: 11 * 2,352
                // + 24 = 25,896.
                const u64 nOffset = (nIndex + done / CD_USER_DATA_BYTES) * CD_RAW_SECTOR_BYTES + UserDataOffset(eMode);
                if (!ReadFile(e, nOffset, pOut + done, std::min<u64>(CD_USER_DATA_BYTES, nChunk - done)))
                    return MEDIUM_ERROR;
            }
        }
        pOut += nChunk;
        nWant -= nChunk;
        // If bytes are still wanted, this extent was used to its end, so the walk goes on at the
        // first LBA after it.
        lba = e.nLba + e.nCount;
    }
    return GOOD;
}

// Whole 2,352-byte sectors into at most nOutBytes: stored raw sectors as they
// are; sectors of a 2,048-byte data track (and of gaps no file stores) are
// built with sync, header, and for Mode 1 a real EDC and ECC as ECMA-130
// computes them, so the raw view is the one a drive reads from a pressed disc.
CdSense KCdImageReader::ReadRaw(u32 nLba, u32 nCount, u8* pOut, u64 nOutBytes)
{
    // The product needs 64 bits: the largest count of READ CD, 16,777,215 sectors, comes to over
    // 39 billion bytes.
    u64 nWant = std::min<u64>(static_cast<u64>(nCount) * CD_RAW_SECTOR_BYTES, nOutBytes);
    u32 lba = nLba;
    u8 sector[CD_RAW_SECTOR_BYTES];
    while (nWant > 0)
    {
        const CdExtent& e = ExtentAt(lba);
        const CdTrackMode eMode = m_pDisc->tracks[e.nTrack].eMode;
        const u64 nIndex = lba - e.nLba;
        // Stored raw sectors, audio included, are copied in one read per extent. What passes this
        // branch is a gap or a 2,048-byte sector, and has to be built.
        if (e.nFile >= 0 && eMode != CdTrackMode::Mode1_2048)
        {
            const u64 nChunk = std::min<u64>(nWant, static_cast<u64>(e.nCount - nIndex) * CD_RAW_SECTOR_BYTES);
            if (!ReadFile(e, nIndex * CD_RAW_SECTOR_BYTES, pOut, nChunk))
                return MEDIUM_ERROR;
            pOut += nChunk;
            nWant -= nChunk;
            lba = e.nLba + e.nCount;
            continue;
        }
        // One built sector at a time.
        if (CdIsAudio(eMode))
            memset(sector, 0, sizeof sector);
        else if (CdIsMode2(eMode))
            CdBuildMode2Sector(lba, sector);
        else if (e.nFile < 0)
            CdBuildMode1Sector(lba, nullptr, sector);
        else
        {
            u8 user[CD_USER_DATA_BYTES];
            if (!ReadFile(e, nIndex * CD_USER_DATA_BYTES, user, sizeof user))
                return MEDIUM_ERROR;
            CdBuildMode1Sector(lba, user, sector);
        }
        // The last sector is cut to the room left: a buffer of 3,000 bytes gets one whole sector
        // and 648 bytes of the next.
        const u64 nChunk = std::min<u64>(nWant, CD_RAW_SECTOR_BYTES);
        memcpy(pOut, sector, nChunk);
        pOut += nChunk;
        nWant -= nChunk;
        ++lba;
    }
    return GOOD;
}

// Treats the user data of the disc as one run of bytes. For 3,000 bytes at offset 5,000, nSkip is
// 904 in LBA 2, which yields 1,144 bytes; the other 1,856 come from LBA 3. A start at or past the
// end gives 0 with nothing read. On failure *pnRead stays 0, though part of the buffer may already
// be written.
int KCdImageReader::ReadUserBytes(u64 u64Offset, void* pBuffer, u32 nBytes, u32* pnRead)
{
    *pnRead = 0;
    const u64 nTotal = static_cast<u64>(m_pDisc->nTotalSectors) * CD_USER_DATA_BYTES;
    if (u64Offset >= nTotal || nBytes == 0)
        return 0;
    const u32 nLength = static_cast<u32>(std::min<u64>(nBytes, nTotal - u64Offset));
    u8* pOut = static_cast<u8*>(pBuffer);
    u32 lba = static_cast<u32>(u64Offset / CD_USER_DATA_BYTES);
    const u32 nSkip = static_cast<u32>(u64Offset % CD_USER_DATA_BYTES);
    u32 nDone = 0;
    // ReadUser starts at sector boundaries only, so a start inside a sector goes through a local
    // copy.
    if (nSkip != 0)
    {
        u8 user[CD_USER_DATA_BYTES];
        if (CheckRange(lba, 1, 0, true).nKey != 0 || ReadUser(lba, 1, user, sizeof user).nKey != 0)
            return ERROR_FUNCTION_FAILED;
        nDone = std::min(nLength, CD_USER_DATA_BYTES - nSkip);
        memcpy(pOut, user + nSkip, nDone);
        ++lba;
    }
    if (nDone < nLength)
    {
        const u32 nRest = nLength - nDone;
        // Rounded up so that the range check covers the last, partial sector; ReadUser still
        // writes no more than nRest bytes.
        const u32 nSectors = (nRest + CD_USER_DATA_BYTES - 1) / CD_USER_DATA_BYTES;
        if (CheckRange(lba, nSectors, 0, true).nKey != 0 || ReadUser(lba, nSectors, pOut + nDone, nRest).nKey != 0)
            return ERROR_FUNCTION_FAILED;
    }
    *pnRead = nLength;
    return 0;
}

CdSense KCdImageReader::ReadCapacity(u8* pData, u32 nDataLength)
{
    u8 answer[8];
    StoreBE32(answer, m_pDisc->nTotalSectors - 1);  // the last LBA
    StoreBE32(answer + 4, CD_USER_DATA_BYTES);
    CopyAnswer(pData, std::min<u32>(sizeof answer, nDataLength), answer, sizeof answer);
    return GOOD;
}

// Format 0 (the table of contents), from the starting track of byte 6 on;
// byte 1 bit 1 asks for MSF addresses instead of LBAs.
CdSense KCdImageReader::ReadToc(const u8* pCdb, u8* pData, u32 nDataLength)
{
    const bool bMsf = (pCdb[1] & 0x02) != 0;
    u8 nFormat = pCdb[2] & 0x0F;
    if (nFormat == 0)
        nFormat = pCdb[9] >> 6;  // the older place of the format field
    if (nFormat != 0)
        return Illegal(ASC_INVALID_FIELD_IN_CDB);
    const std::vector<CdTrack>& tracks = m_pDisc->tracks;
    // front and back need at least one track, which Execute has made sure of.
    const u8 nFirst = tracks.front().nNumber;
    const u8 nLast = tracks.back().nNumber;
    const u8 nStart = pCdb[6];
    // A start of 0 lists every track. The lead-out number is let through and yields the lead-out
    // descriptor alone, as CD track numbers end at 99.
    if (nStart > nLast && nStart != TOC_LEAD_OUT)
        return Illegal(ASC_INVALID_FIELD_IN_CDB);

    // Room for the header, the tracks and the lead-out. Bytes that the descriptors do not set stay
    // 0.
    u8 answer[4 + 8 * (CUE_MAX_TRACKS + 1)] = {};
    u32 nSize = 4;
    auto descriptor = [&](u8 nControl, u8 nNumber, u32 nLba) {
        u8* p = answer + nSize;
        p[1] = nControl;
        p[2] = nNumber;
        if (bMsf)
            CdLbaToMsf(nLba, &p[5], &p[6], &p[7]);
        else
            StoreBE32(p + 4, nLba);
        nSize += 8;
    };
    for (const CdTrack& t : tracks)
        if (t.nNumber >= nStart)
            descriptor(CdIsAudio(t.eMode) ? ADR_CONTROL_AUDIO : ADR_CONTROL_DATA, t.nNumber, t.nStart);
    descriptor(CdIsAudio(tracks.back().eMode) ? ADR_CONTROL_AUDIO : ADR_CONTROL_DATA, TOC_LEAD_OUT,
               m_pDisc->nTotalSectors);
    // The length does not count its own two bytes: two tracks and the lead-out make 4 + 3 * 8 = 28
    // bytes, and the field says 26.
    StoreBE16(answer, static_cast<u16>(nSize - 2));
    answer[2] = nFirst;
    answer[3] = nLast;

    // The answer is cut to the allocation length, but its length field still gives the full size,
    // so a caller can ask for 4 bytes first and then for the rest.
    CopyAnswer(pData, std::min<u32>(LoadBE16(pCdb + 7), nDataLength), answer, nSize);
    return GOOD;
}

// The track information block of a track given by number (address type 1)
// or by an LBA inside it (address type 0).
CdSense KCdImageReader::ReadTrackInformation(const u8* pCdb, u8* pData, u32 nDataLength)
{
    const u8 nType = pCdb[1] & 0x03;
    const u32 nAddress = LoadBE32(pCdb + 2);
    const std::vector<CdTrack>& tracks = m_pDisc->tracks;
    const CdTrack* pTrack = nullptr;
    if (nType == 1)
    {
        // The full 32-bit address is compared, so 257 does not pass for track 1.
        for (const CdTrack& t : tracks)
            if (t.nNumber == nAddress)
                pTrack = &t;
        if (!pTrack)
            return Illegal(ASC_INVALID_FIELD_IN_CDB);
    }
    else if (nType == 0)
    {
        if (nAddress >= m_pDisc->nTotalSectors)
            return Illegal(ASC_LBA_OUT_OF_RANGE);
        pTrack = &TrackAt(nAddress);
    }
    else
        return Illegal(ASC_INVALID_FIELD_IN_CDB);

    u8 answer[TRACK_INFO_BYTES] = {};
    StoreBE16(answer, static_cast<u16>(TRACK_INFO_BYTES - 2));
    answer[2] = pTrack->nNumber;  // track number, low byte
    answer[3] = 1;                // session number, low byte
    answer[5] = CdIsAudio(pTrack->eMode) ? 0x00 : 0x04;  // track mode: the control nibble
    answer[6] = CdIsAudio(pTrack->eMode) ? 0x0F : CdIsMode2(pTrack->eMode) ? 0x02 : 0x01;  // data mode
    StoreBE32(answer + 8, pTrack->nStart);
    // The size leaves out the gap before the next track, so start plus size may fall short of the
    // next track's start.
    StoreBE32(answer + 24, pTrack->nSize);

    CopyAnswer(pData, std::min<u32>(LoadBE16(pCdb + 7), nDataLength), answer, TRACK_INFO_BYTES);
    return GOOD;
}

CdSense KCdImageReader::Execute(const u8* pCdb, u32 nCdbLength, u8* pData, u32 nDataLength)
{
    if (!pCdb || nCdbLength == 0)
        return Illegal(ASC_INVALID_FIELD_IN_CDB);
    // Without a buffer the commands still run and report their sense, but copy nothing.
    if (!pData)
        nDataLength = 0;
    u32 nNeed;
    // Settles the shortest command block for each opcode before any byte past the first is read.
    // An unknown opcode or a short block is reported even when the drive is empty.
    switch (pCdb[0])
    {
    case SCSI_TEST_UNIT_READY:
        nNeed = 6;
        break;
    case SCSI_READ_CAPACITY_10:
    case SCSI_READ_10:
    case SCSI_READ_TOC:
    case SCSI_READ_TRACK_INFORMATION:
        nNeed = 10;
        break;
    case SCSI_READ_CD:
        nNeed = 12;
        break;
    default:
        return Illegal(ASC_INVALID_COMMAND_OPCODE);
    }
    if (nCdbLength < nNeed)
        return Illegal(ASC_INVALID_FIELD_IN_CDB);
    // Has to come before the second switch, whose handlers rely on a disc with tracks. TEST UNIT
    // READY gets its "no medium" answer here too.
    if (!m_pDisc->HasDisc())
        return CdSense{SENSE_KEY_NOT_READY, ASC_MEDIUM_NOT_PRESENT, 0};

    switch (pCdb[0])
    {
    case SCSI_READ_CAPACITY_10:
        return ReadCapacity(pData, nDataLength);
    case SCSI_READ_TOC:
        return ReadToc(pCdb, pData, nDataLength);
    case SCSI_READ_TRACK_INFORMATION:
        return ReadTrackInformation(pCdb, pData, nDataLength);
    case SCSI_READ_10:
    {
        const u32 nLba = LoadBE32(pCdb + 2);
        const u32 nCount = LoadBE16(pCdb + 7);
        // A count of 0 succeeds without a range check, even if the LBA lies beyond the disc.
        if (nCount == 0)
            return GOOD;
        const CdSense sense = CheckRange(nLba, nCount, 0, true);
        return sense.nKey ? sense : ReadUser(nLba, nCount, pData, nDataLength);
    }
    case SCSI_READ_CD:
    {
        // Bits 2 to 4 hold the type: a byte of 0x08 gives 2, Mode 1.
        const int nExpectedType = (pCdb[1] >> 2) & 0x07;
        if (nExpectedType > 5 || pCdb[9] != READ_CD_ALL_FIELDS || pCdb[10] != 0)
            return Illegal(ASC_INVALID_FIELD_IN_CDB);
        const u32 nLba = LoadBE32(pCdb + 2);
        const u32 nCount = LoadBE24(pCdb + 6);
        if (nCount == 0)
            return GOOD;
        // Audio is allowed here, unlike in READ(10), because whole raw sectors are returned.
        const CdSense sense = CheckRange(nLba, nCount, nExpectedType, false);
        return sense.nKey ? sense : ReadRaw(nLba, nCount, pData, nDataLength);
    }
    default:  // TEST UNIT READY
        return GOOD;
    }
}
