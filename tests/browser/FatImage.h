// A FAT image opened the way the program opens a volume: the volume list over
// the image, the readers' factory table, the volume's records loaded and its
// display tree built by the FAT reader.
#pragma once

#include "device/VolumeManager.h"
#include "filesystems/FileSystemFactories.h"
#include "fsframe/FileSystem.h"
#include "fsframe/FileSystemMgr.h"
#include "fsframe/NodeTree.h"
#include "platform/PlatformDevice.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

class KFatImage
{
public:
    KFatImage() : m_manager(GetFileSystemFactories()) {}
    ~KFatImage()
    {
        m_manager.ReleaseAll();
        m_volumes.ClearVolumes();
    }
    KFatImage(const KFatImage&) = delete;
    KFatImage& operator=(const KFatImage&) = delete;

    // The first FAT volume of the image; false when there is none or it does
    // not load.
    bool Open(const QString& strImage)
    {
        const QByteArray path = strImage.toLocal8Bit();
        setenv("QDR_DISK_IMAGES", path.constData(), 1);
        setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
        PlatRefreshDevices();
        if (m_volumes.ScanVolumes(0) != 0)
            return false;
        for (int i = 0; i < m_volumes.GetVolumeCount(); ++i)
        {
            const tagVolumeInfo* pInfo = m_volumes.GetVolumeInfo(i);
            if (pInfo->nVolumeType == VT_PHYSICAL_DISK ||
                (pInfo->nPartitionType != PT_FAT12 && pInfo->nPartitionType != PT_FAT16 &&
                 pInfo->nPartitionType != PT_FAT32))
                continue;
            pFileSystem = m_manager.CreateForVolume(pInfo->pVolumeIo);
            if (!pFileSystem)
                return false;
            pFileSystem->SetVolumeIO(pInfo->pVolumeIo);
            return pFileSystem->LoadRecords(-1) == 0 && pFileSystem->BuildTree(&tree) == 0;
        }
        return false;
    }

    IFileSystem* pFileSystem = nullptr;
    KNodeTree tree;

private:
    KVolumeManager m_volumes;
    KFileSystemMgr m_manager;
};
