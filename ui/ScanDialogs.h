// The two scans the recovery requests run under their dialogs: the full scan
// of the selected volume by a list of scanners, and the quick search of a
// disk for lost partitions.
#pragma once

#include "platform/PlatformTypes.h"

#include <vector>

class IFileSystem;
class KBitmap;
class KPartitionQuickScanner;
class QWidget;

struct tagFullScanOutcome
{
    bool bCanceled = false;
    u64 u64Unreadable = 0;  // sectors the scan could not read
};

// Scans the kernel's selected volume with every scanner (only the clusters
// whose bits are clear when pMap is given: bit 0 is the cluster at volume
// sector s64Offset, nSectorsPerCluster sectors each), then lets every scanner
// finish. A cancelled scan is finished the same way.
tagFullScanOutcome RunFullScan(std::vector<IFileSystem*>& vecScanners, const KBitmap* pMap, int nSectorsPerCluster,
                               i64 s64Offset, QWidget* pParent);
// Scans the disk the quick scanner was given, with its progress shown.
void RunQuickScan(KPartitionQuickScanner* pScanner, QWidget* pParent);
