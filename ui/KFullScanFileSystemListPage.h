// Page 2 of the recovery frame: every volume the full scan's scanners
// reconstructed, ranked by score, with the RAW search's entry marked and the
// selected candidate drawn on the disk bar. The frame carries out Show Files
// and Back from the two indexes each row keeps.
#pragma once

#include "fsframe/FileSystem.h"
#include "ui/ITablePage.h"

#include "ui_KFullScanFileSystemListPage.h"

#include <QWidget>

#include <vector>

struct FoundVolumeEntry
{
    i32 nFileSystemIndex;
    i32 nFoundIndex;
    FoundVolumeInfo info;
};

class KFullScanFileSystemListPage : public QWidget, public ITablePage
{
    Q_OBJECT

public:
    explicit KFullScanFileSystemListPage(QWidget* pParent = nullptr);

    void OnEnterPage() override;
    void OnLeavePage() override {}

    // Sorted by score, highest first; the RAW entry (type 0), when it sorted
    // to position 8 or later, moved to position 6.
    static void RankEntries(std::vector<FoundVolumeEntry>& vecEntries);
    // The highest score (read as signed, never below 0) plus 10; a score
    // near the top of the range gives the largest i32, not an overflow.
    static i32 MaxScoreOf(const std::vector<FoundVolumeEntry>& vecEntries);
    // The type name of the table's first column.
    static QString TableTypeName(u32 nPartitionType);
    int GetMaxScore() const { return nMaxScore; }

    Ui::KFullScanFileSystemListPageClass ui;

public slots:
    void onItemSelectionChanged();

private:
    i32 nMaxScore = 10;
};
