// "Calculating...": shown while the scanners reconstruct what a full scan
// found; their progress calls keep the GUI alive and show the elapsed time.
#pragma once

#include "fsframe/Progress.h"

#include "ui_KCalcPartitionLayoutDlg.h"

#include <QDialog>
#include <QElapsedTimer>

class KCalcPartitionLayoutDlg : public QDialog, public IProgress_Client
{
    Q_OBJECT

public:
    explicit KCalcPartitionLayoutDlg(QWidget* pParent = nullptr);

    void SetMaxValue(i64) override {}
    // Shows the elapsed time; lets events run once per new second.
    void SetValue(i64 s64Value) override;
    void Start() override {}
    void End() override {}
    int IsCanceled() override { return 0; }

public slots:
    // Neither Escape nor the window system closes the dialog.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    Ui::KCalcPartitionLayoutDlgClass ui;
    QElapsedTimer m_elapsed;
};
