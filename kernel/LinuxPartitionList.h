// The target partitions of the boot environment: the drive letters and the
// machine's Linux partitions, each mounted where needed, with their free
// space. The partitions of the disks being recovered are never offered and
// never mounted.
#pragma once

#include "platform/LinuxPartitions.h"
#include "platform/PlatformTypes.h"

#include <QString>
#include <QStringList>

#include <vector>

struct KPartitionListParam
{
    QString strPath;         // the root used as a path: a mount point
    QString strDevice;       // the identity against duplicates: the /dev node or the root
    QString strDisplayName;  // the combo-box text
    i32 bRemovable = 0;
    i64 s64FreeBytes = 0;
};

class KLinuxPartitionList
{
public:
    virtual ~KLinuxPartitionList();

    // Drive letters first, then the Linux partitions (already mounted ones at
    // their mount point, the others mounted under the mount base).
    void Refresh();
    const std::vector<KPartitionListParam>& Entries() const { return vecPartitions; }

    // Adds one Linux partition when it is mounted already or its mount
    // succeeds, and it is neither on a source disk nor listed yet.
    bool AddLinuxPartition(const PlatLinuxPartition& partition, const QString& strMountPoint);

    // What every refresh uses: the disks being recovered (block devices or
    // image files), the directory that mount points are made in, and, when
    // not empty, the only disks (kernel names) whose partitions are looked at.
    static void SetSourceDevices(const QStringList& sources);
    static void SetMountBase(const QString& strDirectory);
    static void SetOnlyDisks(const QStringList& disks);

private:
    bool Contains(const QString& strDevice) const;

    std::vector<KPartitionListParam> vecPartitions;
};

void CreateOrRefreshLinuxPartitionList();
KLinuxPartitionList* GetLinuxPartitionList();
void DeleteLinuxPartitionList();

// Starts a program with an argument list (no shell) and waits up to nTimeoutMs
// for it to start and as long for it to finish. Its exit code, with its whole
// error output and output; -1 and empty texts when it does not start, does not
// finish in time (it is killed) or crashes.
int RunProcess(const QString& strProgram, const QStringList& arguments, QString& strError, QString& strOutput,
               int nTimeoutMs = 30000);

// A program on the PATH, else at its Debian path when that is executable;
// empty when neither is found.
QString FindProgram(const QString& strName, const QString& strDebianPath);

// Mounts a partition at a mount point: ntfs-3g first, mount when ntfs-3g
// fails. A program counts as failed by its exit code or its failure texts; a
// mount that fell back to read-only is undone and counts as failed.
bool MountPartition(const QString& strDevice, const QString& strMountPoint);

// Bytes available to the caller on the file system holding strPath
// (statvfs); 0 when it cannot be read.
i64 FreeBytesOf(const QString& strPath);

// "%1TB" ... "%1B" of a count of 512-byte sectors, in steps of 1024.
QString PartitionSizeText(u64 u64Sectors);
// "Disk%1-Partition%2(NTFS,%3)", "Disk%1-Partition%2(%3)", or
// "Disk%1-Partition%2" when the size is 0.
QString PartitionDisplayName(int nDisk, int nPartition, bool bNtfs, u64 u64Sectors);
