// Page 1 of the recovery frame: the partitions the quick scan found on the
// selected disk. The frame carries out Show Files, Full Scan and Back.
#pragma once

#include "device/VolumeInfo.h"
#include "ui/ITablePage.h"

#include "ui_KLostPartitionListPage.h"

#include <QWidget>

class KLostPartitionListPage : public QWidget, public ITablePage
{
    Q_OBJECT

public:
    explicit KLostPartitionListPage(QWidget* pParent = nullptr);

    void OnEnterPage() override;
    void OnLeavePage() override {}

    // "Lost(%1)" or "Lost(%1,%2)" of a found partition.
    static QString PartitionName(const tagVolumeInfo& info);

    Ui::KLostPartitionListPageClass ui;
};
