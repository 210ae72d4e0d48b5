#include "filesystems/ntfs/NtfsFactory.h"

#include "filesystems/ntfs/NtfsFileSystem.h"

#include <new>

IFileSystem* CreateNtfsFileSystem()
{
    return new (std::nothrow) KNtfsFileSystem();
}
