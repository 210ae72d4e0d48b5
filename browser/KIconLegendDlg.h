// Explains the browser's marks: the three overlay icons and the two colours
// of NTFS compressed and encrypted names.
#pragma once

#include "ui_KIconLegendDlg.h"

#include <QDialog>

class KIconLegendDlg : public QDialog
{
    Q_OBJECT

public:
    explicit KIconLegendDlg(QWidget* pParent = nullptr);

    Ui::KIconLegendDlgClass& Form() { return ui; }

private:
    Ui::KIconLegendDlgClass ui;
};
