// Cue sheets: the text that describes the tracks of a .bin image.
//
// Understood: FILE "name" BINARY; TRACK nn MODE1/2048 | MODE1/2352 |
// MODE2/2352 | AUDIO; INDEX nn mm:ss:ff; PREGAP and POSTGAP mm:ss:ff; REM,
// TITLE, PERFORMER, SONGWRITER, CATALOG, FLAGS, ISRC and CDTEXTFILE are
// ignored. Anything else, or anything out of order, refuses the sheet.
// A FILE name keeps only its last path component, so a cue sheet names files
// in its own directory and nowhere else.
#pragma once

#include "platform/CdDisc.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t CUE_MAX_BYTES = 64 * 1024;
constexpr u32 CUE_MAX_TRACKS = 99;
constexpr u32 CUE_MAX_MINUTES = 999;  // mm of mm:ss:ff, enough for a DVD-sized MODE1/2048 track

struct CueTrack
{
    u8 nNumber = 0;
    CdTrackMode eMode = CdTrackMode::Mode1_2048;
    u32 nFile = 0;          // index into CueSheet::files
    u32 nPregap = 0;        // frames of PREGAP (not stored in the file)
    u32 nPostgap = 0;       // frames of POSTGAP (not stored in the file)
    u32 nFirstFrame = 0;    // frame of its first INDEX in its file (00 when given, else 01)
    u32 nIndex1Frame = 0;   // frame of INDEX 01 in its file
    u32 nLastFrame = 0;     // frame of its last INDEX in its file
};

struct CueSheet
{
    std::vector<std::string> files;  // plain file names, one per FILE line
    std::vector<CueTrack> tracks;    // numbered 1, 2, 3 ... in order
};

// Parses the text of a cue sheet; false for anything malformed.
bool ParseCueSheet(std::string_view text, CueSheet* pSheet);

// Lays the tracks out on the disc given the sizes of the sheet's files, in
// the order of CueSheet::files. False when a file is too short for the
// indexes the sheet gives, or the disc would be too large. pDisc->files gets
// the sheet's file names (the caller makes them paths).
bool LayoutCueSheet(const CueSheet& sheet, const std::vector<u64>& fileSizes, CdDisc* pDisc);

// Finds a file a cue sheet names: 0 with its path and size, or a status.
using CueFileLookup = std::function<int(const std::string& strName, std::string* pstrPath, u64* pu64Size)>;

// Parses a cue sheet's text and lays it out over its files, which the lookup
// finds in the order the sheet names them. 0 with pDisc->files the paths the
// lookup gave; the lookup's status for the first file it cannot find;
// ERROR_INVALID_PARAMETER for a text that does not parse or files too short
// for it. On failure pDisc is empty.
int LoadCueSheet(std::string_view text, const CueFileLookup& lookup, CdDisc* pDisc);
