// Recognition of an HFS+/HFSX volume by its volume header, which lies at
// byte 1,024 of the volume (the alternate copy 1,024 bytes before its end).
#pragma once

#include "device/SectorReader.h"

#include <cstddef>

// True when the 512 bytes at pHeader are an HFS+ or HFSX volume header:
// signature "H+" with version 4 or "HX" with version 5, and a block size that
// is a power of two from 512 to 65,536. The last-mounted field is not looked
// at: Linux ("H+Lx"), xorriso and other systems write their own.
bool IsHfsPlusHeader(const u8* pHeader, size_t nBytes);

// The header test for a volume whose first sector is u64Lba, in the reader's
// sectors (a power of two from 512 to 65,536 bytes). Lbas with the top bit set
// count as negative and fail.
bool HasHfsPlusHeaderAt(ISectorReader& reader, u64 u64Lba);
// The same for the range (u64First, u64Count): the main header, else the
// alternate one.
bool HasHfsPlusHeaderInRange(ISectorReader& reader, u64 u64First, u64 u64Count);
