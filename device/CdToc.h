// Table of contents of a CD as READ TOC (format 0, LBA addresses) returns it:
// a 4-byte header (first and last track numbers at bytes 2 and 3), then 8-byte
// track descriptors (byte 1 ADR and control, byte 2 track number, bytes 4-7
// start LBA, big-endian); track number 0xAA is the lead-out. Every field is
// untrusted: these functions bound every index by the buffer they are given.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>

constexpr size_t CD_TOC_BYTES = 804;        // the READ TOC allocation
constexpr size_t CD_TOC_HEADER_BYTES = 4;
constexpr size_t CD_TOC_DESCRIPTOR_BYTES = 8;
constexpr int CD_MAX_TRACKS = 100;          // track sizes cached per drive
constexpr u8 CD_LEAD_OUT_TRACK = 0xAA;
constexpr u32 CDROM_RAW_SECTOR_BYTES = 2352;
constexpr u32 CDROM_DATA_SECTOR_BYTES = 2048;

struct tagCdTrack
{
    u64 u64Start = 0;
    u64 u64Length = 0;
    bool bAudio = false;
};

// last - first + 1, never negative and never more than the descriptors that
// fit in the buffer nor CD_MAX_TRACKS. A zeroed header reads as one track.
int CdTocTrackCount(const u8* pToc, size_t nTocSize);

// Track nTrack (0-based). nKnownSize is the size READ TRACK INFORMATION gave
// (0 when unknown); without it the length is the distance to the next
// descriptor, or up to u64TotalSectors for a last track that has no lead-out
// after it. False for an index outside the track count.
bool CdTocGetTrack(const u8* pToc, size_t nTocSize, int nTrack, u32 nKnownSize, u64 u64TotalSectors,
                   tagCdTrack* pTrack);

// Bytes of a track: 2,352 per sector for audio, 2,048 for data (saturating).
u64 CdTrackBytes(const tagCdTrack& track);

// The other answers of the drive, over the bytes it filled (the rest of its
// buffer zero). READ CAPACITY (10): the last LBA (bytes 0-3, big-endian) plus
// one; 0 for an answer shorter than 4 bytes.
u64 CdCapacitySectors(const u8* pAnswer, size_t nSize);
// READ TRACK INFORMATION: the track size (bytes 24-27, big-endian); 0, unknown,
// for an answer shorter than 28 bytes.
u32 CdTrackInfoSize(const u8* pAnswer, size_t nSize);

// The disc as the drive's answers give it: the READ TOC bytes, the track sizes
// READ TRACK INFORMATION gave (pnKnownSizes[i] for track i, 0 when unknown;
// tracks from nKnown on are unknown) and the disc size the lengths of tracks
// without a known size and lead-out run up to.
struct tagCdContents
{
    const u8* pToc = nullptr;
    size_t nTocSize = 0;
    const u32* pnKnownSizes = nullptr;
    size_t nKnown = 0;
    u64 u64TotalSectors = 0;
};

// Track nTrack (CdTocGetTrack with its known size).
bool CdContentsTrack(const tagCdContents& contents, int nTrack, tagCdTrack* pTrack);
// u64TotalSectors, or the sum of the track lengths when that is larger: the
// tracks may reach beyond what the drive reported as its size.
u64 CdContentsSectors(const tagCdContents& contents);
// The bytes of every track (CdTrackBytes), saturating.
u64 CdContentsBytes(const tagCdContents& contents);
