#include "filesystems/FileSystemFactories.h"

#include "filesystems/raw/RawFileSystem.h"

#include <iterator>

namespace
{
// A reader puts its factory function in its line; a null one refuses the type.
const tagFileSystemFactory s_factories[] = {
    {FS_FAT12, nullptr},    // KFatFileSystem
    {FS_FAT16, nullptr},    // KFatFileSystem
    {FS_FAT32, nullptr},    // KFatFileSystem
    {FS_NTFS, nullptr},     // KNtfsFileSystem
    {FS_HFSPLUS, nullptr},  // KHFSPlusFileSystem
    {FS_RAW, CreateRawFileSystem},
    {FS_CDROM, nullptr},    // KCDRomFileSystem
    {FS_ISO9660, nullptr},  // KIsoJolietFileSystem, Joliet names off
    {FS_JOLIET, nullptr},   // KIsoJolietFileSystem, Joliet names on
    {FS_UDF, nullptr},      // KUdfFileSystem
};
static_assert(std::size(s_factories) == 10);
}  // namespace

std::span<const tagFileSystemFactory> GetFileSystemFactories()
{
    return s_factories;
}
