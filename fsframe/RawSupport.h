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

    // Writes the record's data, u64Size bytes from u64FirstSector on, into a
    // new file strName (a name from the medium, made one safe component)
    // inside strDirectory, under PS_SAVE_FILE; see CreateOutputFile. The data
    // is never shifted, and what can be read is always saved:
    //   0     the whole record was read and written;
    //   30    (ERROR_READ_FAULT) the file is saved and kept, but part of it
    //         could not be read: an unreadable chunk is zeros in its place, and
    //         data past the volume's end is left out, so the file ends there
    //         (it is empty when the record starts past the end);
    //   1223  cancelled: the partial file stays;
    //   87 (no volume, not raw, unusable geometry), the geometry's or device
    //   type's status, 8, or the create error (80 exists): no file is made;
    //   a write or close error (112 disk full, 223 too large, 1627): the
    //   truncated file is removed again.
    int SaveRawFile(IVolumeIO* pVolume, const tagFileNodeHeader* pRecord, const std::string& strDirectory,
                    const std::string& strName);
    // The same with a path the program composed itself from a trusted
    // directory and a safe name (see SplitOutputPath); never a name from a
    // medium pasted into a path.
    int SaveRawFile(IVolumeIO* pVolume, const tagFileNodeHeader* pRecord, const std::string& strPath);

    // A new stream over the record's run, or null when the record is not raw,
    // there is no volume, its geometry fails or memory runs out. The caller
    // deletes it.
    IOutStream* OpenRawStream(const tagFileNodeHeader* pRecord, IVolumeIO* pVolume);
};
