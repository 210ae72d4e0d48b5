// FAT directory entries: the plausibility checks of a 32-byte entry, its
// short name, and the long name gathered from the slots before it. The walk
// over the directory tree that uses them is KFatFileSystem's (FatWalk.cpp).
#pragma once

#include "device/FatLayout.h"
#include "platform/PlatformTypes.h"

#include <string>

// What an entry is checked against: the volume being read, or during a full
// scan only the scanned volume's size (nFatEntries 0, data and last sector 0).
struct tagFatEntryLimits
{
    u32 nFatEntries;        // clusters are valid below it; 0 when not known
    i64 s64DataSector;      // first sector of cluster 2
    i64 s64LastSector;      // last sector of the volume
    u64 u64VolumeSectors;   // sectors of the volume being read
    u32 nBytesPerSector;
};

// The 11 name bytes hold no control byte (a first byte 0x05 stands for 0xE5),
// 0xFF or one of " * / : < > ? \ |, and no other byte follows a blank inside
// the 8-byte base name.
bool IsValidShortName(const u8* pEntry);
// Not empty and free of ? * | \ / : < > and the double quote.
bool IsValidLongName(const std::string& strName);
// A plausible entry (long-name slot or short entry) for those limits: the
// checks of IsValidFatDirEntry, IsValidShortName, a first cluster inside the
// volume, and a file no larger than the data area.
bool IsValidDirEntry(const u8* pEntry, const tagFatEntryLimits& limits);
// The dates and times of an entry are real ones (a zero creation stamp is
// allowed) and attribute bit 0x40 is clear; with bRejectEmpty a file of size
// 0 and cluster 0 is refused. Long-name slots pass.
bool IsValidDirEntryTimes(const u8* pEntry, bool bRejectEmpty);

// "NAME.EXT" of a short entry in UTF-8 (code page 437): the base name up to
// its first blank, then "." and the extension when it is not blank. A first
// byte 0xE5 (deleted) becomes '_', a first byte 0x05 the character 0xE5.
std::string MakeShortName(const u8* pEntry);

// The long-name slots met before a short entry. The state carries from one
// cluster of a directory to the next, as the slots of one name may.
class KFatLongName
{
public:
    static constexpr int SLOT_UNITS = FAT_LFN_UNITS_PER_SLOT;
    static constexpr int MAX_SLOTS = FAT_LFN_MAX_SLOTS;
    // Bytes of the slot buffer a result file keeps.
    static constexpr int STORED_SLOT_BYTES = 512;

    // Slot count 0 and last first byte 0.
    void Clear();
    // Slot count 0: the slots held so far belong to no name.
    void DropSlots();
    // Adds the 13 UTF-16 units of a slot. A deleted slot after a live one, or
    // the other way round, starts a new run; a run of more than 20 slots is
    // no name at all.
    void AddSlot(const u8* pSlot);
    // The long name of the short entry pShort from the slots held, in UTF-8:
    // empty when there are none, the run was longer than 20 slots, the name
    // is longer than 255 units, a live entry's checksum differs from the
    // slots', or the name is not a valid long name.
    std::string TakeName(const u8* pShort) const;

    int GetSlotCount() const { return m_nSlots; }
    u8 GetLastFirstByte() const { return m_byLastFirst; }
    // The state kept in a result file: last first byte, the first 512 bytes
    // of the slot units and the slot count (cut to 20 when loaded).
    void StoreSlots(u8* pOut) const;
    void LoadState(u8 byLastFirst, const u8* pSlots, u32 nSlots);

private:
    u16 m_units[MAX_SLOTS * SLOT_UNITS] = {};
    u8 m_checksums[MAX_SLOTS] = {};
    int m_nSlots = 0;
    u8 m_byLastFirst = 0;
    bool m_bOverflow = false;
};
