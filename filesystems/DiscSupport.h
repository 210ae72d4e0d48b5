// Pieces the disc readers (ISO 9660 and Joliet, UDF, the CD file system)
// share: the volume's display name, UCS-2 names, the track a reader opens and
// the u32 fields of their saved state.
#pragma once

#include "platform/PlatformTypes.h"

#include <string>

class IStorageManager;
class IVolumeIO;

// "(name) description", "description" when the volume has no name, "My Drive"
// when both are empty.
std::string DiscVolumeText(IVolumeIO* pVolume);

// The "Lost Files" folder's name in the readers' translation context.
std::string LostFilesName(const char* pszContext);

// nBytes of UCS-2 big-endian as UTF-8, at most nMaxBytes bytes (an odd last
// byte is dropped).
std::string DecodeUcs2BigEndian(const u8* pBytes, size_t nBytes, size_t nMaxBytes);

// Removes spaces, tabs, line feeds and carriage returns at both ends.
void TrimWhitespace(std::string& str);

// The first sector, length in sectors and kind of track nTrack (1-based). A
// volume that is no CD drive is one data track of its whole size. False when
// the track does not exist.
bool GetDiscTrack(IVolumeIO* pVolume, int nTrack, u64* pu64Start, u64* pu64Length, bool* pbAudio);

// Sectors of the volume (its geometry), 0 when unknown.
u64 VolumeSectorCount(IVolumeIO* pVolume);

// Little-endian u32 fields of a saved state; false when the stream fails.
bool ReadStateU32(IStorageManager* pStorage, u32* pnValue);
bool WriteStateU32(IStorageManager* pStorage, u32 nValue);

// Bytes of the name buffer of a root record, whose name is set again later.
constexpr int DISC_ROOT_NAME_BYTES = 256;

// Writes strName (clipped to 255 bytes on a UTF-8 boundary) into the
// 256-byte name buffer of a record made with AddRecord(255).
struct tagFileNodeHeader;
void SetRootRecordName(tagFileNodeHeader* pRecord, const std::string& strName);
