// The layout of a disc image: its tracks, and where each sector of the disc
// comes from (a stretch of one of its files, or a gap that no file stores).
#pragma once

#include "platform/PlatformTypes.h"

#include <string>
#include <vector>

enum class CdTrackMode : u8
{
    Audio,       // 2,352-byte CD-DA frames
    Mode1_2048,  // user data only (an .iso, or a MODE1/2048 cue track)
    Mode1_2352,  // whole raw Mode 1 sectors
    Mode2_2352,  // whole raw Mode 2 sectors (XA Form 1 user data at offset 24)
};

inline bool CdIsAudio(CdTrackMode eMode) { return eMode == CdTrackMode::Audio; }
inline bool CdIsMode2(CdTrackMode eMode) { return eMode == CdTrackMode::Mode2_2352; }
// Bytes one sector takes in the image file.
inline u32 CdStoredSectorBytes(CdTrackMode eMode) { return eMode == CdTrackMode::Mode1_2048 ? 2048 : 2352; }

struct CdTrack
{
    u8 nNumber = 0;
    CdTrackMode eMode = CdTrackMode::Mode1_2048;
    u32 nStart = 0;  // LBA of INDEX 01
    u32 nSize = 0;   // sectors from nStart to the end of the track (the next track's gap excluded)
};

// nCount consecutive sectors of one track from LBA nLba on.
struct CdExtent
{
    u32 nLba = 0;
    u32 nCount = 0;
    u32 nTrack = 0;     // index into CdDisc::tracks
    int nFile = -1;     // index into CdDisc::files; -1: a gap of zero sectors
    u64 u64Offset = 0;  // byte offset of the first sector in that file
};

// Discs are capped so that every LBA fits the 32-bit fields of the commands.
constexpr u32 CD_MAX_DISC_SECTORS = 0x7FFFFFFF;

struct CdDisc
{
    std::vector<std::string> files;  // paths of the files the sectors come from
    std::vector<u64> fileSizes;      // their sizes when the layout was made
    std::vector<CdTrack> tracks;     // empty: a drive without a disc
    std::vector<CdExtent> extents;   // contiguous from LBA 0, in LBA order
    u32 nTotalSectors = 0;           // the lead-out LBA

    bool HasDisc() const { return !tracks.empty(); }
};
