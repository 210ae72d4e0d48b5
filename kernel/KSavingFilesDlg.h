// The progress dialog of a save, "Saving Files": its constructor runs the
// saving thread to its end, shows the current file, its progress and the
// total, and offers Cancel. Escape asks the same question as Cancel, and
// either way the dialog waits for the thread before it ends.
#pragma once

#include "fsframe/NodeTree.h"
#include "kernel/KSavingFileThread.h"
#include "platform/PlatformTypes.h"

#include "ui_KSavingFilesDlg.h"

#include <QDialog>
#include <QString>

class IFileSystem;

class KSavingFilesDlg : public QDialog
{
    Q_OBJECT

public:
    // Saves the checked contents of hRoot (or the file hRoot) of the kernel's
    // tree in use with its current file system. A null root does nothing and
    // leaves the result Rejected; a cancelled save ends Rejected, any other
    // Accepted, whatever failed (see GetCounts).
    KSavingFilesDlg(HTreeNode hRoot, const QString& strDirectory, QWidget* pParent = nullptr);
    // The same over a tree and file system of the caller's.
    KSavingFilesDlg(HTreeNode hRoot, const QString& strDirectory, const KNodeTree* pTree, IFileSystem* pFileSystem,
                    QWidget* pParent = nullptr);
    ~KSavingFilesDlg() override;

    KSaveCounts GetCounts() const { return m_counts; }
    bool WasCanceled() const { return m_bCanceled != 0; }
    // The message that ends a save into strDirectory: the success text when
    // every file was saved whole, else how many were saved and how many
    // failed, and why.
    QString GetResultMessage(const QString& strDirectory) const;
    static QString ResultMessage(const KSaveCounts& counts, const QString& strDirectory);

    // The per-file bar scaled as shown.
    static i64 ScaledValue(u64 u64Max, i64 s64Value);

signals:
    void set_user_canceled();

public slots:
    void on_btnCancel_clicked();
    void on_progress_set_max_value(qint64 s64Max);
    void on_progress_set_progress_value(qint64 s64Value);
    void on_progress_start();
    void on_progress_end();
    void on_prgoress_set_recovered_file_count(int nCount);
    void on_progress_set_current_filename(QString strName);
    // Escape: the question of Cancel; the dialog still waits for the thread.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void Run(HTreeNode hRoot, const QString& strDirectory, const KNodeTree* pTree, IFileSystem* pFileSystem);

    Ui::KSavingFilesDlgClass ui;
    KSavingFileThread* m_pThread = nullptr;
    u64 m_u64MaxValue = 0;
    u8 m_bCanceled = 0;
    bool m_bRunning = false;
    KSaveCounts m_counts;
};
