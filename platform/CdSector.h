// Raw 2,352-byte CD sectors as ECMA-130 lays them out: the sync pattern, the
// BCD address header, the user data, and for Mode 1 the EDC and the P and Q
// parity of the cross-interleaved Reed-Solomon code.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>

constexpr u32 CD_RAW_SECTOR_BYTES = 2352;
constexpr u32 CD_USER_DATA_BYTES = 2048;
constexpr u32 CD_MSF_LBA_OFFSET = 150;         // LBA 0 lies at 00:02:00
constexpr u32 CD_MODE1_DATA_OFFSET = 16;       // after sync and header
constexpr u32 CD_MODE2_FORM1_DATA_OFFSET = 24; // after sync, header and subheader

// Minute, second and frame of the absolute time of an LBA (LBA + 150).
void CdLbaToMsf(u32 nLba, u8* pnMinute, u8* pnSecond, u8* pnFrame);
u8 CdToBcd(u8 nValue);

// The EDC of ECMA-130 (CRC with x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1,
// least significant bit first, initial value 0) over nLength bytes.
u32 CdEdc(const u8* pData, size_t nLength);

// A whole Mode 1 sector at nLba: sync, BCD header with mode 1, the 2,048
// bytes of pUserData (zeros when null), the EDC over bytes 0-2063, eight zero
// bytes, then the 172 P and 104 Q parity bytes over bytes 12-2247.
void CdBuildMode1Sector(u32 nLba, const u8* pUserData, u8* pSector);

// A Mode 2 sector at nLba with sync and header and nothing else (the zero
// sectors of a gap that no file stores).
void CdBuildMode2Sector(u32 nLba, u8* pSector);
