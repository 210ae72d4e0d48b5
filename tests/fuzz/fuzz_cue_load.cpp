// Cue loading over a fuzzed text and fuzzed sizes of the files it names: the
// load succeeds only with a disc laid out over exactly the files the lookup
// gave, in their order, and fails with an empty disc and the lookup's status
// or ERROR_INVALID_PARAMETER. A loaded disc, as a disc image answers for it,
// decodes the way the drive object decodes a drive's answers back to its own
// tracks and size.
//
// Input: [mode] then, for an even mode, the cue text up to the first zero
// byte, and for an odd one a cue made of lines the bytes pick (FILE, TRACK,
// INDEX, PREGAP, POSTGAP, REM, raw bytes), so that most such sheets are well
// formed and the layout is reached. Then per file it names [kind][u32 v]:
// kind % 4 gives a size of v raw sectors, v 2,048-byte sectors, v bytes, or a
// file the lookup does not find.
#include "device/CdToc.h"
#include "platform/ByteReader.h"
#include "platform/CdImage.h"
#include "platform/CueSheet.h"
#include "platform/ScsiOpcodes.h"

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{
constexpr size_t FILE_RECORD = 5;

void Check(bool bOk)
{
    if (!bOk)
        __builtin_trap();
}

// Hands out the input's bytes in order, zeros past its end.
class KInput
{
public:
    KInput(const u8* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}
    u8 U8() { return m_nPos < m_nSize ? m_pData[m_nPos++] : (++m_nPos, 0); }
    bool AtEnd() const { return m_nPos >= m_nSize; }
    size_t Pos() const { return m_nPos; }

private:
    const u8* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

std::string Time(u32 nFrames)
{
    char sz[16];
    snprintf(sz, sizeof sz, "%02u:%02u:%02u", nFrames / 4500 % 1000, nFrames / 75 % 60, nFrames % 75);
    return sz;
}

// A cue sheet of up to 64 lines the bytes pick; INDEX times mostly increase
// within a file, track numbers mostly follow each other.
std::string MakeSheet(KInput& in)
{
    static const char* const kNames[] = {"a.bin", "b.bin", "A.BIN", "dir/c.bin", "..", "x y.bin"};
    static const char* const kModes[] = {"MODE1/2048", "MODE1/2352", "MODE2/2352", "AUDIO", "mode1/2048", "CDG"};
    std::string text;
    u32 nTrack = 0, nFrame = 0;
    const u32 nLines = in.U8() % 64;
    for (u32 i = 0; i < nLines && !in.AtEnd(); ++i)
    {
        const u8 nOp = in.U8();
        const u8 nArg = in.U8();
        switch (nOp % 8)
        {
        case 0:
            text += std::string("FILE \"") + kNames[nArg % 6] + "\" BINARY";
            nFrame = 0;
            break;
        case 1:
            nTrack += (nArg & 0x80) ? nArg % 3 : 1;
            text += "TRACK " + std::to_string(nTrack) + " " + kModes[nArg % 6];
            break;
        case 2:
        {
            nFrame += in.U8() * ((nArg & 0x80) ? 75u : 1u);
            text += "INDEX 0" + std::to_string(nArg % 3) + " " + Time(nFrame);
            break;
        }
        case 3:
            text += "PREGAP " + Time(nArg);
            break;
        case 4:
            text += "POSTGAP " + Time(nArg);
            break;
        case 5:
            text += "REM " + std::to_string(nArg);
            break;
        case 6:
            for (u32 n = nArg % 8; n > 0; --n)
                text += static_cast<char>(in.U8());
            break;
        default:
            break;
        }
        text += (nOp & 0x80) ? "\r\n" : "\n";
    }
    return text;
}

// Sends one command with an answer buffer of exactly nLength bytes.
std::vector<u8> Ask(KCdImageReader& reader, std::vector<u8> cdb, u32 nLength)
{
    StoreBE16(cdb.data() + 7, static_cast<u16>(nLength));
    std::vector<u8> answer(nLength);
    const CdSense sense = reader.Execute(cdb.data(), static_cast<u32>(cdb.size()), answer.data(), nLength);
    Check(sense.nKey == 0);
    return answer;
}

// The disc's answers decode to its tracks, as the drive object decodes them.
void CheckAnswers(const std::shared_ptr<const CdDisc>& pDisc)
{
    KCdImageReader reader;
    reader.Attach(pDisc, std::vector<int>(pDisc->files.size(), -1));  // no sector is read
    const CdDisc& disc = *pDisc;

    std::vector<u8> capacityCdb(10, 0);
    capacityCdb[0] = SCSI_READ_CAPACITY_10;
    const std::vector<u8> capacity = Ask(reader, capacityCdb, 8);
    const u64 u64Reported = CdCapacitySectors(capacity.data(), capacity.size());
    Check(u64Reported == disc.nTotalSectors);

    std::vector<u8> tocCdb(10, 0);
    tocCdb[0] = SCSI_READ_TOC;
    const std::vector<u8> toc = Ask(reader, tocCdb, CD_TOC_BYTES);
    const int nCount = CdTocTrackCount(toc.data(), toc.size());
    Check(nCount == static_cast<int>(disc.tracks.size()));

    std::vector<u32> vecKnown;
    for (int i = 0; i < nCount; ++i)
    {
        std::vector<u8> infoCdb(10, 0);
        infoCdb[0] = SCSI_READ_TRACK_INFORMATION;
        infoCdb[1] = 1;  // by track number
        StoreBE32(infoCdb.data() + 2, static_cast<u32>(i + 1));
        const std::vector<u8> info = Ask(reader, infoCdb, 36);
        vecKnown.push_back(CdTrackInfoSize(info.data(), info.size()));
    }
    tagCdContents contents;
    contents.pToc = toc.data();
    contents.nTocSize = toc.size();
    contents.pnKnownSizes = vecKnown.data();
    contents.nKnown = vecKnown.size();
    contents.u64TotalSectors = u64Reported;
    for (int i = 0; i < nCount; ++i)
    {
        const CdTrack& t = disc.tracks[static_cast<size_t>(i)];
        tagCdTrack track;
        Check(CdContentsTrack(contents, i, &track));
        Check(track.u64Start == t.nStart && track.u64Length == t.nSize && track.bAudio == CdIsAudio(t.eMode));
    }
    Check(CdContentsSectors(contents) == disc.nTotalSectors);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    std::string text;
    size_t nSizesAt;
    if (pData[0] & 1)
    {
        KInput in(pData + 1, nSize - 1);
        text = MakeSheet(in);
        nSizesAt = 1 + in.Pos();
    }
    else
    {
        const u8* pEnd = static_cast<const u8*>(memchr(pData + 1, 0, nSize - 1));
        const size_t nText = pEnd ? static_cast<size_t>(pEnd - pData - 1) : nSize - 1;
        text.assign(reinterpret_cast<const char*>(pData + 1), nText);
        nSizesAt = 1 + nText + 1;
    }

    std::vector<std::string> vecNames, vecPaths;
    std::vector<u64> vecSizes;
    int nMissing = -1;  // the first file the lookup does not find
    const CueFileLookup lookup = [&](const std::string& strName, std::string* pstrPath, u64* pu64Size) {
        const size_t nAt = nSizesAt + FILE_RECORD * vecNames.size();
        u8 abyRecord[FILE_RECORD] = {};
        if (nAt < nSize)
            memcpy(abyRecord, pData + nAt, nSize - nAt < FILE_RECORD ? nSize - nAt : FILE_RECORD);
        vecNames.push_back(strName);
        const u64 v = LoadLE32(abyRecord + 1);
        switch (abyRecord[0] % 4)
        {
        case 3:
            nMissing = static_cast<int>(vecNames.size()) - 1;
            return ERROR_FILE_NOT_FOUND;
        case 0:
            *pu64Size = v * 2352;
            break;
        case 1:
            *pu64Size = v * 2048;
            break;
        default:
            *pu64Size = v;
            break;
        }
        *pstrPath = "/disc/" + strName;
        vecPaths.push_back(*pstrPath);
        vecSizes.push_back(*pu64Size);
        return 0;
    };

    auto pDisc = std::make_shared<CdDisc>();
    const int status = LoadCueSheet(text, lookup, pDisc.get());
    CueSheet sheet;
    const bool bParses = ParseCueSheet(text, &sheet);
    if (status != 0)
    {
        Check(!pDisc->HasDisc() && pDisc->files.empty() && pDisc->extents.empty() && pDisc->nTotalSectors == 0);
        Check(status == ERROR_INVALID_PARAMETER || (status == ERROR_FILE_NOT_FOUND && nMissing >= 0));
        Check(bParses || vecNames.empty());
        return 0;
    }

    // Every file of the sheet was asked for once, in order, by its plain name.
    Check(bParses && nMissing < 0 && vecNames == sheet.files && pDisc->files == vecPaths &&
          pDisc->fileSizes == vecSizes);
    for (const std::string& strName : vecNames)
        Check(!strName.empty() && strName != "." && strName != ".." &&
              strName.find_first_of("/\\") == std::string::npos);

    const CdDisc& disc = *pDisc;
    Check(disc.tracks.size() == sheet.tracks.size() && disc.nTotalSectors <= CD_MAX_DISC_SECTORS);
    u64 lba = 0;
    for (const CdExtent& e : disc.extents)
    {
        Check(e.nLba == lba && e.nCount != 0 && e.nTrack < disc.tracks.size());
        if (e.nFile >= 0)
            Check(static_cast<size_t>(e.nFile) < vecSizes.size() &&
                  e.u64Offset + u64(e.nCount) * CdStoredSectorBytes(disc.tracks[e.nTrack].eMode) <=
                      vecSizes[static_cast<size_t>(e.nFile)]);
        lba += e.nCount;
    }
    Check(lba == disc.nTotalSectors);
    for (const CdTrack& t : disc.tracks)
        Check(t.nSize != 0 && u64(t.nStart) + t.nSize <= disc.nTotalSectors);
    CheckAnswers(pDisc);
    return 0;
}
