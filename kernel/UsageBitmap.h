// The free-cluster map of a full scan: one bit per cluster of the data area,
// set for a cluster in use (skipped), clear for a free one (scanned).
#pragma once

#include "device/Bitmap.h"
#include "platform/PlatformTypes.h"

struct KUsageBitmap
{
    KBitmap bitmap;                 // bit i: the i-th cluster of the data area; beyond the last bit: free
    i64 s64ScanningOffset = -1;     // volume sector where the cluster of bit 0 begins; negative: map unused
    int nSectorsPerCluster = 0;     // sectors per bit, 1 to 128; other values: map unused
};
