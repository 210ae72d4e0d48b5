// Page 0 of the recovery frame: what the current module can recover from
// (drives, partitions, disks with their deleted partitions, CD/DVD drives),
// with the module's previous result as the first row. The selected row is
// the kernel's selected volume; the frame carries out Open and Full Scan.
#pragma once

#include "ui/ITablePage.h"

#include "ui_KDeviceListPage.h"

#include <QWidget>

class KDeviceListPage : public QWidget, public ITablePage
{
    Q_OBJECT

public:
    // Row data of deviceTree, column 0 UserRole.
    static constexpr int ROW_VOLUME = 1;
    static constexpr int ROW_PREVIOUS_RESULT = 2;

    explicit KDeviceListPage(QWidget* pParent = nullptr);

    void OnEnterPage() override;
    void OnLeavePage() override {}
    void UpdateButtonTexts(int nSelected);

    Ui::KDeviceListPageClass ui;

public slots:
    void on_btnScanSetting_clicked();
    void on_btnRefreshList_clicked();
    void on_devicelist_itemSelectionChanged();
    void setUndeleteRecoveryModuleGui();
    void setCompleteRecoveryModuleGui();
    void setPartitionRecoveryModuleGui();
    void setPhotoRecoveryModuleGui();
    void setCdRecoveryModuleGui();
    void setSelectedRawFileTypes(const char* pszExtName);

private:
    // Headers, widths and the centred header columns.
    void SetColumns(const QStringList& headers, const std::vector<int>& vecWidths, int nCentredColumns);
    // The previous-result row, first in the list, when the module's result
    // file can be read; nInfoColumn takes the title.
    void AddPreviousResultRow(int nInfoColumn, bool bTypeColumn, bool bDiskIcons);
    // A volume row of entry nIndex with the texts given.
    QTreeWidgetItem* AddVolumeRow(QTreeWidgetItem* pParent, int nIndex, const QString& strIcon,
                                  const QStringList& texts, int nSizeColumn);
};
