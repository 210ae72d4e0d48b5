// "Quick Scan": the progress client of the quick search for lost partitions,
// which runs on the GUI thread; the dialog's progress calls keep the GUI
// alive, show the elapsed and remaining time, and its Cancel hides it, which
// the search's next cancel test sees.
#pragma once

#include "fsframe/Progress.h"

#include "ui_KQuickScanLostPartitionDlg.h"

#include <QDialog>
#include <QElapsedTimer>

class KQuickScanLostPartitionDlg : public QDialog, public IProgress_Client
{
    Q_OBJECT

public:
    // Built hidden; the page shows it.
    explicit KQuickScanLostPartitionDlg(QWidget* pParent = nullptr);

    void SetMaxValue(i64 s64Max) override;
    void SetValue(i64 s64Value) override;
    void Start() override;
    void End() override;
    int IsCanceled() override { return isVisible() ? 0 : 1; }

public slots:
    void on_btnCancel_clicked();
    // Escape does not close the dialog.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    Ui::KQuickScanLostPartitionDlgClass ui;
    QElapsedTimer m_elapsed;
    u64 m_u64Max = 0;
};
