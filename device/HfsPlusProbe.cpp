#include "device/HfsPlusProbe.h"

#include "platform/ByteReader.h"

#include <vector>

namespace
{
constexpr u64 HEADER_OFFSET = 1024;      // volume header: byte 1,024 of the volume
constexpr size_t HEADER_BYTES = 512;
constexpr u16 SIGNATURE_HFSPLUS = 0x482B;  // "H+"
constexpr u16 SIGNATURE_HFSX = 0x4858;     // "HX"
constexpr size_t OFF_SIGNATURE = 0;        // u16 BE
constexpr size_t OFF_LAST_MOUNTED = 8;     // u32 BE, four characters
constexpr size_t OFF_BLOCK_SIZE = 40;      // u32 BE

constexpr u32 FourCc(const char (&s)[5])
{
    return (u32(u8(s[0])) << 24) | (u32(u8(s[1])) << 16) | (u32(u8(s[2])) << 8) | u32(u8(s[3]));
}

// The header at absolute byte u64Byte of the reader's medium.
bool HasHeaderAtByte(ISectorReader& reader, u32 nBytesPerSector, u64 u64Byte)
{
    if (!IsUsableSectorSize(nBytesPerSector))
        return false;
    const u64 u64Sector = u64Byte / nBytesPerSector;
    const size_t nOffset = static_cast<size_t>(u64Byte % nBytesPerSector);
    // A 512-byte header never straddles a sector of 512 bytes or more, since
    // headers sit at multiples of 512.
    u8 sector[4096];
    std::vector<u8> large;
    u8* pBuffer = sector;
    if (nBytesPerSector > sizeof(sector))
    {
        try
        {
            large.resize(nBytesPerSector);
        }
        catch (...)
        {
            return false;
        }
        pBuffer = large.data();
    }
    if (reader.ReadSectors(u64Sector, pBuffer, 1) != 0)
        return false;
    return IsHfsPlusHeader(pBuffer + nOffset, nBytesPerSector - nOffset);
}
}  // namespace

bool IsHfsPlusHeader(const u8* pHeader, size_t nBytes)
{
    const KByteReader r(pHeader, nBytes);
    if (!r.Has(0, HEADER_BYTES))
        return false;
    const u16 nSignature = r.U16BEOr(OFF_SIGNATURE);
    if (nSignature != SIGNATURE_HFSPLUS && nSignature != SIGNATURE_HFSX)
        return false;
    const u32 nVersion = r.U32BEOr(OFF_LAST_MOUNTED);
    if (nVersion != FourCc("HFSJ") && nVersion != FourCc("fsck") && nVersion != FourCc("10.0") &&
        nVersion != FourCc("8.10"))
        return false;
    const u32 nBlockSize = r.U32BEOr(OFF_BLOCK_SIZE);
    return IsUsableSectorSize(nBlockSize);
}

bool HasHfsPlusHeaderAt(ISectorReader& reader, u64 u64Lba)
{
    const u32 nBytesPerSector = reader.GetBytesPerSector();
    if (static_cast<i64>(u64Lba) < 0 || !IsUsableSectorSize(nBytesPerSector))
        return false;
    if (u64Lba > (~0ull - HEADER_OFFSET) / nBytesPerSector)
        return false;
    return HasHeaderAtByte(reader, nBytesPerSector, u64Lba * nBytesPerSector + HEADER_OFFSET);
}

bool HasHfsPlusHeaderInRange(ISectorReader& reader, u64 u64First, u64 u64Count)
{
    const u32 nBytesPerSector = reader.GetBytesPerSector();
    if (HasHfsPlusHeaderAt(reader, u64First))
        return true;
    if (!IsUsableSectorSize(nBytesPerSector) || static_cast<i64>(u64First) < 0 || u64Count > ~0ull - u64First)
        return false;
    const u64 u64End = u64First + u64Count;
    if (u64End > ~0ull / nBytesPerSector)
        return false;
    const u64 u64EndByte = u64End * nBytesPerSector;
    // The alternate header must lie inside the range, after its first sector.
    if (u64EndByte < u64First * nBytesPerSector + 2 * HEADER_OFFSET)
        return false;
    return HasHeaderAtByte(reader, nBytesPerSector, u64EndByte - HEADER_OFFSET);
}
