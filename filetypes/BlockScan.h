// One pass over the sector starts of a scan block with every detector: the
// type objects share its result, so a block is examined once however many
// types are enabled, and each sector is decided by one family.
#pragma once

#include "filetypes/Detect.h"

#include <vector>

struct tagBlockHit
{
    u64 u64FirstSector;
    u64 u64Size;
    RawType nType;
};

// The files that start at sector starts of the block, in sector order.
// Null or bad blocks give none. The result stays valid until the next call
// on the same thread. Every type asks once per block: *pu64Seen (the
// caller's own, 0 at first) notes which result it had, so the other types
// get the same result without a second examination, and a caller asking
// again with the same buffer and numbers gets the new data examined.
const std::vector<tagBlockHit>& ScanBlock(const tagRawScanBlock& block, u64* pu64Seen);

// What the detectors say about the bytes at one sector start: false, or true
// with the type and its size (0 unknown, else within the type's limits).
bool DetectAt(const KByteReader& data, tagDetection* pOut);

// Forgets the block results of every thread, so a new scan examines its
// blocks afresh even where buffer and sector numbers repeat.
void NewScanGeneration();
