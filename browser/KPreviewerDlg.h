// The preview dialog: one recovered file's bytes as text lines, as a hex
// dump and, when they decode, as a picture. The bytes are not copied.
#pragma once

#include "ui_KPreviewerDlg.h"

#include <QDialog>

class QLabel;

class KPreviewerDlg : public QDialog
{
    Q_OBJECT

public:
    KPreviewerDlg(const char* pData, int nLength, QWidget* pParent = nullptr);

    Ui::KPreviewerDlgClass& Form() { return ui; }
    QLabel* GetImageLabel() const { return pImageLabel; }

private slots:
    void on_tabWidget_currentChanged(int nIndex);

private:
    Ui::KPreviewerDlgClass ui;
    QLabel* pImageLabel;
};
