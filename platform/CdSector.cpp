#include "platform/CdSector.h"

#include <cstring>

namespace
{
// Offsets in a Mode 1 sector.
constexpr size_t EDC_OFFSET = 0x810;  // EDC over bytes 0..0x80F, little-endian
constexpr size_t ECC_BASE = 0x0C;     // the parity covers the header onwards
constexpr size_t ECC_P_OFFSET = 0x81C;
constexpr size_t ECC_Q_OFFSET = 0x8C8;

struct CdTables
{
    u8 aF[256];    // multiplication by alpha in GF(2^8), x^8 + x^4 + x^3 + x^2 + 1
    u8 aB[256];    // inverse of (1 + alpha) times x: aB[x ^ aF[x]] = x
    u32 aEdc[256]; // EDC byte table

    CdTables()
    {
        for (u32 i = 0; i < 256; ++i)
        {
            const u32 j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            aF[i] = static_cast<u8>(j);
            aB[i ^ j] = static_cast<u8>(i);
            u32 edc = i;
            for (int k = 0; k < 8; ++k)
                edc = (edc >> 1) ^ ((edc & 1) ? 0xD8018001u : 0);
            aEdc[i] = edc;
        }
    }
};

const CdTables& Tables()
{
    static const CdTables tables;
    return tables;
}

// One set of parity vectors over the 2,236 (P) or 2,340 (Q) bytes from the
// header on, as ECMA-130 Annex A orders them: nMajorCount vectors of
// nMinorCount bytes, the two parity bytes of vector i stored at pDest[i] and
// pDest[i + nMajorCount].
void ComputeParity(const u8* pSrc, u32 nMajorCount, u32 nMinorCount, u32 nMajorMult, u32 nMinorInc, u8* pDest)
{
    const CdTables& t = Tables();
    const u32 nSize = nMajorCount * nMinorCount;
    for (u32 major = 0; major < nMajorCount; ++major)
    {
        u32 index = (major >> 1) * nMajorMult + (major & 1);
        u8 a = 0;
        u8 b = 0;
        for (u32 minor = 0; minor < nMinorCount; ++minor)
        {
            const u8 v = pSrc[index];
            index += nMinorInc;
            if (index >= nSize)
                index -= nSize;
            a ^= v;
            b ^= v;
            a = t.aF[a];
        }
        a = t.aB[t.aF[a] ^ b];
        pDest[major] = a;
        pDest[major + nMajorCount] = a ^ b;
    }
}

void WriteSyncAndHeader(u32 nLba, u8 nMode, u8* pSector)
{
    memset(pSector, 0, CD_RAW_SECTOR_BYTES);
    memset(pSector + 1, 0xFF, 10);
    u8 m, s, f;
    CdLbaToMsf(nLba, &m, &s, &f);
    pSector[12] = CdToBcd(m);
    pSector[13] = CdToBcd(s);
    pSector[14] = CdToBcd(f);
    pSector[15] = nMode;
}
}  // namespace

u8 CdToBcd(u8 nValue)
{
    return static_cast<u8>(((nValue / 10) << 4) | (nValue % 10));
}

void CdLbaToMsf(u32 nLba, u8* pnMinute, u8* pnSecond, u8* pnFrame)
{
    const u64 nAbs = static_cast<u64>(nLba) + CD_MSF_LBA_OFFSET;
    // Minutes beyond 99 do not exist on a CD; they wrap as a two-digit field.
    *pnMinute = static_cast<u8>((nAbs / (60 * 75)) % 100);
    *pnSecond = static_cast<u8>((nAbs / 75) % 60);
    *pnFrame = static_cast<u8>(nAbs % 75);
}

u32 CdEdc(const u8* pData, size_t nLength)
{
    const CdTables& t = Tables();
    u32 edc = 0;
    for (size_t i = 0; i < nLength; ++i)
        edc = (edc >> 8) ^ t.aEdc[(edc ^ pData[i]) & 0xFF];
    return edc;
}

void CdBuildMode1Sector(u32 nLba, const u8* pUserData, u8* pSector)
{
    WriteSyncAndHeader(nLba, 1, pSector);
    if (pUserData)
        memcpy(pSector + CD_MODE1_DATA_OFFSET, pUserData, CD_USER_DATA_BYTES);
    const u32 edc = CdEdc(pSector, EDC_OFFSET);
    for (int i = 0; i < 4; ++i)
        pSector[EDC_OFFSET + i] = static_cast<u8>(edc >> (8 * i));
    // Bytes 0x814..0x81B stay zero. P covers 86 columns of 24 bytes; Q covers
    // 52 diagonals of 43 bytes, the P parity included.
    ComputeParity(pSector + ECC_BASE, 86, 24, 2, 86, pSector + ECC_P_OFFSET);
    ComputeParity(pSector + ECC_BASE, 52, 43, 86, 88, pSector + ECC_Q_OFFSET);
}

void CdBuildMode2Sector(u32 nLba, u8* pSector)
{
    WriteSyncAndHeader(nLba, 2, pSector);
}
