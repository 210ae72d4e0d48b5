// A one-line map of the selected device: its picture and size in a square at
// the left, and a bar for the whole device in which one partition is drawn
// as a box at its proportional place and width, with its name, file system,
// size and rank.
#pragma once

#include "platform/PlatformTypes.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

class KPartitionLayoutWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KPartitionLayoutWidget(QWidget* pParent = nullptr);

    // ("", "", -1, 0, 0.0) shows no partition.
    void SetPartition(const QString& strName, const QString& strFileSystem, i64 s64StartSector, u64 u64Sectors,
                      double dRank);

    // The box's offset and width in an area nAreaWidth wide for a device of
    // u64Total sectors: false (nothing to draw) for a device of 0 sectors.
    static bool BoxSpan(int nAreaWidth, i64 s64StartSector, u64 u64Sectors, u64 u64Total, int* pnOffset,
                        int* pnWidth);

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QString strName;
    QString strFileSystem;
    i64 s64StartSector = -1;
    u64 u64Sectors = 0;
    double dRank = 0.0;
    QPixmap pixRemovable;
    QPixmap pixDisk;
};
