// Disc images as CD/DVD drives: loading an .iso or a .cue with its files, the
// 2,048-byte view an ordinary read of the drive gives, and the answers a real
// drive gives to the multimedia commands the CD classes send.
#pragma once

#include "platform/CdDisc.h"

#include <memory>
#include <string>
#include <vector>

// Lays out an image file: an empty file is a drive without a disc; a .cue
// (any case) is its sheet with the files it names in its own directory (the
// exact name, else the one name that differs only in letter case);
// anything else is one Mode 1 data track of 2,048-byte sectors. 0, or a
// status when the image cannot be used (missing, not a regular file,
// unreadable, a cue that does not parse, names a missing file or a file
// shorter than it says).
int LoadCdImage(const std::string& strPath, CdDisc* pDisc);

// Fixed-format sense of one command; key 0 is GOOD.
struct CdSense
{
    u8 nKey = 0;
    u8 nAsc = 0;
    u8 nAscq = 0;
};

constexpr u8 SENSE_KEY_NOT_READY = 0x02;
constexpr u8 SENSE_KEY_MEDIUM_ERROR = 0x03;
constexpr u8 SENSE_KEY_ILLEGAL_REQUEST = 0x05;
constexpr u8 ASC_UNRECOVERED_READ_ERROR = 0x11;
constexpr u8 ASC_INVALID_COMMAND_OPCODE = 0x20;
constexpr u8 ASC_LBA_OUT_OF_RANGE = 0x21;
constexpr u8 ASC_INVALID_FIELD_IN_CDB = 0x24;
constexpr u8 ASC_MEDIUM_NOT_PRESENT = 0x3A;
constexpr u8 ASC_ILLEGAL_MODE_FOR_TRACK = 0x64;

// The open files of one disc image.
class KCdImageReader
{
public:
    KCdImageReader() = default;
    KCdImageReader(const KCdImageReader&) = delete;
    KCdImageReader& operator=(const KCdImageReader&) = delete;
    ~KCdImageReader();

    // Opens the disc's files read-only; a status when one is missing or now
    // shorter than the layout says.
    int Open(std::shared_ptr<const CdDisc> pDisc);
    // Takes over descriptors already open on the disc's files (tests, fuzzing).
    void Attach(std::shared_ptr<const CdDisc> pDisc, std::vector<int> fds);

    const CdDisc& Disc() const { return *m_pDisc; }

    // The disc's 2,048-byte user data from byte u64Offset, as reading the
    // drive gives it: 0 with *pnRead short at the end of the disc; a status
    // when an audio sector lies in the way or the file cannot be read.
    int ReadUserBytes(u64 u64Offset, void* pBuffer, u32 nBytes, u32* pnRead);

    // Answers one command: TEST UNIT READY, READ CAPACITY(10), READ TOC
    // (format 0), READ(10), READ CD (byte 9 0xF8) and READ TRACK INFORMATION.
    // At most nDataLength bytes of pData are written.
    CdSense Execute(const u8* pCdb, u32 nCdbLength, u8* pData, u32 nDataLength);

private:
    const CdExtent& ExtentAt(u32 nLba) const;
    const CdTrack& TrackAt(u32 nLba) const { return m_pDisc->tracks[ExtentAt(nLba).nTrack]; }
    CdSense CheckRange(u32 nLba, u32 nCount, int nExpectedType, bool bUserData) const;
    CdSense ReadUser(u32 nLba, u32 nCount, u8* pOut, u64 nOutBytes);
    CdSense ReadRaw(u32 nLba, u32 nCount, u8* pOut, u64 nOutBytes);
    bool ReadFile(const CdExtent& e, u64 u64Offset, void* pBuffer, size_t nBytes);

    CdSense ReadCapacity(u8* pData, u32 nDataLength);
    CdSense ReadToc(const u8* pCdb, u8* pData, u32 nDataLength);
    CdSense ReadTrackInformation(const u8* pCdb, u8* pData, u32 nDataLength);

    std::shared_ptr<const CdDisc> m_pDisc = std::make_shared<const CdDisc>();
    std::vector<int> m_fds;
};
