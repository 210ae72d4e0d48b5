#include "kernel/KSaveFileSettingDlg.h"

#include "device/TextUtil.h"
#include "kernel/GuiKernel.h"
#include "platform/Saturating.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStorageInfo>

#include <vector>

namespace
{
QString Tr(const char* pszText)
{
    return QCoreApplication::translate("KSaveFileSettingDlgClass", pszText);
}

QString SizeText(u64 u64Bytes)
{
    std::string strText;
    FormatSize(u64Bytes, strText);
    return QString::fromStdString(strText);
}
}  // namespace

KSaveFileSettingDlg::KSaveFileSettingDlg(QWidget* pParent) : QDialog(pParent)
{
    u64 u64Bytes = 0;
    int nFiles = 0;
    if (const KNodeTree* pTree = GetGuiKernel()->GetCurrentTree())
        pTree->GetCheckedTotals(&u64Bytes, &nFiles);
    Init(u64Bytes, static_cast<u32>(nFiles));
}

KSaveFileSettingDlg::KSaveFileSettingDlg(HTreeNode hNode, QWidget* pParent) : QDialog(pParent)
{
    u64 u64Bytes = 0, u64Files = 0;
    CountNode(GetGuiKernel()->GetCurrentTree(), hNode, &u64Bytes, &u64Files);
    Init(u64Bytes, u64Files);
}

void KSaveFileSettingDlg::Init(u64 u64Bytes, u64 u64Files)
{
    ui.setupUi(this);
    ui.btnOK->setEnabled(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(palette);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(size());
    m_u64RequiredBytes = RequiredBytes(u64Bytes, u64Files);
    ui.requiredSpace->setText(SizeText(m_u64RequiredBytes));
}

u64 KSaveFileSettingDlg::RequiredBytes(u64 u64Bytes, u64 u64Files)
{
    return SatAdd(u64Bytes, SatMul(u64Files, PER_FILE_ALLOWANCE));
}

void KSaveFileSettingDlg::CountNode(const KNodeTree* pTree, HTreeNode hNode, u64* pu64Bytes, u64* pu64Files)
{
    *pu64Bytes = 0;
    *pu64Files = 0;
    if (!pTree || !pTree->GetNode(hNode))
        return;
    const tagFileNodeHeader* pRecord = pTree->GetRecord(hNode);
    if (pRecord && !HasFolderBit(pRecord))
    {
        *pu64Bytes = (pRecord->wFlags & RF_SIZE_VALID) ? pRecord->u64Size : 0;
        *pu64Files = 1;
        return;
    }
    // The checked files below the folder, walked with an explicit stack.
    std::vector<HTreeNode> vecPending;
    u64 u64Steps = 0;
    const u64 u64Limit = static_cast<u64>(pTree->GetNodeCount()) + 1;
    for (HTreeNode h = pTree->GetFirstChild(hNode); h != NULL_TREE_NODE || !vecPending.empty();)
    {
        if (h == NULL_TREE_NODE)
        {
            h = vecPending.back();
            vecPending.pop_back();
            continue;
        }
        if (++u64Steps > u64Limit)
            break;
        const HTreeNode hNext = pTree->GetNextSibling(h);
        if (pTree->GetCheck(h) != TC_UNCHECKED)
        {
            const tagFileNodeHeader* pChild = pTree->GetRecord(h);
            if (HasFolderBit(pChild))
            {
                if (hNext != NULL_TREE_NODE)
                    vecPending.push_back(hNext);
                h = pTree->GetFirstChild(h);
                continue;
            }
            if (IsCountedFile(pChild))
            {
                *pu64Bytes = SatAdd(*pu64Bytes, pChild->u64Size);
                ++*pu64Files;
            }
        }
        h = hNext;
    }
}

void KSaveFileSettingDlg::on_btnBrowse_clicked()
{
    const QString strPath =
        QFileDialog::getExistingDirectory(this, Tr("Select Directory"), QString(), QFileDialog::ShowDirsOnly);
    if (!strPath.isEmpty())
        ChooseDirectory(strPath);
}

void KSaveFileSettingDlg::ChooseDirectory(const QString& strPath)
{
    if (strPath.size() < 3 && strPath != QStringLiteral("/"))
        return;
    const QStorageInfo storage(strPath);
    if (!storage.isValid() || !storage.isReady() || !QDir(strPath).exists())
        return;
    if (GetGuiKernel()->IsOnRecoveredMedium(strPath))
    {
        QMessageBox::warning(this, Tr("Save Files"),
                             Tr("The chosen directory lies on the drive you are recovering from. Saving there could "
                                "overwrite the lost data. Please choose a directory on another drive."));
        return;
    }
    const i64 s64Free = storage.bytesAvailable();
    m_strDirectory = QDir::fromNativeSeparators(strPath);
    m_u64FreeBytes = s64Free > 0 ? static_cast<u64>(s64Free) : 0;
    ui.lineEdit->setText(QDir::toNativeSeparators(m_strDirectory));
    ui.freeSpace->setText(SizeText(m_u64FreeBytes));
    ui.btnOK->setEnabled(IsEnoughSpace(m_u64FreeBytes, m_u64RequiredBytes));
}

void KSaveFileSettingDlg::on_btnOK_clicked()
{
    accept();
}
