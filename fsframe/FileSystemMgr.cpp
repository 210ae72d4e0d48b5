/*
 * Creates file-system readers from a table of factories and owns them until they are released.
 * Create looks up a type, and CreateForVolume first derives that type from the volume's partition.
 * Each reader is kept beside its type in one list, which the index-based getters read; removing an
 * entry shifts the indexes after it.
 */
#include "fsframe/FileSystemMgr.h"

#include "device/VolumeManager.h"
#include "fsframe/FileSystem.h"


int FileSystemTypeForPartition(int nPartitionType)
{
    switch (nPartitionType)
    {
    case PT_FAT12: return FS_FAT12;
    case PT_FAT16: return FS_FAT16;
    case PT_FAT32: return FS_FAT32;
    case PT_NTFS: return FS_NTFS;
    case PT_HFSPLUS: return FS_HFSPLUS;
    default: return FS_RAW;
    }
}

KFileSystemMgr::KFileSystemMgr(std::span<const tagFileSystemFactory> factories) : m_factories(factories) {}

KFileSystemMgr::~KFileSystemMgr()
{
    ReleaseAll();
}

IFileSystem* KFileSystemMgr::Create(int nType)
{
    // The first entry of a type decides: if its creator is null or fails, later entries of that
    // type are not tried.
    for (const tagFileSystemFactory& factory : m_factories)
    {
        if (factory.nType != nType)
            continue;
        if (!factory.pfnCreate)
            return nullptr;
        IFileSystem* pFileSystem = factory.pfnCreate();
        if (!pFileSystem)
            return nullptr;
        // The list owns the reader only once it has been added, so a failed insertion must delete
        // it here.
        try
        {
            m_vecFileSystems.emplace_back(nType, pFileSystem);
        }
        catch (...)
        {
            delete pFileSystem;
            return nullptr;
        }
        return pFileSystem;
    }
    return nullptr;
}

IFileSystem* KFileSystemMgr::CreateForVolume(IVolumeIO* pVolume)
{
    if (!pVolume)
        return nullptr;
    const tagVolumeInfo* pInfo = KVolumeManager().GetVolumeInfo(pVolume->GetIndex());
    // The entry must point back to this very volume, so an index that belongs to another one
    // yields null.
    if (!pInfo || pInfo->pVolumeIo != pVolume)
        return nullptr;
    return Create(FileSystemTypeForPartition(pInfo->nPartitionType));
}

int KFileSystemMgr::Release(IFileSystem* pFileSystem)
{
    for (auto it = m_vecFileSystems.begin(); it != m_vecFileSystems.end(); ++it)
    {
        if (it->second == pFileSystem)
        {
            // Erased before the delete, so a destructor calling back into the manager cannot find
            // the dying reader. A pointer not in the list is left undeleted and gives 0.
            m_vecFileSystems.erase(it);
            delete pFileSystem;
            return 1;
        }
    }
    return 0;
}

void KFileSystemMgr::ReleaseAll()
{
    // Taken out first, so a file system whose destructor releases its own
    // sub-file-systems never sees a half-emptied list.
    std::vector<std::pair<int, IFileSystem*>> vecOwned;
    vecOwned.swap(m_vecFileSystems);
    for (auto& entry : vecOwned)
        delete entry.second;
}

int KFileSystemMgr::GetCount()
{
    return static_cast<int>(m_vecFileSystems.size());
}

IFileSystem* KFileSystemMgr::GetFileSystem(int nIndex)
{
    return nIndex >= 0 && nIndex < GetCount() ? m_vecFileSystems[static_cast<size_t>(nIndex)].second : nullptr;
}

int KFileSystemMgr::GetFileSystemType(int nIndex)
{
    return nIndex >= 0 && nIndex < GetCount() ? m_vecFileSystems[static_cast<size_t>(nIndex)].first : FS_NONE;
}
