#include "kernel/KSavingFileThread.h"

#include "fsframe/FileSystem.h"
#include "fsframe/OutputFile.h"
#include "kernel/GuiKernel.h"

#include <QFile>

#include <memory>
#include <vector>

namespace
{
// A folder level of the walk: the next child to handle and the folder made
// for the level.
struct KSaveLevel
{
    HTreeNode hNext;
    std::unique_ptr<KOutputDirectory> pDirectory;
};
}  // namespace

KSavingFileThread::KSavingFileThread(const QString& strDirectory, HTreeNode hRoot, QObject* pParent)
    : KSavingFileThread(strDirectory, hRoot, GetGuiKernel()->GetCurrentTree(), GetGuiKernel()->GetCurrentFileSystem(),
                        pParent)
{
}

KSavingFileThread::KSavingFileThread(const QString& strDirectory, HTreeNode hRoot, const KNodeTree* pTree,
                                     IFileSystem* pFileSystem, QObject* pParent)
    : QThread(pParent), m_strDirectory(strDirectory), m_hRoot(hRoot), m_pTree(pTree), m_pFileSystem(pFileSystem)
{
}

KSavingFileThread::~KSavingFileThread()
{
    m_nCanceled = 1;
    wait();
}

void KSavingFileThread::SetMaxValue(i64 s64Max)
{
    emit file_progress_set_max_value(s64Max);
}

void KSavingFileThread::SetValue(i64 s64Value)
{
    emit file_progress_set_value(s64Value);
}

void KSavingFileThread::Start()
{
    emit file_progress_start();
}

void KSavingFileThread::End()
{
    emit file_progress_end();
}

void KSavingFileThread::on_user_canceled()
{
    m_nCanceled = 1;
}

KSaveCounts KSavingFileThread::GetCounts() const
{
    return m_counts;
}

std::string KSavingFileThread::MakeDuplicateName(const std::string& strPath, int nNumber)
{
    const size_t nSlash = strPath.rfind('/');
    const size_t nNameStart = nSlash == std::string::npos ? 0 : nSlash + 1;
    const size_t nDot = strPath.rfind('.');
    const std::string strNumber = "(" + std::to_string(nNumber) + ")";
    if (nDot == std::string::npos || nDot < nNameStart)
        return strPath + strNumber;
    return strPath.substr(0, nDot) + strNumber + strPath.substr(nDot);
}

void KSavingFileThread::MakeDuplicateName(const QString& strPath, int nNumber, QString& strOut)
{
    strOut = QString::fromStdString(MakeDuplicateName(strPath.toStdString(), nNumber));
}

void KSavingFileThread::run()
{
    if (!m_pTree || m_hRoot == NULL_TREE_NODE)
        return;
    const tagFileNodeHeader* pRecord = m_pTree->GetRecord(m_hRoot);
    if (!pRecord || HasFolderBit(pRecord))
        SaveDirectory(m_hRoot, m_strDirectory);
    else
        SaveFile(m_hRoot, m_strDirectory);
}

void KSavingFileThread::AddFailure(int nStatus, int nFiles, bool bFolder)
{
    if (nFiles <= 0)
        return;
    m_counts.nFailed += nFiles;
    if (bFolder)
        m_counts.nFolderFailed += nFiles;
    else if (nStatus == ERROR_DISK_FULL)
        m_counts.nDiskFull += nFiles;
    else if (nStatus == ERROR_FILE_TOO_LARGE)
        m_counts.nTooLarge += nFiles;
    else if (nStatus == ERROR_FILE_EXISTS)
        m_counts.nNoFreeName += nFiles;
    else
        m_counts.nOtherFailed += nFiles;
    emit file_progress_failed_file_count(m_counts.nFailed);
}

int KSavingFileThread::CountCheckedFiles(HTreeNode hNode) const
{
    const tagFileNodeHeader* pRecord = m_pTree->GetRecord(hNode);
    if (pRecord && !HasFolderBit(pRecord))
        return m_pTree->GetCheck(hNode) != TC_UNCHECKED ? 1 : 0;
    int nFiles = 0;
    std::vector<HTreeNode> vecPending;
    u64 u64Steps = 0;
    const u64 u64Limit = static_cast<u64>(m_pTree->GetNodeCount()) + 1;
    for (HTreeNode h = m_pTree->GetFirstChild(hNode); h != NULL_TREE_NODE || !vecPending.empty();)
    {
        if (h == NULL_TREE_NODE)
        {
            h = vecPending.back();
            vecPending.pop_back();
            continue;
        }
        if (++u64Steps > u64Limit)
            break;
        const HTreeNode hNext = m_pTree->GetNextSibling(h);
        if (m_pTree->GetCheck(h) != TC_UNCHECKED)
        {
            if (HasFolderBit(m_pTree->GetRecord(h)))
            {
                if (hNext != NULL_TREE_NODE)
                    vecPending.push_back(hNext);
                h = m_pTree->GetFirstChild(h);
                continue;
            }
            ++nFiles;
        }
        h = hNext;
    }
    return nFiles;
}

