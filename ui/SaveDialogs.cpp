#include "ui/SaveDialogs.h"

#include "fsframe/FileSystem.h"
#include "fsframe/OutputFile.h"
#include "kernel/GuiKernel.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <vector>

QString ChooseSaveDirectory(HTreeNode hNode, QWidget* pParent)
{
    (void)hNode;
    return QFileDialog::getExistingDirectory(pParent, QObject::tr("Save Files"));
}

bool RunSave(HTreeNode hRoot, const QString& strDirectory, QWidget* pParent, QString* pstrMessage)
{
    (void)pParent;
    KGuiKernel* pKernel = GetGuiKernel();
    KNodeTree* pTree = pKernel->GetCurrentTree();
    IFileSystem* pFileSystem = pKernel->GetCurrentFileSystem();
    if (!pTree || !pFileSystem || !hRoot)
        return false;
    pKernel->StopJobs();
    int nSaved = 0, nFailed = 0;
    // Checked nodes below hRoot (or hRoot itself when it is a file), each
    // with the folder it goes into.
    std::vector<std::pair<HTreeNode, QString>> vecWork;
    if (!pTree->GetFirstChild(hRoot))
        vecWork.emplace_back(hRoot, strDirectory);
    else
        for (HTreeNode h = pTree->GetFirstChild(hRoot); h; h = pTree->GetNextSibling(h))
            vecWork.emplace_back(h, strDirectory);
    u32 nBudget = pTree->GetNodeCount() + 1;
    while (!vecWork.empty() && nBudget--)
    {
        const auto [hNode, strFolder] = vecWork.back();
        vecWork.pop_back();
        if (pTree->GetCheck(hNode) == TC_UNCHECKED && hNode != hRoot)
            continue;
        const tagFileNodeHeader* pRecord = pTree->GetRecord(hNode);
        const std::string strName = MakeSafeFileName(pTree->GetRecordName(hNode) ? pTree->GetRecordName(hNode) : "");
        const QString strPath = strFolder + "/" + QFile::decodeName(strName.c_str());
        if (pTree->GetFirstChild(hNode) || IsFolderRecord(pRecord))
        {
            if (!QDir().mkpath(strPath))
            {
                ++nFailed;
                continue;
            }
            for (HTreeNode h = pTree->GetFirstChild(hNode); h; h = pTree->GetNextSibling(h))
                vecWork.emplace_back(h, strPath);
            continue;
        }
        const int nStatus = pRecord ? pFileSystem->SaveFile(pRecord, QFile::encodeName(strPath).toStdString()) : -1;
        if (nStatus == 0)
            ++nSaved;
        else
            ++nFailed;
    }
    if (pstrMessage)
        *pstrMessage = nFailed ? QObject::tr("%1 files were saved, %2 could not be saved.").arg(nSaved).arg(nFailed)
                               : QString();
    return true;
}
