// NTFS run lists (mapping pairs) and the compression-unit split of a
// compressed file's runs. Pure functions over bytes in memory.
#pragma once

#include "fsframe/OutStream.h"

// A decoded list may cover at most this many sectors (512 TiB), so a hostile
// length can neither overflow nor make the list grow without bound.
constexpr u64 NTFS_MAX_RUNLIST_SECTORS = 1ull << 40;
// A run longer than this is kept as several blocks of this size (a multiple
// of every cluster, record and compression-unit size).
constexpr u32 NTFS_RUN_PIECE_SECTORS = 1u << 31;

// Decodes the mapping pairs at pData (nBytes of them, the rest of the
// attribute) into runs of sectors: first sector = cluster x sectors per
// cluster + base, STREAM_HOLE for a sparse run. Length and offset fields have
// at most 8 bytes each and must lie inside nBytes; the first offset is taken
// as unsigned, later ones as signed. 1, or 0 and an empty list for a null
// input, a field past the end, a negative or overflowing cluster, or a list
// longer than NTFS_MAX_RUNLIST_SECTORS.
int DecodeNtfsRunlist(const u8* pData, int nBytes, u32 nSectorsPerCluster, u64 u64BaseSector, StreamVector& runs);

// Sum of the sectors of a run list.
u64 RunlistSectors(const StreamVector& runs);

// Rewrites the runs so that every block either lies inside one compression
// unit (nUnitSectors) or covers whole units from one multiple of nUnitSectors
// in file position to another; a long run is never cut into one block per unit.
void SplitCompressionUnits(StreamVector& runs, u32 nUnitSectors);