void KSavingFileThread::SaveDirectory(HTreeNode hNode, const QString& strDirectory)
{
    auto pTarget = std::make_unique<KOutputDirectory>();
    const int nOpen = pTarget->Open(QFile::encodeName(strDirectory).toStdString());
    if (nOpen != 0)
    {
        AddFailure(nOpen, CountCheckedFiles(hNode), true);
        return;
    }
    std::vector<KSaveLevel> vecLevels;
    vecLevels.push_back({m_pTree->GetFirstChild(hNode), std::move(pTarget)});
    // Every node is handled once; the bound holds even for damaged links.
    u64 u64Steps = 0;
    const u64 u64Limit = static_cast<u64>(m_pTree->GetNodeCount()) + 1;
    while (!vecLevels.empty())
    {
        if (IsCanceled())
            return;
        KSaveLevel& level = vecLevels.back();
        const HTreeNode h = level.hNext;
        if (h == NULL_TREE_NODE || ++u64Steps > u64Limit)
        {
            vecLevels.pop_back();
            continue;
        }
        level.hNext = m_pTree->GetNextSibling(h);
        if (m_pTree->GetCheck(h) == TC_UNCHECKED)
            continue;
        const tagFileNodeHeader* pRecord = m_pTree->GetRecord(h);
        if (!HasFolderBit(pRecord))
        {
            if (SaveFileInto(h, *level.pDirectory))
                emit file_progress_recovered_file_count(++m_nRecovered);
            continue;
        }
        const std::string strName = pRecord->pszName ? pRecord->pszName : "";
        auto pFolder = std::make_unique<KOutputDirectory>();
        int nStatus = ERROR_FILE_EXISTS;
        for (int i = 0; i < MAX_NAME_ATTEMPTS && nStatus == ERROR_FILE_EXISTS; ++i)
            nStatus = level.pDirectory->CreateFolder(i == 0 ? strName : strName + "(" + std::to_string(i) + ")",
                                                     pFolder.get());
        if (nStatus != 0)
        {
            AddFailure(nStatus, CountCheckedFiles(h), true);
            continue;
        }
        vecLevels.push_back({m_pTree->GetFirstChild(h), std::move(pFolder)});
    }
}

int KSavingFileThread::SaveFile(HTreeNode hNode, const QString& strDirectory)
{
    KOutputDirectory target;
    const int nOpen = target.Open(QFile::encodeName(strDirectory).toStdString());
    if (nOpen != 0)
    {
        AddFailure(nOpen, 1);
        return 0;
    }
    return SaveFileInto(hNode, target);
}

int KSavingFileThread::SaveFileInto(HTreeNode hNode, const KOutputDirectory& directory)
{
    const tagFileNodeHeader* pRecord = m_pTree->GetRecord(hNode);
    if (!pRecord || HasFolderBit(pRecord))
        return 0;
    if (!m_pFileSystem)
    {
        AddFailure(ERROR_FUNCTION_FAILED, 1);
        return 0;
    }
    const std::string strName = pRecord->pszName ? pRecord->pszName : "";
    emit file_progress_current_filename(QString::fromUtf8(strName.c_str()));
    // The medium's name is one safe component in a directory the save holds.
    const std::string strBase = directory.FilePath(strName);
    int nStatus = ERROR_FILE_EXISTS;
    for (int i = 0; i < MAX_NAME_ATTEMPTS && nStatus == ERROR_FILE_EXISTS; ++i)
        nStatus = m_pFileSystem->SaveFile(pRecord, i == 0 ? strBase : MakeDuplicateName(strBase, i));
    if (nStatus == 0 || nStatus == ERROR_READ_FAULT)
    {
        ++m_counts.nSaved;
        if (nStatus == ERROR_READ_FAULT)
            ++m_counts.nUnreadable;
        return 1;
    }
    if (nStatus != ERROR_CANCELLED)
        AddFailure(nStatus, 1);
    return 0;
}
