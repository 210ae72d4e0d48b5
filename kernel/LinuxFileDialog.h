// The target-directory chooser of the boot environment: a partition from the
// refreshed partition list, a directory on it, and its free space.
#pragma once

#include "platform/PlatformTypes.h"

#include <QDialog>

class QComboBox;
class QFileSystemModel;
class QPushButton;
class QTreeView;

class KLinuxFileDialog : public QDialog
{
    Q_OBJECT

public:
    explicit KLinuxFileDialog(QWidget* parent = nullptr);

    QString GetChosenPath() const { return m_strPath; }
    i64 GetFreeBytes() const { return m_s64FreeBytes; }

    QComboBox* Partitions() const { return m_pCombo; }
    QTreeView* Tree() const { return m_pTree; }

public slots:
    void accept() override;

private slots:
    void onComboboxCurrentIndexChanged(int nIndex);
    void on_pushButton_clicked();

private:
    // The selected directory, or the tree's root when none is selected.
    QString CurrentDirectory() const;

    QFileSystemModel* m_pModel = nullptr;
    QComboBox* m_pCombo = nullptr;
    QTreeView* m_pTree = nullptr;
    QPushButton* m_pNewFolder = nullptr;
    QString m_strPath;
    i64 m_s64FreeBytes = 0;
};
