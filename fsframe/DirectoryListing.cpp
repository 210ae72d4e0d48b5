#include "fsframe/DirectoryListing.h"

#include "device/TimeUtil.h"

#include <QSaveFile>

#include <cstdio>
#include <utility>
#include <vector>

namespace
{
constexpr int DATE_WIDTH = 17;  // "MM/DD/YYYY  HH:MM"

QString RecordName(const KNodeTree* pTree, HTreeNode h)
{
    const char* pszName = pTree->GetRecordName(h);
    return pszName ? QString::fromLocal8Bit(pszName) : QString();
}

// The path of a folder below its parent's path.
QString FolderPath(const QString& strParentPath, const QString& strName)
{
    if (strParentPath.isEmpty())
        return QStringLiteral("\\");
    if (strParentPath.endsWith(QLatin1Char('\\')))
        return strParentPath + strName;
    return strParentPath + QLatin1Char('\\') + strName;
}

// One folder's block.
QByteArray FolderBlock(const KNodeTree* pTree, HTreeNode hFolder, const QString& strPath)
{
    QByteArray block = QStringLiteral("Directory of %1\n\n").arg(strPath).toLocal8Bit();
    u64 u64Files = 0, u64Bytes = 0;
    for (HTreeNode h = pTree->GetFirstChild(hFolder); h; h = pTree->GetNextSibling(h))
    {
        const tagFileNodeHeader* pRecord = pTree->GetRecord(h);
        if (!pRecord)
            continue;
        const u64 u64Size = pRecord->u64Size;
        char szSize[32];
        if (HasFolderBit(pRecord))
            snprintf(szSize, sizeof szSize, "%12s", "<DIR>");
        else
        {
            snprintf(szSize, sizeof szSize, "%12lld", static_cast<long long>(u64Size));
            ++u64Files;
        }
        u64Bytes += u64Size;
        block += ListingDate(*pRecord) + "  " + szSize + "  " + RecordName(pTree, h).toLocal8Bit() + "\n";
    }
    block += QStringLiteral("\t\t%1 File(s) \t%2 bytes\n\n").arg(u64Files).arg(u64Bytes).toLocal8Bit();
    return block;
}
}  // namespace

QByteArray ListingDate(const tagFileNodeHeader& record)
{
    const FILETIME ft = record.ftModification;
    SYSTEMTIME st{};
    if (!(record.wFlags & RF_MODIFICATION_VALID) || FileTimeToU64(ft) == 0 || !ConvertFileTimeToSystemTime(ft, &st))
        return QByteArray(DATE_WIDTH, ' ');
    char szDate[64];
    snprintf(szDate, sizeof szDate, "%.2d/%.2d/%.4d  %.2d:%.2d", st.wMonth, st.wDay, st.wYear, st.wHour, st.wMinute);
    return QByteArray(szDate);
}

bool WriteDirectoryListing(const KNodeTree* pTree, HTreeNode hFolder, const QString& strParentPath,
                           QIODevice* pDevice)
{
    if (!pTree || !hFolder || !pDevice)
        return true;
    // Pending folders with their parent's path; the subfolders of a folder
    // are pushed last-first so they come out in sibling order.
    std::vector<std::pair<HTreeNode, QString>> vecStack{{hFolder, strParentPath}};
    std::vector<HTreeNode> vecChildren;
    while (!vecStack.empty())
    {
        const auto [h, strParent] = std::move(vecStack.back());
        vecStack.pop_back();
        const QString strPath = FolderPath(strParent, strParent.isEmpty() ? QString() : RecordName(pTree, h));
        const QByteArray block = FolderBlock(pTree, h, strPath);
        if (pDevice->write(block) != block.size())
            return false;
        vecChildren.clear();
        for (HTreeNode c = pTree->GetFirstChild(h); c; c = pTree->GetNextSibling(c))
            if (HasFolderBit(pTree->GetRecord(c)))
                vecChildren.push_back(c);
        for (auto it = vecChildren.rbegin(); it != vecChildren.rend(); ++it)
            vecStack.emplace_back(*it, strPath);
    }
    return true;
}

int ExportFilesList(const KNodeTree* pTree, const QString& strPath)
{
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return ERROR_FUNCTION_FAILED;
    if (pTree && pTree->GetRoot() && !WriteDirectoryListing(pTree, pTree->GetRoot(), QString(), &file))
    {
        file.cancelWriting();
        return ERROR_FUNCTION_FAILED;
    }
    return file.commit() ? 0 : ERROR_FUNCTION_FAILED;
}
