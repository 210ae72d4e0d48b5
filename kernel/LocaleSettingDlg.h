// The notice of the boot environment: attach a removable target disk before
// saving.
#pragma once

#include <QDialog>

class KLocaleSettingDlg : public QDialog
{
    Q_OBJECT

public:
    explicit KLocaleSettingDlg(QWidget* parent = nullptr);
};
