// The target dialog of a save, "Save Files": shows the space the files to
// save need, lets the user choose a directory and enables OK only when the
// directory's file system has more free space than that and the directory
// does not lie on the medium being recovered.
#pragma once

#include "fsframe/NodeTree.h"
#include "platform/PlatformTypes.h"

#include "ui_KSaveFileSettingDlg.h"

#include <QDialog>
#include <QString>

class KSaveFileSettingDlg : public QDialog
{
    Q_OBJECT

public:
    // Each file is allowed this much beside its size (eight 512-byte sectors).
    static constexpr u64 PER_FILE_ALLOWANCE = 4096;

    // The checked files of the kernel's tree in use.
    explicit KSaveFileSettingDlg(QWidget* pParent = nullptr);
    // One picked node of the tree in use: a file, or a folder's checked files.
    KSaveFileSettingDlg(HTreeNode hNode, QWidget* pParent);

    // Empty until a directory with enough space was chosen.
    const QString& GetDirectory() const { return m_strDirectory; }
    u64 GetFreeBytes() const { return m_u64FreeBytes; }
    u64 GetRequiredBytes() const { return m_u64RequiredBytes; }

    // Takes a directory the directory dialog gave (steps after the dialog):
    // a path shorter than 3 characters, one whose free space cannot be read
    // and one on the medium being recovered (a message says so) change nothing.
    void ChooseDirectory(const QString& strPath);

    // Bytes plus the per-file allowance, saturating.
    static u64 RequiredBytes(u64 u64Bytes, u64 u64Files);
    // Free space is enough when it is strictly more than required.
    static bool IsEnoughSpace(u64 u64Free, u64 u64Required) { return u64Free > u64Required; }
    // The space a save of hNode needs: its size for a file, its checked files
    // for a folder.
    static void CountNode(const KNodeTree* pTree, HTreeNode hNode, u64* pu64Bytes, u64* pu64Files);

public slots:
    void on_btnBrowse_clicked();
    void on_btnOK_clicked();

private:
    void Init(u64 u64Bytes, u64 u64Files);

    Ui::KSaveFileSettingDlgClass ui;
    QString m_strDirectory;
    u64 m_u64FreeBytes = 0;
    u64 m_u64RequiredBytes = 0;
};
