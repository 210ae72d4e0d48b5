#include "filesystems/FileSystemFactories.h"

#include "device/VolumeManager.h"
#include "filesystems/hfsplus/HfsPlusFileSystem.h"
#include "filesystems/hfsplus/HfsPlusLabel.h"
#include "filesystems/ntfs/NtfsFactory.h"
#include "filesystems/raw/RawFileSystem.h"

#include <iterator>

namespace
{
// A reader puts its factory function in its line; a null one refuses the type.
const tagFileSystemFactory s_factories[] = {
    {FS_FAT12, nullptr},    // KFatFileSystem
    {FS_FAT16, nullptr},    // KFatFileSystem
    {FS_FAT32, nullptr},    // KFatFileSystem
    {FS_NTFS, CreateNtfsFileSystem},
    {FS_HFSPLUS, CreateHfsPlusFileSystem},
    {FS_RAW, CreateRawFileSystem},
    {FS_CDROM, nullptr},    // KCDRomFileSystem
    {FS_ISO9660, nullptr},  // KIsoJolietFileSystem, Joliet names off
    {FS_JOLIET, nullptr},   // KIsoJolietFileSystem, Joliet names on
    {FS_UDF, nullptr},      // KUdfFileSystem
};
static_assert(std::size(s_factories) == 10);

// The volume list reads HFS+ names through the HFS+ reader.
const bool s_bHfsPlusLabels = (SetHfsPlusLabelReader(ReadHfsPlusLabelAt), true);
}  // namespace

std::span<const tagFileSystemFactory> GetFileSystemFactories()
{
    return s_factories;
}
