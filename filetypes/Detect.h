// The format detectors of the library. Each looks at the bytes from one
// sector start to the end of the scan block (untrusted) and tells whether a
// file of its family starts there: which type, and its size in bytes when
// the contents give it within those bytes (else 0). One detector decides a
// whole family, so a sector gives at most one type.
#pragma once

#include "filetypes/FileTypeTable.h"
#include "platform/ByteReader.h"

#include <cstring>

struct tagDetection
{
    RawType nType;
    u64 u64Size;    // 0 when unknown
    u64 u64Extent;  // bytes known to belong to the file when its size is unknown
};

typedef bool (*PFN_DETECT)(const KByteReader& data, tagDetection* pOut);

// Pictures
bool DetectJpeg(const KByteReader& data, tagDetection* pOut);
bool DetectPng(const KByteReader& data, tagDetection* pOut);
bool DetectGif(const KByteReader& data, tagDetection* pOut);
bool DetectBmp(const KByteReader& data, tagDetection* pOut);
bool DetectPsd(const KByteReader& data, tagDetection* pOut);
bool DetectDwg(const KByteReader& data, tagDetection* pOut);
bool DetectWmfPlaceable(const KByteReader& data, tagDetection* pOut);
bool DetectWmfOrEmf(const KByteReader& data, tagDetection* pOut);
bool DetectPsp(const KByteReader& data, tagDetection* pOut);
bool DetectPcx(const KByteReader& data, tagDetection* pOut);
bool DetectIconOrCursor(const KByteReader& data, tagDetection* pOut);
bool DetectXcf(const KByteReader& data, tagDetection* pOut);
// TIFF and the camera raw formats
bool DetectTiffFamily(const KByteReader& data, tagDetection* pOut);
bool DetectCameraRaw(const KByteReader& data, tagDetection* pOut);
// Containers
bool DetectZipFamily(const KByteReader& data, tagDetection* pOut);
bool DetectOle2Family(const KByteReader& data, tagDetection* pOut);
bool DetectRiffFamily(const KByteReader& data, tagDetection* pOut);
bool DetectIsoMediaFamily(const KByteReader& data, tagDetection* pOut);
// Documents
bool DetectPdf(const KByteReader& data, tagDetection* pOut);
bool DetectRtf(const KByteReader& data, tagDetection* pOut);
bool DetectOneNote(const KByteReader& data, tagDetection* pOut);
// Archives
bool DetectCab(const KByteReader& data, tagDetection* pOut);
bool DetectRar(const KByteReader& data, tagDetection* pOut);
bool DetectSevenZip(const KByteReader& data, tagDetection* pOut);
bool DetectGzip(const KByteReader& data, tagDetection* pOut);
bool DetectBzip2(const KByteReader& data, tagDetection* pOut);
bool DetectXz(const KByteReader& data, tagDetection* pOut);
// Audio
bool DetectMp3(const KByteReader& data, tagDetection* pOut);
bool DetectFlac(const KByteReader& data, tagDetection* pOut);
bool DetectOgg(const KByteReader& data, tagDetection* pOut);
bool DetectMidi(const KByteReader& data, tagDetection* pOut);
bool DetectAiff(const KByteReader& data, tagDetection* pOut);
// Video
bool DetectMpeg(const KByteReader& data, tagDetection* pOut);
bool DetectAsf(const KByteReader& data, tagDetection* pOut);
bool DetectRealMedia(const KByteReader& data, tagDetection* pOut);
bool DetectMatroska(const KByteReader& data, tagDetection* pOut);
bool DetectFlv(const KByteReader& data, tagDetection* pOut);
bool DetectSwf(const KByteReader& data, tagDetection* pOut);
// Mail and databases
bool DetectPst(const KByteReader& data, tagDetection* pOut);
bool DetectDbx(const KByteReader& data, tagDetection* pOut);
bool DetectMdb(const KByteReader& data, tagDetection* pOut);
bool DetectMdf(const KByteReader& data, tagDetection* pOut);
bool DetectSqlite(const KByteReader& data, tagDetection* pOut);
// Programs
bool DetectExe(const KByteReader& data, tagDetection* pOut);

// MP3 frames: the offset after the run of frames of one stream that starts
// at nPos (with the stream's key, or any key when *pdwKey is 0, which then
// receives it); *pbRanOut tells that the run reached the end of the data.
size_t Mp3FrameRunEnd(const KByteReader& data, size_t nPos, u32* pdwKey, bool* pbRanOut);

// Helpers shared by the detectors.
inline bool Found(tagDetection* pOut, RawType nType, u64 u64Size = 0)
{
    pOut->nType = nType;
    pOut->u64Size = u64Size;
    pOut->u64Extent = u64Size;
    return true;
}

// True when the bytes at nOffset are the text pszText (without its terminator).
inline bool HasText(const KByteReader& data, size_t nOffset, const char* pszText)
{
    return data.Equals(nOffset, pszText, strlen(pszText));
}

// The first offset >= nFrom where the nLength bytes of pNeedle start, below
// nLimit (cut to the data); SIZE_MAX when absent.
size_t FindBytes(const KByteReader& data, size_t nFrom, size_t nLimit, const void* pNeedle, size_t nLength);

// a + b, or UINT64_MAX when it overflows.
inline u64 AddOrMax(u64 a, u64 b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
