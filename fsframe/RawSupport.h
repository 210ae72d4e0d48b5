// Saving and streaming a record whose data is one contiguous run of sectors
// (signature-found files, ISO9660 files): the second base of every file system.
#pragma once

#include "fsframe/Progress.h"

#include <string>

class IOutStream;
class IVolumeIO;
struct tagFileNodeHeader;

class KRawSupport : public IProgress_Server
{
public:
    // Sectors per read while saving; optical drives read fewer at a time.
    static constexpr u32 SAVE_CHUNK_SECTORS = 126;
    static constexpr u32 SAVE_CHUNK_SECTORS_CDROM = 8;
    // Larger sector sizes than this are refused as a damaged geometry.
    static constexpr u32 MAX_BYTES_PER_SECTOR = 65536;

    // Nonzero when the record carries RS_RAW.
    int IsRawNode(const tagFileNodeHeader* pRecord) const;
    u64 GetStartSector(const tagFileNodeHeader* pRecord) const;

    // Writes the record's u64Size bytes from u64FirstSector on into a new
    // file at strPath (see CreateOutputFile), under PS_SAVE_FILE. An unreadable
    // chunk becomes zeros. 0, or 87 (no volume, not raw, unusable geometry), the
    // geometry's or device type's status, 8, the create error (80 exists), a
    // write or close error (112 disk full, 223 too large), or 1223 when
    // cancelled (the partial file stays).
    int SaveRawFile(IVolumeIO* pVolume, const tagFileNodeHeader* pRecord, const std::string& strPath);

    // A new stream over the record's run, or null when the record is not raw,
    // there is no volume, its geometry fails or memory runs out. The caller
    // deletes it.
    IOutStream* OpenRawStream(const tagFileNodeHeader* pRecord, IVolumeIO* pVolume);
};
