#include "ui/SaveDialogs.h"

#include "kernel/KSaveFileSettingDlg.h"
#include "kernel/KSavingFilesDlg.h"

#include <memory>

QString ChooseSaveDirectory(HTreeNode hNode, QWidget* pParent)
{
    std::unique_ptr<KSaveFileSettingDlg> pDialog =
        hNode ? std::make_unique<KSaveFileSettingDlg>(hNode, pParent) : std::make_unique<KSaveFileSettingDlg>(pParent);
    if (pDialog->exec() != QDialog::Accepted)
        return QString();
    return pDialog->GetDirectory();
}

bool RunSave(HTreeNode hRoot, const QString& strDirectory, QWidget* pParent, QString* pstrMessage)
{
    KSavingFilesDlg dialog(hRoot, strDirectory, pParent);
    if (dialog.result() == 0)
        return false;
    if (pstrMessage)
        *pstrMessage = dialog.GetResultMessage(strDirectory);
    return true;
}
