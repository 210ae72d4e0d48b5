// "Advanced Setting": which file systems a full scan looks for and which
// known file types its extra signature search looks for. OK writes the
// choice into the kernel's scan options and the type registry; Cancel
// writes nothing.
#pragma once

#include "ui_KScanSettingDlg.h"

#include <QDialog>

class KScanSettingDlg : public QDialog
{
    Q_OBJECT

public:
    explicit KScanSettingDlg(QWidget* pParent = nullptr);

    Ui::KScanSettingDlgClass ui;

public slots:
    void onTreeItemClicked(QTreeWidgetItem* pItem, int nColumn);
    void on_chkBoxDeepScan_stateChanged(int nState);
    void on_btnOK_clicked();
    void on_btnCancel_clicked();
    int get_check_child_item_count(QTreeWidgetItem* pItem);

private:
    // Checked, partly checked or unchecked from the item's children.
    void UpdateCategoryState(QTreeWidgetItem* pCategory);
};
