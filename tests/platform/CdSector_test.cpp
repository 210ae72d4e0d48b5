// Raw CD sectors: addresses, and the EDC and ECC of a built Mode 1 sector
// checked against the code's definition (CRC residue, Reed-Solomon syndromes),
// not against the encoder's own tables.
#include "platform/CdSector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1, multiplied bit by bit.
u8 GfMul(u8 a, u8 b)
{
    u8 r = 0;
    while (b)
    {
        if (b & 1)
            r ^= a;
        a = static_cast<u8>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

u8 GfPow2(int n)
{
    u8 r = 1;
    for (int i = 0; i < n; ++i)
        r = GfMul(r, 2);
    return r;
}

// Both syndromes of one codeword, c[0] the highest power of alpha.
bool SyndromesZero(const std::vector<u8>& c)
{
    u8 s0 = 0, s1 = 0;
    const int n = static_cast<int>(c.size());
    for (int k = 0; k < n; ++k)
    {
        s0 ^= c[k];
        s1 ^= GfMul(c[k], GfPow2(n - 1 - k));
    }
    return s0 == 0 && s1 == 0;
}

// The EDC polynomial bit by bit, least significant bit first.
u32 CrcBitwise(const u8* p, size_t n)
{
    u32 crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
    }
    return crc;
}

// Every P column (86 of 24 + 2 bytes) and Q diagonal (52 of 43 + 2 bytes).
bool ParityHolds(const u8* pSector)
{
    const u8* base = pSector + 12;
    for (int col = 0; col < 86; ++col)
    {
        std::vector<u8> c;
        for (int k = 0; k < 26; ++k)
            c.push_back(base[col + 86 * k]);
        if (!SyndromesZero(c))
            return false;
    }
    for (int d = 0; d < 52; ++d)
    {
        std::vector<u8> c;
        for (int k = 0; k < 43; ++k)
            c.push_back(base[((d >> 1) * 86 + (d & 1) + k * 88) % 2236]);
        c.push_back(pSector[0x8C8 + d]);
        c.push_back(pSector[0x8C8 + 52 + d]);
        if (!SyndromesZero(c))
            return false;
    }
    return true;
}
}  // namespace

TEST(CdSector, LbaToMsfAndBcd)
{
    const struct
    {
        u32 nLba;
        u8 m, s, f;
    } cases[] = {{0, 0, 2, 0}, {74, 0, 2, 74}, {75, 0, 3, 0}, {4350, 1, 0, 0}, {449849, 99, 59, 74}};
    for (const auto& c : cases)
    {
        u8 m, s, f;
        CdLbaToMsf(c.nLba, &m, &s, &f);
        EXPECT_EQ(m, c.m) << c.nLba;
        EXPECT_EQ(s, c.s) << c.nLba;
        EXPECT_EQ(f, c.f) << c.nLba;
    }
    EXPECT_EQ(CdToBcd(0), 0x00);
    EXPECT_EQ(CdToBcd(59), 0x59);
    EXPECT_EQ(CdToBcd(74), 0x74);
}

TEST(CdSector, EdcIsTheCrcOfTheSector)
{
    const u8 text[] = "123456789";
    EXPECT_EQ(CdEdc(text, 9), CrcBitwise(text, 9));
    EXPECT_EQ(CdEdc(text, 0), 0u);
}

TEST(CdSector, BuiltMode1SectorsCarryValidEdcAndEcc)
{
    std::vector<u8> user(CD_USER_DATA_BYTES);
    u32 seed = 12345;
    for (u8& b : user)
        b = static_cast<u8>((seed = seed * 1103515245 + 12345) >> 16);
    for (u32 nLba : {0u, 16u, 4350u, 300000u})
    {
        SCOPED_TRACE(nLba);
        for (const u8* pUser : {static_cast<const u8*>(nullptr), static_cast<const u8*>(user.data())})
        {
            u8 sector[CD_RAW_SECTOR_BYTES];
            memset(sector, 0xCC, sizeof sector);
            CdBuildMode1Sector(nLba, pUser, sector);
            const u8 sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
            EXPECT_EQ(memcmp(sector, sync, 12), 0);
            u8 m, s, f;
            CdLbaToMsf(nLba, &m, &s, &f);
            EXPECT_EQ(sector[12], CdToBcd(m));
            EXPECT_EQ(sector[13], CdToBcd(s));
            EXPECT_EQ(sector[14], CdToBcd(f));
            EXPECT_EQ(sector[15], 1);
            if (pUser)
                EXPECT_EQ(memcmp(sector + 16, pUser, CD_USER_DATA_BYTES), 0);
            else
                EXPECT_EQ(std::count(sector + 16, sector + 16 + CD_USER_DATA_BYTES, 0), 2048);
            // The EDC is stored little-endian after the data: the CRC over
            // data and EDC together leaves no remainder.
            EXPECT_EQ(CrcBitwise(sector, 0x814), 0u);
            EXPECT_EQ(std::count(sector + 0x814, sector + 0x81C, 0), 8);
            EXPECT_TRUE(ParityHolds(sector));
            // A flipped byte breaks a codeword (the check itself can fail).
            sector[100] ^= 0x01;
            EXPECT_FALSE(ParityHolds(sector));
        }
    }
}

TEST(CdSector, Mode2GapSectorsHaveOnlySyncAndHeader)
{
    u8 sector[CD_RAW_SECTOR_BYTES];
    memset(sector, 0xCC, sizeof sector);
    CdBuildMode2Sector(150, sector);
    EXPECT_EQ(sector[0], 0);
    EXPECT_EQ(sector[1], 0xFF);
    EXPECT_EQ(sector[11], 0);
    EXPECT_EQ(sector[12], 0x00);
    EXPECT_EQ(sector[13], 0x04);
    EXPECT_EQ(sector[14], 0x00);
    EXPECT_EQ(sector[15], 2);
    EXPECT_EQ(std::count(sector + 16, sector + CD_RAW_SECTOR_BYTES, 0), static_cast<long>(CD_RAW_SECTOR_BYTES - 16));
}
