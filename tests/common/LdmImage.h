// A writer of dynamic-disk (LDM) images for tests: the MBR, private headers,
// tables of contents, the VMDB and the record slots of one disk group on
// several disks, and the data of its volumes laid out by their layouts. It
// follows the published descriptions of the format and is checked against
// ldmtool, which reads such disks independently.
#pragma once

#include "platform/PlatformTypes.h"

#include <functional>
#include <string>
#include <vector>

enum LdmGenLayout
{
    LDM_GEN_SIMPLE,
    LDM_GEN_SPANNED,
    LDM_GEN_STRIPED,
    LDM_GEN_MIRRORED,
    LDM_GEN_RAID5,
};

struct tagLdmGenVolume
{
    std::string strName = "Volume1";
    int nLayout = LDM_GEN_SIMPLE;
    std::vector<int> vecDisks;          // member disks in column (or span) order
    u64 u64MemberSectors = 0;           // each member partition; a multiple of the stripe
    u64 u64StripeSectors = 128;         // striped and RAID-5 only
    u8 nPartitionType = 0x07;
    std::string strHint;                // drive hint such as "E:", empty for none
    bool bExtraFields = false;          // the optional identity texts and second size too
};

struct tagLdmGenGroup
{
    std::string strName = "TestDg0";
    int nDisks = 1;
    u64 u64DiskSectors = 98304;
    u64 u64LogicalStart = 63;
    u32 nSlotBytes = 128;
    bool bBinaryDiskGuids = false;      // disk records of the later revision (0x44)
    u32 nSeed = 1;                      // makes the GUIDs
    std::vector<tagLdmGenVolume> vecVolumes;
};

// Where one member of a volume landed.
struct tagLdmGenMember
{
    int nDisk = 0;
    u64 u64DiskStart = 0;               // absolute sector on the disk
    u64 u64Sectors = 0;
    u64 u64VolumeOffset = 0;
    int nColumn = 0;
    std::string strPartitionName;
};

struct tagLdmGenPlacement
{
    u64 u64VolumeSectors = 0;
    std::vector<tagLdmGenMember> vecMembers;    // in column (or span) order
};

// Where one record slot of a disk lies, so tests can damage it.
struct tagLdmGenSlot
{
    u8 nType = 0;
    std::string strName;
    u64 u64Byte = 0;                    // byte offset of the slot on each disk
    u32 nParts = 1;
};

// The layout the writer derives from a group: GUIDs, placements, slots.
struct tagLdmGenLayout
{
    std::string strGroupGuid;
    std::vector<std::string> vecDiskGuids;
    std::vector<std::string> vecDiskNames;
    std::vector<tagLdmGenPlacement> vecPlacements;  // one per volume
    std::vector<tagLdmGenSlot> vecSlots;
    u64 u64ConfigStart = 0;             // database area, sectors
    u64 u64ConfigSectors = 0;
};

// Receives the bytes for disk nDisk at byte u64Byte; false on failure.
using LdmSink = std::function<bool(int nDisk, u64 u64Byte, const u8* pData, size_t nBytes)>;

tagLdmGenLayout PlanLdmGroup(const tagLdmGenGroup& group);

// Writes the MBR and the whole database of every disk.
bool WriteLdmMetadata(const tagLdmGenGroup& group, const LdmSink& sink);

// Writes nSectors of volume data (from volume sector 0) across its members,
// with parity for RAID-5 and both copies for a mirror.
bool WriteLdmVolumeData(const tagLdmGenGroup& group, int nVolume, const u8* pData, u64 u64Sectors,
                        const LdmSink& sink);

// Creates the group's disk image files (sparse, u64DiskSectors each) and
// writes the metadata; paths has one file per disk.
bool WriteLdmImages(const tagLdmGenGroup& group, const std::vector<std::string>& vecPaths);

// A sink into files that already exist; all-zero chunks are not written.
LdmSink LdmFileSink(const std::vector<std::string>& vecPaths);

// A sink into disk images held in memory (each resized to the disk size).
LdmSink LdmMemorySink(std::vector<std::vector<u8>>& vecDisks, u64 u64DiskBytes);
