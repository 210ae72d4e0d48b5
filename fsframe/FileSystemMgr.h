// Creation of file systems by type code, and the owner of those created: the
// kernel has one manager for the selected volume, a CD file system one for
// its sub-file-systems. The table of readers lives with the readers, so this
// layer never depends on one.
#pragma once

#include "platform/PlatformTypes.h"

#include <span>
#include <utility>
#include <vector>

class IFileSystem;
class IVolumeIO;

// File-system type codes, also stored in result files.
enum FileSystemType
{
    FS_FAT12 = 0,
    FS_FAT16 = 1,
    FS_FAT32 = 2,
    FS_NTFS = 3,
    FS_HFSPLUS = 4,
    FS_RAW = 5,
    FS_UDF = 6,
    FS_CDROM = 7,
    FS_ISO9660 = 8,
    FS_JOLIET = 9,
    FS_NONE = 10,   // the answer for an index out of range
};

// Makes a new file system without a volume, or null when memory runs out.
typedef IFileSystem* (*PFN_CREATE_FILE_SYSTEM)();

struct tagFileSystemFactory
{
    int nType;                         // FileSystemType
    PFN_CREATE_FILE_SYSTEM pfnCreate;  // null while the reader does not exist
};

// The type code for a volume's PartitionType: FAT12/16/32, NTFS, HFS+, and
// the RAW signature search for anything else.
int FileSystemTypeForPartition(int nPartitionType);

class KFileSystemMgr
{
public:
    // A manager over a factory table, searched from the start: the readers'
    // table (filesystems/FileSystemFactories.h) or a test's own.
    explicit KFileSystemMgr(std::span<const tagFileSystemFactory> factories);
    KFileSystemMgr(const KFileSystemMgr&) = delete;
    KFileSystemMgr& operator=(const KFileSystemMgr&) = delete;

    // Releases every file system.
    virtual ~KFileSystemMgr();
    // A new file system of that type, appended to the list; null (nothing
    // appended) for a code not in the table, a table line without a reader,
    // or a failed allocation. The caller sets its volume.
    virtual IFileSystem* Create(int nType);
    // The file system for the partition type of the volume-list entry whose
    // reader pVolume is; null when pVolume is not the reader stored at its
    // own index.
    virtual IFileSystem* CreateForVolume(IVolumeIO* pVolume);
    // Deletes a file system of this manager: 1; 0 (and fs untouched) for one
    // that is not in the list.
    virtual int Release(IFileSystem* pFileSystem);
    // Deletes every file system in creation order.
    virtual void ReleaseAll();
    virtual int GetCount();
    // Null for an index outside the list.
    virtual IFileSystem* GetFileSystem(int nIndex);
    // FS_NONE for an index outside the list.
    virtual int GetFileSystemType(int nIndex);

private:
    std::span<const tagFileSystemFactory> m_factories;
    std::vector<std::pair<int, IFileSystem*>> m_vecFileSystems;
};
