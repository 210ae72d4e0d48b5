// One copy of the file allocation table, held whole in memory: loading with
// the plausibility checks of its entries and chains, and entry lookup.
#pragma once

#include "filesystems/fat/FatBoot.h"

#include <vector>

class IVolumeIO;

class KFatTable
{
public:
    // Reads FAT 1 and keeps it when its entries and chains pass the checks,
    // else FAT 2 the same way. A copy is tried only when it has sectors and
    // lies wholly inside the volume's u64VolumeSectors; a copy that cannot be
    // read is passed over for the other. True when a copy is held.
    bool Load(IVolumeIO* pVolume, const FatVolumeParams& params, u32 nBytesPerSector, u64 u64VolumeSectors);
    // Holds vecBytes as the table of a volume of that type and entry count
    // (a result file, a test); the checks are not run.
    void Assign(u32 nFatType, u32 nFatEntries, std::vector<u8>&& vecBytes);
    void Free();

    bool IsLoaded() const { return !m_vecBytes.empty(); }
    const std::vector<u8>& GetBytes() const { return m_vecBytes; }
    u32 GetFatEntries() const { return m_nFatEntries; }

    // Entry n (FAT32 masked to 28 bits); 0 when n is not below the entry
    // count, lies past the bytes held, or no table is held.
    u32 GetEntry(u32 n) const;
    // The media marks of entries 0 and 1 are right (any valid media byte),
    // and no entry of clusters 2 on is 1, its own cluster, or a cluster
    // number at or above the entry count that is no mark.
    bool CheckEntries() const;
    // No two clusters lead to the same cluster and no chain loops: one pass
    // over the entries with a bitmap of reached clusters, then one walk from
    // every chain head; linear in the entry count whatever the FAT holds.
    bool CheckChains() const;
    // Entries of clusters 2 on that are neither free nor marked bad.
    u32 CountUsedClusters() const;
    // True when the value ends a chain: free, 1, past the entry count, or a
    // bad or end mark.
    bool IsChainEnd(u32 nValue) const;

    // Bytes the table needs for nFatEntries entries of the type.
    static u64 BytesForEntries(u32 nFatType, u32 nFatEntries);

private:
    bool CheckMediaMarks() const;
    bool ReadCopy(IVolumeIO* pVolume, i64 s64First, u32 nSectors, u32 nBytesPerSector);

    std::vector<u8> m_vecBytes;
    u32 m_nFatType = FAT_NO_TYPE;
    u32 m_nFatEntries = 0;
};
