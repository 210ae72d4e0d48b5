#include "device/HfsPlusProbe.h"

#include "device/HfsPlusLayout.h"
#include "platform/ByteReader.h"

#include <vector>

namespace
{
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
    if (!r.Has(0, HFSP_HEADER_BYTES))
        return false;
    // The signature and its version, whatever system last mounted the volume.
    const u16 nSignature = r.U16BEOr(HFSP_VH_SIGNATURE);
    const u16 nVersion = r.U16BEOr(HFSP_VH_VERSION);
    if (!(nSignature == HFSP_SIGNATURE_HFSPLUS && nVersion == HFSP_VERSION_HFSPLUS) &&
        !(nSignature == HFSP_SIGNATURE_HFSX && nVersion == HFSP_VERSION_HFSX))
        return false;
    return IsUsableSectorSize(r.U32BEOr(HFSP_VH_BLOCK_SIZE));
}

bool HasHfsPlusHeaderAt(ISectorReader& reader, u64 u64Lba)
{
    const u32 nBytesPerSector = reader.GetBytesPerSector();
    if (static_cast<i64>(u64Lba) < 0 || !IsUsableSectorSize(nBytesPerSector))
        return false;
    if (u64Lba > (~0ull - HFSP_HEADER_OFFSET) / nBytesPerSector)
        return false;
    return HasHeaderAtByte(reader, nBytesPerSector, u64Lba * nBytesPerSector + HFSP_HEADER_OFFSET);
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
    if (u64EndByte < u64First * nBytesPerSector + 2 * HFSP_HEADER_OFFSET)
        return false;
    return HasHeaderAtByte(reader, nBytesPerSector, u64EndByte - HFSP_HEADER_OFFSET);
}
