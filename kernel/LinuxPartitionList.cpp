/*
 * Keeps one process-wide list of the partitions that can receive recovered files, and holds the
 * helpers that mount, measure and name them. The setters only store file-level settings, which the
 * next refresh reads, so they have to be called before it, and they outlive the list object. A
 * refresh empties the list and takes drive letters first, then Linux partitions, with the device
 * name deciding what is a duplicate. Mounting runs external programs through RunProcess and judges
 * them by exit code and by their texts.
 */
#include "kernel/LinuxPartitionList.h"

#include "platform/PlatformDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>

#include <memory>

namespace
{
std::unique_ptr<KLinuxPartitionList> s_pList;
QStringList s_sources;
QString s_strMountBase = QStringLiteral("/mnt/quenrow");
QStringList s_onlyDisks;

// These functions belong to no QObject, so the translation context is given by hand; without a
// matching translation Qt returns the English text itself.
QString Tr(const char* pszText)
{
    return QCoreApplication::translate("KLinuxPartitionList", pszText);
}

std::vector<std::string> ToStd(const QStringList& list)
{
    std::vector<std::string> v;
    for (const QString& s : list)
        v.push_back(s.toStdString());
    return v;
}

// The kernel gives this size in 512-byte units whatever the disk's real sector size. An unreadable
// or non-numeric file gives 0, which PartitionDisplayName takes as "size unknown".
u64 SysfsSectors(const QString& strSysDir)
{
    QFile file(strSysDir + QStringLiteral("/size"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool bOk = false;
    const u64 u64Sectors = QString::fromLatin1(file.read(64)).trimmed().toULongLong(&bOk);
    return bOk ? u64Sectors : 0;
}

// QStorageInfo reports the root of the file system that holds the path, so the two are equal only
// when something is mounted on the path itself. An ordinary directory yields the mount above it.
bool IsMountPoint(const QString& strPath)
{
    const QStorageInfo storage(strPath);
    return storage.isValid() && QDir(storage.rootPath()) == QDir(strPath);
}
}  // namespace

KLinuxPartitionList::~KLinuxPartitionList() = default;

void KLinuxPartitionList::SetSourceDevices(const QStringList& sources)
{
    s_sources = sources;
}

void KLinuxPartitionList::SetMountBase(const QString& strDirectory)
{
    s_strMountBase = strDirectory;
}

void KLinuxPartitionList::SetOnlyDisks(const QStringList& disks)
{
    s_onlyDisks = disks;
}

bool KLinuxPartitionList::Contains(const QString& strDevice) const
{
    for (const KPartitionListParam& p : vecPartitions)
        if (p.strDevice == strDevice)
            return true;
    return false;
}

void KLinuxPartitionList::Refresh()
{
    vecPartitions.clear();
    const std::vector<std::string> sources = ToStd(s_sources);
    for (char c = 'C'; c <= 'Z'; ++c)
    {
        const std::string strRoot = std::string(1, c) + ":\\";
        const int nType = PlatGetDriveType(strRoot.c_str());
        PlatDriveLetterInfo info;
        // The type is tested first, so the device is looked up only for fixed and removable
        // drives; a nonzero result counts as a failed lookup.
        if ((nType != PLAT_DRIVE_REMOVABLE && nType != PLAT_DRIVE_FIXED) || PlatGetDriveLetterInfo(c, &info) != 0 ||
            PlatIsOnSourceDisk(info.strSource, sources))
            continue;
        // On this system a drive letter is a mounted file system: its mount
        // point is the path, its device the identity.
        KPartitionListParam param;
        param.strPath = QString::fromStdString(info.strMountPoint);
        param.strDevice = QString::fromStdString(info.strSource);
        // Several letters can lead to one device; the first letter keeps the entry.
        if (param.strPath.isEmpty() || Contains(param.strDevice))
            continue;
        param.strDisplayName = QString::fromStdString(strRoot);
        param.bRemovable = nType == PLAT_DRIVE_REMOVABLE;
        param.s64FreeBytes = FreeBytesOf(param.strPath);
        vecPartitions.push_back(param);
    }
    for (const PlatLinuxPartition& partition : PlatListLinuxPartitions(ToStd(s_onlyDisks)))
    {
        // Disk 0, partition 1 gives the directory Disk0-Partition1 under the mount base.
        const QString strMountPoint =
            QStringLiteral("%1/Disk%2-Partition%3").arg(s_strMountBase).arg(partition.nDisk).arg(partition.nPartition);
        // The result is ignored on purpose: a partition that cannot be mounted is left out and the
        // rest are still tried.
        AddLinuxPartition(partition, strMountPoint);
    }
}

bool KLinuxPartitionList::AddLinuxPartition(const PlatLinuxPartition& partition, const QString& strMountPoint)
{
    const QString strDevice = QString::fromStdString(partition.strDevice);
    // This test has to stay ahead of the mount below, because mounting can already write to a disk
    // that is being recovered.
    if (PlatIsOnSourceDisk(partition.strDevice, ToStd(s_sources)) || Contains(strDevice))
        return false;
    // A partition mounted already is used where it is, never mounted twice.
    std::string strMounted = partition.strMountPoint;
    // The system is asked only when the partition record carries no mount point; an empty string
    // afterwards means not mounted.
    if (strMounted.empty())
        PlatMountPointOf(partition.strDevice, &strMounted);
    QString strPath = QString::fromStdString(strMounted);
    if (strPath.isEmpty())
    {
        // A directory that already has something mounted on it is refused, since a second mount
        // would hide the first.
        if (IsMountPoint(strMountPoint) || !QDir().mkpath(strMountPoint) ||
            !MountPartition(strDevice, strMountPoint))
            return false;
        strPath = strMountPoint;
    }
    KPartitionListParam param;
    param.strPath = strPath;
    param.strDevice = strDevice;
    param.strDisplayName = PartitionDisplayName(partition.nDisk, partition.nPartition, partition.bNtfs,
                                                SysfsSectors(QString::fromStdString(partition.strSysDir)));
    param.s64FreeBytes = FreeBytesOf(strPath);
    vecPartitions.push_back(param);
    return true;
}

void CreateOrRefreshLinuxPartitionList()
{
    // The object is reused, so a pointer from GetLinuxPartitionList stays valid over refreshes
    // until DeleteLinuxPartitionList; the entries themselves are rebuilt each time.
    if (!s_pList)
        s_pList = std::make_unique<KLinuxPartitionList>();
    s_pList->Refresh();
}

KLinuxPartitionList* GetLinuxPartitionList()
{
    // Null before the first refresh and after deletion.
    return s_pList.get();
}

void DeleteLinuxPartitionList()
{
    s_pList.reset();
}

int RunProcess(const QString& strProgram, const QStringList& arguments, QString& strError, QString& strOutput,
               int nTimeoutMs)
{
    strError.clear();
    strOutput.clear();
    // FindProgram returns an empty string for a program it cannot find, so callers may pass its
    // result on unchecked and get -1.
    if (strProgram.isEmpty())
        return -1;
    QProcess process;
    process.start(strProgram, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(nTimeoutMs))
        return -1;
    // With its input closed, a program that asks a question reads end of file instead of waiting
    // until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(nTimeoutMs))
    {
        process.kill();
        // Waits again after the kill so that the process has ended before its QProcess is
        // destroyed.
        process.waitForFinished(nTimeoutMs);
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    strError = QString::fromLocal8Bit(process.readAllStandardError());
    strOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    return process.exitCode();
}

QString FindProgram(const QString& strName, const QString& strDebianPath)
{
    const QString strFound = QStandardPaths::findExecutable(strName);
    if (!strFound.isEmpty())
        return strFound;
    const QFileInfo debian(strDebianPath);
    return debian.isFile() && debian.isExecutable() ? strDebianPath : QString();
}

bool MountPartition(const QString& strDevice, const QString& strMountPoint)
{
    QString strError, strOutput;
    const QStringList arguments{strDevice, strMountPoint};
    int nExit = RunProcess(FindProgram(QStringLiteral("ntfs-3g"), QStringLiteral("/usr/bin/ntfs-3g")), arguments,
                           strError, strOutput);
    const QString ntfsFailed = QStringLiteral("Failed to mount");
    // Both streams are searched, because a zero exit code alone is not taken as success.
    if (nExit == 0 && !strError.contains(ntfsFailed) && !strOutput.contains(ntfsFailed))
        return true;
    const QString strMount = FindProgram(QStringLiteral("mount"), QStringLiteral("/usr/bin/mount"));
    nExit = RunProcess(strMount, arguments, strError, strOutput);
    const QString failed = QStringLiteral("failed "), readOnly = QStringLiteral("Mounting read-only.");
    if (nExit == 0 && !strError.contains(failed) && !strOutput.contains(failed) && !strError.contains(readOnly) &&
        !strOutput.contains(readOnly))
        return true;
    // A file system that could only be mounted read-only is no target.
    if (nExit == 0)
        RunProcess(FindProgram(QStringLiteral("umount"), QStringLiteral("/usr/bin/umount")), {strMountPoint},
                   strError, strOutput);
    return false;
}

i64 FreeBytesOf(const QString& strPath)
{
    const QStorageInfo storage(strPath);
    if (!storage.isValid() || !storage.isReady())
        return 0;
    // Qt reports -1 when the figure is unknown; callers get 0 instead of a negative size.
    return storage.bytesAvailable() > 0 ? storage.bytesAvailable() : 0;
}

QString PartitionSizeText(u64 u64Sectors)
{
    // The product is capped at the largest u64, as a wrapped one would show a huge partition as a
    // tiny one.
    const u64 u64Bytes = u64Sectors > UINT64_MAX / 512 ? UINT64_MAX : u64Sectors * 512;
    const char* units[] = {"%1TB", "%1GB", "%1MB", "%1KB"};
    for (int i = 0; i < 4; ++i)
    {
        // The shifts are 40, 30, 20 and 10, and the division drops the fraction: 3,000,000 sectors
        // are 1,536,000,000 bytes and show as "1GB".
        const u64 u64Unit = u64(1) << (10 * (4 - i));
        if (u64Bytes >= u64Unit)
            return Tr(units[i]).arg(u64Bytes / u64Unit);
    }
    return Tr("%1B").arg(u64Bytes);
}

QString PartitionDisplayName(int nDisk, int nPartition, bool bNtfs, u64 u64Sectors)
{
    // Example: disk 0, partition 2, NTFS, 2,097,152 sectors gives "Disk0-Partition2(NTFS,1GB)";
    // with 0 sectors the bracket is left out, even for NTFS.
    if (u64Sectors == 0)
        return Tr("Disk%1-Partition%2").arg(nDisk).arg(nPartition);
    if (bNtfs)
        return Tr("Disk%1-Partition%2(NTFS,%3)").arg(nDisk).arg(nPartition).arg(PartitionSizeText(u64Sectors));
    return Tr("Disk%1-Partition%2(%3)").arg(nDisk).arg(nPartition).arg(PartitionSizeText(u64Sectors));
}
