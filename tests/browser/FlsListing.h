// A FAT volume's listing as sleuthkit prints it ("fls -r -p -l"), made into
// the display tree the way the FAT reader's records are: one record per
// entry, its first cluster taken from the inode number, its parent found by
// path, deleted entries marked, then the tree builder.
#pragma once

#include "platform/PlatformTime.h"
#include "tests/browser/BrowserFixture.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <deque>
#include <map>
#include <string>

// "2026-12-31 13:02:52 (UTC)" as a FILETIME value; 0 for the zero date.
inline u64 ParseFlsTime(const QString& strText)
{
    const QDateTime time = QDateTime::fromString(strText.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return 0;
    SYSTEMTIME st{};
    st.wYear = u16(time.date().year());
    st.wMonth = u16(time.date().month());
    st.wDay = u16(time.date().day());
    st.wHour = u16(time.time().hour());
    st.wMinute = u16(time.time().minute());
    st.wSecond = u16(time.time().second());
    FILETIME ft{};
    return PlatSystemTimeToFileTime(&st, &ft) ? FileTimeToU64(ft) : 0;
}

// Regular files and folders of the listing; false when it cannot be read or
// the tree cannot be built. Names live in dequeNames while the store is built.
inline bool LoadFlsListing(const QString& strPath, KFatFileNode& store, KNodeTree& tree)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    std::vector<KListingEntry> vecEntries;
    std::deque<std::string> dequeNames;
    std::map<QString, u32> mapFolders;
    QTextStream in(&file);
    while (!in.atEnd())
    {
        const QStringList fields = in.readLine().split(QLatin1Char('\t'));
        if (fields.size() < 7)
            continue;
        QStringList head = fields[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (head.size() < 2 || (head[0] != "r/r" && head[0] != "d/d") || fields[1].contains("(Volume Label Entry)"))
            continue;
        const bool bDeleted = head.size() > 2 && head[1] == "*";
        const u32 nInode = head.last().remove(QLatin1Char(':')).toUInt();
        const QString strEntry = fields[1];
        const qsizetype nSlash = strEntry.lastIndexOf(QLatin1Char('/'));
        const QString strParent = nSlash < 0 ? QString() : strEntry.left(nSlash);
        dequeNames.push_back(strEntry.mid(nSlash + 1).toStdString());
        KListingEntry entry{};
        entry.pszName = dequeNames.back().c_str();
        entry.nId = nInode;
        entry.nParentId = strParent.isEmpty() ? 0 : mapFolders[strParent];
        entry.bFolder = head[0] == "d/d";
        entry.u64Size = fields[6].toULongLong();
        entry.u64Modification = ParseFlsTime(fields[2]);
        entry.u64Creation = ParseFlsTime(fields[5]);
        entry.bySource = bDeleted ? RS_DELETED : 0;
        if (entry.bFolder)
            mapFolders[strEntry] = nInode;
        vecEntries.push_back(entry);
    }
    return !vecEntries.empty() && BuildListing(store, tree, vecEntries) == 0;
}
