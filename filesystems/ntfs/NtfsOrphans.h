// Record numbers of orphan FILE records (outside every known MFT) guessed
// from their neighbours, for volumes rebuilt from runs of such records.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>
#include <vector>

struct KOrphan
{
    size_t nEntry;      // position in the scan's FILE entries
    u64 u64Sector;      // where the record lies; orphans are in sector order
    i64 s64Number;      // record number, -1 while unknown
};

// Neighbours at most this many sectors apart number each other.
constexpr u64 ORPHAN_REACH_SECTORS = 20480;
// How far ahead a numbered orphan is looked for.
constexpr size_t ORPHAN_LOOK_AHEAD = 99;

// Records are taken to be 2 sectors apart. A first pass numbers an orphan
// from the numbered one before it (even sector distance within reach) or,
// without one, from the next numbered orphan whose sector distance matches its
// position distance; a second pass renumbers an orphan that breaks the run of
// its neighbours when the orphans after it confirm the run. A number that
// would fall below 0 is never given.
void FillRecordNumbers(std::vector<KOrphan>& orphans);
