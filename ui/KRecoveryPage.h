// The recovery frame: a banner bar with Home and Help, the stack of the
// recovery pages (device list, lost partitions, full-scan candidates, file
// list) of which one is visible, and a status line that shows the status tip
// of the widget under the mouse and the current module.
#pragma once

#include "device/Bitmap.h"
#include "device/FreeClusterMaps.h"
#include "ui/ITablePage.h"
#include "ui_KRecoveryPage.h"

#include <QPixmap>
#include <QWidget>

#include <array>

class IVolumeIO;
class KDeviceListPage;
class KFileListPage;
class KFullScanFileSystemListPage;
class KLostPartitionListPage;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

class KRecoveryPage : public QWidget
{
    Q_OBJECT

public:
    explicit KRecoveryPage(QWidget* pParent = nullptr);
    ~KRecoveryPage() override;

    // Makes the module of one of the frame's five module buttons current and
    // shows the device list; that button is disabled, the others enabled. A
    // pointer that matches no button changes no module.
    void SelectModule(QWidget* pModuleButton);
    // Leaves the current page, hides every page and shows and enters page
    // nPage; a number that names no page leaves every page hidden and the
    // current number unchanged.
    void ShowPage(int nPage);
    // OnLeavePage of the current page, when it names one.
    void LeaveCurrentPage();
    // The page at a RecoveryPageIndex; null for any other number or a page
    // that is not in the stack.
    ITablePage* PageForIndex(int nPage) const;
    int GetCurrentPage() const { return nCurrentPage; }
    // An empty text shows the maker's notice.
    void SetStatusText(const QString& strTip);
    // Puts a page (a QWidget that is an ITablePage) into the stack at its
    // place, hidden; the frame owns it from then on.
    void AddPage(int nPage, QWidget* pPage);
    // The device list's "Back to home" button, null while there is no device
    // list; the main window connects it.
    QWidget* GetMainMenuButton() const { return pMainMenuButton; }
    // The module number of one of the five module buttons, -1 for any other.
    int ModuleOfButton(const QWidget* pButton) const;

    Ui::KRecoveryPageClass ui;

public slots:
    void on_btnHelp_clicked();
    void on_btnBootableCD_clicked();
    void on_btnSupport_clicked();
    void on_table_button_clicked();
    void on_device_page_open_button_clicked();
    void on_device_page_fullscan_button_clicked();
    void on_lostpartition_page_showfiles_button_clicked();
    void on_lostpartition_page_fullscan_button_clicked();
    void on_all_pages_back_button_clicked();
    void on_fullscan_page_showfiles_button_clicked();
    int loadVolumeUseageBitmap(IVolumeIO* pVolumeIo, KBitmap& bitmap, int& nSectorsPerCluster,
                               i64& s64ScanningOffset);
    int loadNtfsPartitionUsageBitmap(i64 s64StartSector, DBR& dbr, IVolumeIO* pVolumeIo, KBitmap& bitmap,
                                     int& nSectorsPerCluster, i64& s64ScanningOffset);
    int loadFat16PartitionUsageBitmap(i64 s64StartSector, DBR& dbr, IVolumeIO* pVolumeIo, KBitmap& bitmap,
                                      int& nSectorsPerCluster, i64& s64ScanningOffset);
    int loadFat32PartitionUsageBitmap(i64 s64StartSector, DBR& dbr, IVolumeIO* pVolumeIo, KBitmap& bitmap,
                                      int& nSectorsPerCluster, i64& s64ScanningOffset, int bBackupDbr = 0);

public:
    KDeviceListPage* GetDeviceListPage() const { return pDeviceListPage; }
    KLostPartitionListPage* GetLostPartitionListPage() const { return pLostPartitionListPage; }
    KFullScanFileSystemListPage* GetFullScanListPage() const { return pFullScanListPage; }
    KFileListPage* GetFileListPage() const { return pFileListPage; }

protected:
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    // The message boxes of the requests: errors, notices and Yes/No questions.
    void ShowError(const QString& strText);
    void ShowNotice(const QString& strText);
    bool AskYesNo(const QString& strText);
    static QTreeWidgetItem* SelectedRow(QTreeWidget* pTree);
    // Load Result of the device list: the stored page reopened (Open rebuilds
    // the trees of a stored file list first).
    void LoadPreviousResult(bool bFromOpen);
    void OpenSelectedVolume();
    void QuickScanSelectedDisk();
    // The full scan of the selected volume, from the kinds the scan options
    // ask for to the page that follows.
    void FullScanSelectedVolume();
    // A result written after a cancelled scan replaces a previous one only
    // when the user agrees.
    void SaveScanResult(int nPage, bool bCanceled);
    void BackToDevices(int bCdOnly);

    QPixmap pixTopBackground;
    QPixmap pixBanner;
    int nCurrentPage = RP_DEVICE_LIST;
    // By RecoveryPageIndex.
    std::array<QWidget*, 4> m_apPages{};
    QVBoxLayout* m_pPageLayout = nullptr;
    QWidget* pMainMenuButton = nullptr;
    KDeviceListPage* pDeviceListPage = nullptr;
    KLostPartitionListPage* pLostPartitionListPage = nullptr;
    KFullScanFileSystemListPage* pFullScanListPage = nullptr;
    KFileListPage* pFileListPage = nullptr;
};
