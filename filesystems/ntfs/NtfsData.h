// Where a file's unnamed $DATA lives: its resident value or its runs (pieces
// from extension records joined in VCN order), and the record holding $EFS.
#pragma once

#include "fsframe/OutStream.h"

#include <vector>

struct NtfsDataInfo
{
    bool bFound = false;
    bool bResident = false;
    bool bDamaged = false;        // a piece or segment could not be read or decoded
    std::vector<u8> vecResident;  // the resident value
    StreamVector runs;            // file order; gaps between pieces are holes
    u16 wAttrFlags = 0;           // flags of the VCN-0 piece
    u16 nUnitExponent = 0;        // log2 of clusters per compression unit
    u64 u64EfsSector = ~0ull;     // record holding $LOGGED_UTILITY_STREAM
    u64 u64InitializedSize = ~0ull;  // bytes written of the VCN-0 piece; the rest reads as zeros
};
