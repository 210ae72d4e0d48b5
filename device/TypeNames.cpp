#include "device/TypeNames.h"

#include "device/VolumeInfo.h"

#include <QCoreApplication>

namespace
{
std::string Tr(const char* pszText)
{
    return QCoreApplication::translate("DiskTypeNames", pszText).toStdString();
}
}  // namespace

void GetFsTypeName(int nPartitionType, std::string& strOut)
{
    switch (nPartitionType)
    {
    case PT_FAT12:
        strOut = "FAT12";
        break;
    case PT_FAT16:
        strOut = "FAT16";
        break;
    case PT_NTFS:
        strOut = "NTFS";
        break;
    case PT_FAT32:
        strOut = "FAT32";
        break;
    case PT_HFSPLUS:
        strOut = "HFS+";
        break;
    default:
        strOut = Tr(QT_TRANSLATE_NOOP("DiskTypeNames", "Unidentified"));
        break;
    }
}

void GetVolumeTypeName(int nVolumeType, std::string& strOut)
{
    switch (nVolumeType)
    {
    case VT_SIMPLE:
        strOut = Tr(QT_TRANSLATE_NOOP("DiskTypeNames", "Simple Volume"));
        break;
    case VT_STRIPED:
        strOut = Tr(QT_TRANSLATE_NOOP("DiskTypeNames", "Striped Volume"));
        break;
    case VT_SPANNED:
        strOut = Tr(QT_TRANSLATE_NOOP("DiskTypeNames", "Spanned Volume"));
        break;
    case VT_MIRRORED:
        strOut = Tr(QT_TRANSLATE_NOOP("DiskTypeNames", "Mirrored Volume"));
        break;
    case VT_RAID5:
        strOut = Tr(QT_TRANSLATE_NOOP("DiskTypeNames", "RAID-5 Volume"));
        break;
    case VT_LOST_PARTITION:
    case VT_DELETED_PARTITION:
        strOut = Tr(QT_TRANSLATE_NOOP("DiskTypeNames", "Deleted Partition"));
        break;
    case VT_PHYSICAL_DISK:
        strOut = Tr(QT_TRANSLATE_NOOP("DiskTypeNames", "Physical Disk"));
        break;
    default:
        strOut = Tr(QT_TRANSLATE_NOOP("DiskTypeNames", "Basic Partition"));
        break;
    }
}
