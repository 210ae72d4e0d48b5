#include "filesystems/FileSystemFactories.h"

#include "device/VolumeManager.h"
#include "filesystems/cdrom/CDRomFileSystem.h"
#include "filesystems/fat/FatFileSystem.h"
#include "filesystems/hfsplus/HfsPlusFileSystem.h"
#include "filesystems/hfsplus/HfsPlusLabel.h"
#include "filesystems/iso9660/IsoJolietFileSystem.h"
#include "filesystems/ntfs/NtfsFactory.h"
#include "filesystems/raw/RawFileSystem.h"
#include "filesystems/udf/UdfFileSystem.h"

#include <iterator>

namespace
{
// A reader puts its factory function in its line; a null one refuses the type.
const tagFileSystemFactory s_factories[] = {
    {FS_FAT12, CreateFatFileSystem},
    {FS_FAT16, CreateFatFileSystem},
    {FS_FAT32, CreateFatFileSystem},
    {FS_NTFS, CreateNtfsFileSystem},
    {FS_HFSPLUS, CreateHfsPlusFileSystem},
    {FS_RAW, CreateRawFileSystem},
    {FS_CDROM, KCDRomFileSystem::Create},
    {FS_ISO9660, KIsoJolietFileSystem::CreateIso9660},
    {FS_JOLIET, KIsoJolietFileSystem::CreateJoliet},
    {FS_UDF, KUdfFileSystem::Create},
};
static_assert(std::size(s_factories) == 10);

// The volume list reads HFS+ names through the HFS+ reader.
const bool s_bHfsPlusLabels = (SetHfsPlusLabelReader(ReadHfsPlusLabelAt), true);
}  // namespace

std::span<const tagFileSystemFactory> GetFileSystemFactories()
{
    return s_factories;
}
