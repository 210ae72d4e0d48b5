/*
 * Turns a disk group description into the bytes of its on-disk database and hands them to a sink,
 * together with volume data spread over the member disks. The plan step places the partitions and
 * makes the names and GUIDs, the records are built from that plan, and the records are cut into
 * fixed-size slots. Planning depends on nothing but the group, so the metadata writer and the data
 * writer each plan again and arrive at the same positions. Callers must therefore pass an
 * unchanged group to both. The sink alone decides whether the bytes land in files or in memory.
 */
#include "tests/common/LdmImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace
{
constexpr u32 SECTOR = 512;
constexpr u64 CONFIG_SECTORS = 2048;        // the database: 1 MiB at the disk's end
// Sector numbers relative to the start of the database, like those of the private header copies
// below. They lie outside the config region (17 to 1488) and the log region (1489 to 1712), so the
// copies cannot overwrite slots.
constexpr u64 TOC_COPIES[] = {1, 2, 2045, 2046};
constexpr u64 PRIVHEAD_COPIES[] = {1856, 2047};
constexpr u64 CONFIG_REGION_START = 17;     // the VMDB sector, database-relative
constexpr u64 CONFIG_REGION_SECTORS = 1472;
constexpr u64 LOG_REGION_START = 1489;
constexpr u64 LOG_REGION_SECTORS = 224;
constexpr u32 FIRST_SLOT_OFFSET = 512;      // the slots follow the VMDB sector
constexpr u64 COMMITTED_SEQUENCE = 10;

void PutBE16(u8* p, u16 v) { p[0] = u8(v >> 8); p[1] = u8(v); }
void PutBE32(u8* p, u32 v) { for (int i = 0; i < 4; ++i) p[i] = u8(v >> (24 - 8 * i)); }
void PutBE64(u8* p, u64 v) { for (int i = 0; i < 8; ++i) p[i] = u8(v >> (56 - 8 * i)); }

// The values of nWhich are shared out: 0 is the group, 1 + d a disk, 999 the second text of the
// private header, 1000 + v a volume. A new use needs a number outside these ranges, or two objects
// get the same GUID.
std::string MakeGuid(u32 nSeed, u32 nWhich)
{
    // A fixed pseudo-random GUID per (seed, which).
    u64 x = (u64(nSeed) << 32 | nWhich) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    char sz[40];
    auto next = [&x]() {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        return x;
    };
    // The two initialisers run in order, so a takes the first draw and b the second; swapping them
    // would change the GUIDs made from a given seed. The masks below set the version digit to 4
    // and the variant digit to 8, 9, a or b.
    const u64 a = next(), b = next();
    snprintf(sz, sizeof(sz), "%08x-%04x-%04x-%04x-%012llx", u32(a >> 32), u32((a >> 16) & 0xFFFF),
             u32((a & 0x0FFF) | 0x4000), u32(((b >> 48) & 0x3FFF) | 0x8000),
             static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return sz;
}

// Converts the hex pairs in text order, without the byte swapping of a Windows GUID structure. p
// needs room for 16 bytes; a shorter text leaves the rest of them untouched.
void GuidBytes(const std::string& str, u8* p)
{
    int n = 0;
    for (size_t i = 0; i + 1 < str.size() && n < 16;)
    {
        if (str[i] == '-')
        {
            ++i;
            continue;
        }
        p[n++] = static_cast<u8>(std::stoi(str.substr(i, 2), nullptr, 16));
        i += 2;
    }
}

// Record data: variable numbers and texts and fixed fields.
class KRecord
{
public:
    // Writes a length byte and then the value big-endian without leading zero bytes: 300 becomes
    // 02 01 2C. The i == 0 test keeps one byte for zero, which becomes 01 00.
    void Number(u64 v)
    {
        u8 aby[8];
        int n = 0;
        for (int i = 7; i >= 0; --i)
        {
            const u8 b = u8(v >> (8 * i));
            if (n || b || i == 0)
                aby[n++] = b;
        }
        m_vec.push_back(u8(n));
        m_vec.insert(m_vec.end(), aby, aby + n);
    }
    // The length prefix is a single byte, so a text may have at most 255 bytes. An empty text is
    // just a zero byte, which still holds the field's place for a reader that walks the fields in
    // order.
    void Text(const std::string& s)
    {
        m_vec.push_back(u8(s.size()));
        m_vec.insert(m_vec.end(), s.begin(), s.end());
    }
    void Byte(u8 b) { m_vec.push_back(b); }
    void Zeros(size_t n) { m_vec.insert(m_vec.end(), n, 0); }
    void Fixed64(u64 v)
    {
        u8 aby[8];
        PutBE64(aby, v);
        m_vec.insert(m_vec.end(), aby, aby + 8);
    }
    void Bytes(const u8* p, size_t n) { m_vec.insert(m_vec.end(), p, p + n); }
    // Pads with zero bytes or cuts to exactly n bytes, with no length prefix, so the fields after
    // it keep their distance.
    void FixedText(const std::string& s, size_t n)
    {
        std::string t = s;
        t.resize(n, '\0');
        m_vec.insert(m_vec.end(), t.begin(), t.end());
    }
    const std::vector<u8>& Data() const { return m_vec; }

private:
    std::vector<u8> m_vec;
};

// One database record before it is cut into slots. The flags go into the header of the first slot
// and tell a reader which optional fields the data ends with, so flags and data must be changed
// together.
struct tagRecord
{
    u8 nType = 0;
    u8 nFlags = 0;
    std::string strName;
    KRecord data;
};

// Counts records, not slots, and leaves out the record of the group itself. BuildRecords adds to
// these numbers without clearing them, so it must be given a fresh object.
struct tagCounts
{
    u32 nVolumes = 0, nComponents = 0, nPartitions = 0, nDisks = 0;
};

// Usable size of the volume. Three RAID-5 members of 1000 sectors give 2000, as one unit per row
// is parity; simple and mirrored volumes have the size of one member. The test for no members
// keeps n - 1 from wrapping around.
u64 VolumeSectors(const tagLdmGenVolume& v)
{
    const u64 n = v.vecDisks.size();
    switch (v.nLayout)
    {
    case LDM_GEN_SPANNED:
    case LDM_GEN_STRIPED:
        return n * v.u64MemberSectors;
    case LDM_GEN_RAID5:
        return n ? (n - 1) * v.u64MemberSectors : 0;
    default:
        return v.u64MemberSectors;
    }
}

// Every record of the group's database, in the order they are written.
std::vector<tagRecord> BuildRecords(const tagLdmGenGroup& group, const tagLdmGenLayout& layout, tagCounts* pCounts)
{
    std::vector<tagRecord> vec;
    // Object ids count up from 1 in the order of writing, and a parent takes its id before its
    // children refer to it. Two disks with one mirror give group 1, disks 2 and 3, volume 4,
    // component 5 with partition 6, and component 7 with partition 8.
    u64 u64NextId = 1;
    const u64 u64GroupId = u64NextId++;
    {
        tagRecord r;
        r.nType = 0x35;
        r.strName = group.strName;
        r.data.Number(u64GroupId);
        r.data.Text(group.strName);
        r.data.Text(layout.strGroupGuid);
        r.data.Text("");
        r.data.Zeros(8);
        vec.push_back(std::move(r));
    }
    std::vector<u64> vecDiskIds;
    for (int d = 0; d < group.nDisks; ++d)
    {
        tagRecord r;
        r.strName = layout.vecDiskNames[d];
        const u64 u64Id = u64NextId++;
        vecDiskIds.push_back(u64Id);
        r.data.Number(u64Id);
        r.data.Text(r.strName);
        // The two record types store the GUID differently: 0x44 holds 16 raw bytes, 0x34 holds the
        // text followed by an empty text. The type and the field form have to match.
        if (group.bBinaryDiskGuids)
        {
            r.nType = 0x44;
            u8 aby[16];
            GuidBytes(layout.vecDiskGuids[d], aby);
            r.data.Bytes(aby, 16);
        }
        else
        {
            r.nType = 0x34;
            r.data.Text(layout.vecDiskGuids[d]);
            r.data.Text("");
        }
        r.data.Zeros(12);
        vec.push_back(std::move(r));
        ++pCounts->nDisks;
    }
    for (size_t v = 0; v < group.vecVolumes.size(); ++v)
    {
        const tagLdmGenVolume& vol = group.vecVolumes[v];
        const tagLdmGenPlacement& place = layout.vecPlacements[v];
        const bool bMirror = vol.nLayout == LDM_GEN_MIRRORED;
        const bool bStriped = vol.nLayout == LDM_GEN_STRIPED || vol.nLayout == LDM_GEN_RAID5;
        const u64 u64VolumeId = u64NextId++;
        // A mirror has one component per copy, each with a single partition. Other layouts have
        // one component that holds the partitions of all members.
        const size_t nComponents = bMirror ? vol.vecDisks.size() : 1;
        tagRecord rv;
        rv.nType = 0x51;
        rv.strName = vol.strName;
        // 0x02 announces the hint, and 0x08, 0x20 and 0x80 announce the three extra fields, so a
        // volume with both has 0xAA. The fields are appended below in that order, extras first and
        // hint last.
        rv.nFlags = u8((vol.strHint.empty() ? 0 : 0x02) | (vol.bExtraFields ? 0x08 | 0x20 | 0x80 : 0));
        rv.data.Number(u64VolumeId);
        rv.data.Text(vol.strName);
        rv.data.Text(vol.nLayout == LDM_GEN_RAID5 ? "raid5" : "gen");
        rv.data.Text("");                                   // drive letter state, empty
        rv.data.FixedText("ACTIVE", 14);
        rv.data.Byte(vol.nLayout == LDM_GEN_RAID5 ? 4 : 3);
        rv.data.Byte(0);
        rv.data.Byte(u8(v + 1));                            // volume number
        rv.data.Zeros(3);
        // The flags are stored in the record data as well as in the slot header, so rv.nFlags must
        // be final before this point.
        rv.data.Byte(rv.nFlags);
        rv.data.Number(nComponents);
        rv.data.Zeros(16);                                  // commit id and id
        rv.data.Number(place.u64VolumeSectors);
        rv.data.Zeros(4);
        rv.data.Byte(vol.nPartitionType);
        u8 abyGuid[16];
        GuidBytes(MakeGuid(group.nSeed, 1000 + u32(v)), abyGuid);
        rv.data.Bytes(abyGuid, 16);
        if (vol.bExtraFields)
        {
            rv.data.Text("id1-text-" + vol.strName);
            rv.data.Text("id2");
            rv.data.Number(place.u64VolumeSectors);
        }
        if (!vol.strHint.empty())
            rv.data.Text(vol.strHint);
        vec.push_back(std::move(rv));
        ++pCounts->nVolumes;

        for (size_t c = 0; c < nComponents; ++c)
        {
            const u64 u64ComponentId = u64NextId++;
            tagRecord rc;
            rc.nType = 0x32;
            rc.strName = vol.strName + "-0" + std::to_string(c + 1);
            // The flag stands for the stripe size and column count appended to the data below.
            // Partitions of such a component carry 0x08 in the same way for their column number.
            rc.nFlags = bStriped ? 0x10 : 0;
            const size_t nParts = bMirror ? 1 : vol.vecDisks.size();
            rc.data.Number(u64ComponentId);
            rc.data.Text(rc.strName);
            rc.data.Text("ACTIVE");
            rc.data.Byte(vol.nLayout == LDM_GEN_STRIPED ? 1 : vol.nLayout == LDM_GEN_RAID5 ? 3 : 2);
            rc.data.Zeros(4);
            rc.data.Number(nParts);
            rc.data.Zeros(16);
            rc.data.Number(u64VolumeId);
            rc.data.Byte(0);
            if (bStriped)
            {
                rc.data.Number(vol.u64StripeSectors);
                rc.data.Number(nParts);
            }
            vec.push_back(std::move(rc));
            ++pCounts->nComponents;
            for (size_t p = 0; p < nParts; ++p)
            {
                // In a mirror, component c owns member c and p stays 0; otherwise p walks through
                // the members of the only component.
                const tagLdmGenMember& m = place.vecMembers[bMirror ? c : p];
                tagRecord rp;
                rp.nType = 0x33;
                rp.strName = m.strPartitionName;
                rp.nFlags = bStriped ? 0x08 : 0;
                rp.data.Number(u64NextId++);
                rp.data.Text(rp.strName);
                rp.data.Zeros(12);
                // Records hold the start relative to the logical start, while the plan holds
                // absolute sectors. With a logical start of 63, a partition at sector 1063 is
                // recorded as 1000. The plan begins at the logical start, so the difference cannot
                // go below zero.
                rp.data.Fixed64(m.u64DiskStart - group.u64LogicalStart);
                rp.data.Fixed64(m.u64VolumeOffset);
                rp.data.Number(m.u64Sectors);
                rp.data.Number(u64ComponentId);
                rp.data.Number(vecDiskIds[static_cast<size_t>(m.nDisk)]);
                if (bStriped)
                    rp.data.Number(static_cast<u64>(m.nColumn));
                vec.push_back(std::move(rp));
                ++pCounts->nPartitions;
            }
        }
    }
    return vec;
}

// The slots of every record (a record longer than one slot takes several).
std::vector<std::vector<u8>> BuildSlots(const tagLdmGenGroup& group, const std::vector<tagRecord>& vecRecords,
                                        std::vector<tagLdmGenSlot>* pSlots)
{
    // Each slot has a 16-byte header, and the first slot of a record has 8 bytes more for flags,
    // type and length. The slot size must therefore be greater than 24.
    const u32 nSlot = group.nSlotBytes;
    std::vector<std::vector<u8>> vecSlots;
    u32 nGroupNumber = 1;
    for (const tagRecord& record : vecRecords)
    {
        const std::vector<u8>& data = record.data.Data();
        const size_t nFirstRoom = nSlot - 24, nLaterRoom = nSlot - 16;
        // Rounds up the part that does not fit the first slot. With 128-byte slots the rooms are
        // 104 and 112, so 250 bytes take 1 + (146 + 111) / 112 = 3 slots.
        const size_t nParts = data.size() <= nFirstRoom ? 1 : 1 + (data.size() - nFirstRoom + nLaterRoom - 1) / nLaterRoom;
        // One entry per record, pointing at its first slot. PlanLdmGroup turns the index into a
        // byte offset; the metadata writer passes null because it needs just the bytes.
        if (pSlots)
        {
            tagLdmGenSlot slot;
            slot.nType = record.nType;
            slot.strName = record.strName;
            slot.u64Byte = vecSlots.size();     // slot index for now
            slot.nParts = static_cast<u32>(nParts);
            pSlots->push_back(slot);
        }
        size_t nDone = 0;
        for (size_t part = 0; part < nParts; ++part)
        {
            std::vector<u8> s(nSlot, 0);
            memcpy(s.data(), "VBLK", 4);
            // Slot numbers start at 4 and run on across records. PutVmdb stores the number of the
            // last slot as 4 + nSlots - 1, so both places must use the same base.
            PutBE32(&s[4], static_cast<u32>(4 + vecSlots.size()));
            // Slots of one record share this group number, and the part index and part count after
            // it let a reader join them again.
            PutBE32(&s[8], nGroupNumber);
            PutBE16(&s[12], static_cast<u16>(part));
            PutBE16(&s[14], static_cast<u16>(nParts));
            size_t nAt = 16;
            if (part == 0)
            {
                s[18] = record.nFlags;
                s[19] = record.nType;
                // The length of the whole record data, not of the piece in this slot.
                PutBE32(&s[20], static_cast<u32>(data.size()));
                nAt = 24;
            }
            const size_t nTake = std::min(data.size() - nDone, nSlot - nAt);
            memcpy(&s[nAt], data.data() + nDone, nTake);
            nDone += nTake;
            vecSlots.push_back(std::move(s));
        }
        ++nGroupNumber;
    }
    return vecSlots;
}

// The fields lie at fixed, partly odd offsets, so they are written byte by byte. Clearing the
// sector first matters for the texts: strncpy copies at most 63 or 30 characters, and the zero
// left behind ends a text that fills its field.
void PutPrivHead(u8* p, const tagLdmGenGroup& group, const tagLdmGenLayout& layout, int nDisk)
{
    memset(p, 0, SECTOR);
    memcpy(p, "PRIVHEAD", 8);
    PutBE16(p + 12, 2);
    PutBE16(p + 14, 11);
    PutBE64(p + 16, 0x01D0000000000000ull);
    PutBE64(p + 24, COMMITTED_SEQUENCE);
    PutBE64(p + 32, 0x7FF);
    PutBE64(p + 40, 0x740);
    strncpy(reinterpret_cast<char*>(p + 48), layout.vecDiskGuids[static_cast<size_t>(nDisk)].c_str(), 63);
    strncpy(reinterpret_cast<char*>(p + 112), MakeGuid(group.nSeed, 999).c_str(), 63);
    strncpy(reinterpret_cast<char*>(p + 176), layout.strGroupGuid.c_str(), 63);
    strncpy(reinterpret_cast<char*>(p + 240), group.strName.c_str(), 30);
    PutBE64(p + 283, group.u64LogicalStart);
    // Size of the area for partitions, from the logical start up to the database. The default
    // group gives 98304 - 2048 - 63 = 96193 sectors.
    PutBE64(p + 291, layout.u64ConfigStart - group.u64LogicalStart);
    PutBE64(p + 299, layout.u64ConfigStart);
    PutBE64(p + 307, layout.u64ConfigSectors);
    PutBE64(p + 315, 2);                        // tables of contents
    PutBE64(p + 323, 1);                        // sectors each
    PutBE32(p + 331, 1);                        // configs
    PutBE32(p + 335, 1);                        // logs
    PutBE64(p + 339, CONFIG_REGION_SECTORS);
    PutBE64(p + 347, LOG_REGION_SECTORS);
    // The same number per disk as the signature in the MBR, but stored big-endian here.
    PutBE32(p + 355, 0x4C444D00u + static_cast<u32>(nDisk));
}

void PutToc(u8* p)
{
    memset(p, 0, SECTOR);
    memcpy(p, "TOCBLOCK", 8);
    PutBE32(p + 8, 1);
    PutBE32(p + 16, 1);
    // Two entries of 34 bytes follow the header, at offsets 36 and 70: name, start, size and
    // flags. Starts are relative to the database, and the log begins where the config region ends
    // (17 + 1472 = 1489).
    u8* s = p + 36;
    memcpy(s, "config", 6);
    PutBE64(s + 10, CONFIG_REGION_START);
    PutBE64(s + 18, CONFIG_REGION_SECTORS);
    PutBE64(s + 26, 0x0106);
    s = p + 36 + 34;
    memcpy(s, "log", 3);
    PutBE64(s + 10, LOG_REGION_START);
    PutBE64(s + 18, LOG_REGION_SECTORS);
    PutBE64(s + 26, 0x0106);
}

void PutVmdb(u8* p, const tagLdmGenGroup& group, const tagLdmGenLayout& layout, const tagCounts& counts,
             u32 nSlots)
{
    memset(p, 0, SECTOR);
    memcpy(p, "VMDB", 4);
    PutBE32(p + 4, 4 + nSlots - 1);
    PutBE32(p + 8, group.nSlotBytes);
    PutBE32(p + 12, FIRST_SLOT_OFFSET);
    PutBE16(p + 16, 1);
    PutBE16(p + 18, 4);
    PutBE16(p + 20, 10);
    strncpy(reinterpret_cast<char*>(p + 22), group.strName.c_str(), 30);
    strncpy(reinterpret_cast<char*>(p + 53), layout.strGroupGuid.c_str(), 63);
    // The committed and the pending sequence are equal, and the loop below stores the same four
    // counts for both states, so the database reads as having no unfinished transaction. A change
    // to one side must be made to the other.
    PutBE64(p + 117, COMMITTED_SEQUENCE);
    PutBE64(p + 125, COMMITTED_SEQUENCE);
    const u32 aCounts[] = {counts.nVolumes, counts.nComponents, counts.nPartitions, counts.nDisks};
    for (int i = 0; i < 4; ++i)
    {
        PutBE32(p + 133 + 4 * i, aCounts[i]);
        PutBE32(p + 161 + 4 * i, aCounts[i]);
    }
}
}  // namespace

// Disk numbers in the volumes must lie in 0 to nDisks - 1, and a disk must be larger than the
// database. The member sizes must also leave the partitions on each disk below u64ConfigStart,
// where the database begins.
tagLdmGenLayout PlanLdmGroup(const tagLdmGenGroup& group)
{
    tagLdmGenLayout layout;
    layout.strGroupGuid = MakeGuid(group.nSeed, 0);
    layout.u64ConfigSectors = CONFIG_SECTORS;
    layout.u64ConfigStart = group.u64DiskSectors - CONFIG_SECTORS;
    // Next free sector and number of partitions so far, per disk. They carry over from volume to
    // volume, so partitions are packed without gaps: after 1000 sectors from 63, the next
    // partition starts at 1063 and is named Disk1-02 on the first disk.
    std::vector<u64> vecNextFree;
    std::vector<int> vecPartsOnDisk;
    for (int d = 0; d < group.nDisks; ++d)
    {
        layout.vecDiskGuids.push_back(MakeGuid(group.nSeed, 1 + u32(d)));
        layout.vecDiskNames.push_back("Disk" + std::to_string(d + 1));
        vecNextFree.push_back(group.u64LogicalStart);
        vecPartsOnDisk.push_back(0);
    }
    for (const tagLdmGenVolume& vol : group.vecVolumes)
    {
        tagLdmGenPlacement place;
        place.u64VolumeSectors = VolumeSectors(vol);
        u64 u64Offset = 0;
        for (size_t i = 0; i < vol.vecDisks.size(); ++i)
        {
            const int d = vol.vecDisks[i];
            tagLdmGenMember m;
            m.nDisk = d;
            m.u64DiskStart = vecNextFree[static_cast<size_t>(d)];
            m.u64Sectors = vol.u64MemberSectors;
            m.nColumn = static_cast<int>(i);
            // Only a span places its members one after another in the volume: members of 1000
            // sectors get 0, 1000 and 2000. Stripe members are told apart by their column instead.
            m.u64VolumeOffset = vol.nLayout == LDM_GEN_SPANNED ? u64Offset : 0;
            m.strPartitionName = layout.vecDiskNames[static_cast<size_t>(d)] + "-0" +
                                 std::to_string(++vecPartsOnDisk[static_cast<size_t>(d)]);
            u64Offset += vol.u64MemberSectors;
            vecNextFree[static_cast<size_t>(d)] += vol.u64MemberSectors;
            place.vecMembers.push_back(m);
        }
        layout.vecPlacements.push_back(std::move(place));
    }
    tagCounts counts;
    // Needs the finished names, GUIDs and placements. Records do not contain slot positions, so
    // the slots can be worked out last.
    const std::vector<tagRecord> vecRecords = BuildRecords(group, layout, &counts);
    BuildSlots(group, vecRecords, &layout.vecSlots);
    // For the default group the first slot is at (96256 + 17) * 512 + 512 = 49292288, and slot
    // index 3 with 128-byte slots lies 384 bytes further.
    const u64 u64FirstSlotByte = (layout.u64ConfigStart + CONFIG_REGION_START) * SECTOR + FIRST_SLOT_OFFSET;
    for (tagLdmGenSlot& slot : layout.vecSlots)
        slot.u64Byte = u64FirstSlotByte + slot.u64Byte * group.nSlotBytes;
    return layout;
}

// The disks of a group get identical tables of contents and records; just the MBR signature and
// the private header differ. Nothing is sent for the log region or the gaps, which keep what the
// target held. A failing sink ends the work at once, leaving earlier writes in place.
bool WriteLdmMetadata(const tagLdmGenGroup& group, const LdmSink& sink)
{
    const tagLdmGenLayout layout = PlanLdmGroup(group);
    tagCounts counts;
    const std::vector<tagRecord> vecRecords = BuildRecords(group, layout, &counts);
    const std::vector<std::vector<u8>> vecSlots = BuildSlots(group, vecRecords, nullptr);
    const u64 u64Config = layout.u64ConfigStart;
    u8 sector[SECTOR];
    for (int d = 0; d < group.nDisks; ++d)
    {
        // MBR: one partition of type 0x42 over the disk.
        memset(sector, 0, SECTOR);
        // The signature and the partition fields are copied in host byte order, and an MBR is
        // little-endian, so this relies on a little-endian host.
        const u32 nSignature = 0x4C444D00u + static_cast<u32>(d);
        memcpy(sector + 440, &nSignature, 4);
        u8* e = sector + 0x1BE;
        e[4] = 0x42;
        const u32 nStart = 63, nCount = static_cast<u32>(group.u64DiskSectors - 63);
        memcpy(e + 8, &nStart, 4);
        memcpy(e + 12, &nCount, 4);
        sector[510] = 0x55;
        sector[511] = 0xAA;
        if (!sink(d, 0, sector, SECTOR))
            return false;
        // The one sector buffer is reused. Each Put function clears it before filling it, and its
        // copies must be written before the next one is built.
        PutPrivHead(sector, group, layout, d);
        if (!sink(d, 6 * SECTOR, sector, SECTOR))
            return false;
        for (u64 u64Copy : PRIVHEAD_COPIES)
            if (!sink(d, (u64Config + u64Copy) * SECTOR, sector, SECTOR))
                return false;
        PutToc(sector);
        for (u64 u64Copy : TOC_COPIES)
            if (!sink(d, (u64Config + u64Copy) * SECTOR, sector, SECTOR))
                return false;
        PutVmdb(sector, group, layout, counts, static_cast<u32>(vecSlots.size()));
        if (!sink(d, (u64Config + CONFIG_REGION_START) * SECTOR, sector, SECTOR))
            return false;
        // The slots go out in one piece behind the VMDB sector. They must fit the remaining 1471
        // sectors of the config region, which is 5884 slots of 128 bytes, to stay clear of the
        // log.
        std::vector<u8> vecAll;
        for (const std::vector<u8>& s : vecSlots)
            vecAll.insert(vecAll.end(), s.begin(), s.end());
        if (!vecAll.empty() &&
            !sink(d, (u64Config + CONFIG_REGION_START) * SECTOR + FIRST_SLOT_OFFSET, vecAll.data(), vecAll.size()))
            return false;
    }
    return true;
}

// nVolume must be a valid index, pData must hold u64Sectors sectors, and u64Sectors must not
// exceed the size of the volume, since the member index is derived from it.
bool WriteLdmVolumeData(const tagLdmGenGroup& group, int nVolume, const u8* pData, u64 u64Sectors,
                        const LdmSink& sink)
{
    const tagLdmGenLayout layout = PlanLdmGroup(group);
    const tagLdmGenVolume& vol = group.vecVolumes[static_cast<size_t>(nVolume)];
    const tagLdmGenPlacement& place = layout.vecPlacements[static_cast<size_t>(nVolume)];
    const std::vector<tagLdmGenMember>& m = place.vecMembers;
    const size_t n = m.size();
    auto put = [&](size_t nMember, u64 u64MemberSector, const u8* p, u64 u64Count) {
        return sink(m[nMember].nDisk, (m[nMember].u64DiskStart + u64MemberSector) * SECTOR, p,
                    static_cast<size_t>(u64Count * SECTOR));
    };
    const u64 s = vol.u64StripeSectors;
    switch (vol.nLayout)
    {
    case LDM_GEN_SIMPLE:
    case LDM_GEN_SPANNED:
        for (u64 u64Done = 0; u64Done < u64Sectors;)
        {
            const size_t i = static_cast<size_t>(u64Done / vol.u64MemberSectors);
            const u64 u64In = u64Done % vol.u64MemberSectors;
            // Ends a piece at the member's border. Writing 1500 sectors to members of 1000 puts
            // 1000 on the first and 500 at the start of the second.
            const u64 u64Count = std::min(u64Sectors - u64Done, vol.u64MemberSectors - u64In);
            if (!put(i, u64In, pData + u64Done * SECTOR, u64Count))
                return false;
            u64Done += u64Count;
        }
        return true;
    case LDM_GEN_MIRRORED:
        for (size_t i = 0; i < n; ++i)
            if (!put(i, 0, pData, u64Sectors))
                return false;
        return true;
    case LDM_GEN_STRIPED:
        for (u64 u64Unit = 0; u64Unit * s < u64Sectors; ++u64Unit)
        {
            // The last unit may be short. With three columns and a stripe of 128, unit 4 goes to
            // column 1 at member sector 128.
            const u64 u64Count = std::min(s, u64Sectors - u64Unit * s);
            if (!put(static_cast<size_t>(u64Unit % n), (u64Unit / n) * s, pData + u64Unit * s * SECTOR, u64Count))
                return false;
        }
        return true;
    case LDM_GEN_RAID5:
    {
        // Each row: n - 1 data units, then parity; the parity column moves
        // one to the left each row and the data starts right after it.
        std::vector<u8> vecUnit(static_cast<size_t>(s * SECTOR)), vecParity(static_cast<size_t>(s * SECTOR));
        // Rounds up to whole rows: three members with a stripe of 128 hold 256 data sectors per
        // row, so 300 sectors take 2 rows. This needs at least two members and a stripe size above
        // zero.
        const u64 u64Rows = (u64Sectors + (n - 1) * s - 1) / ((n - 1) * s);
        for (u64 r = 0; r < u64Rows; ++r)
        {
            // With three members the parity is on column 2, 1, 0 and then 2 again. The data units
            // go to columns 0 and 1 in row 0, and to 2 and 0 in row 1.
            const size_t nParity = (n - 1) - static_cast<size_t>(r % n);
            std::fill(vecParity.begin(), vecParity.end(), 0);
            for (size_t k = 0; k + 1 < n; ++k)
            {
                const u64 u64First = (r * (n - 1) + k) * s;
                // A unit partly or wholly past the input is filled with zeros and still written in
                // full, so the parity matches what is on the disks. The write can thus reach
                // beyond u64Sectors, up to the end of the row.
                std::fill(vecUnit.begin(), vecUnit.end(), 0);
                if (u64First < u64Sectors)
                    memcpy(vecUnit.data(), pData + u64First * SECTOR,
                           static_cast<size_t>(std::min(s, u64Sectors - u64First) * SECTOR));
                for (size_t b = 0; b < vecUnit.size(); ++b)
                    vecParity[b] ^= vecUnit[b];
                if (!put((nParity + 1 + k) % n, r * s, vecUnit.data(), s))
                    return false;
            }
            if (!put(nParity, r * s, vecParity.data(), s))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

LdmSink LdmFileSink(const std::vector<std::string>& vecPaths)
{
    // The paths are copied into the sink, so it may outlive the caller's list. The file is opened
    // anew per call and is not created here.
    return [vecPaths](int nDisk, u64 u64Byte, const u8* pData, size_t nBytes) {
        if (nDisk < 0 || static_cast<size_t>(nDisk) >= vecPaths.size())
            return false;
        const int fd = open(vecPaths[static_cast<size_t>(nDisk)].c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool bOk = true;
        constexpr size_t CHUNK = 65536;
        for (size_t n = 0; bOk && n < nBytes; n += CHUNK)
        {
            const size_t nTake = std::min(CHUNK, nBytes - n);
            // Skipping zero chunks keeps the image sparse, but it also means that old data is not
            // cleared: the file must already read as zero there. Chunks are counted from the start
            // of the data, not from a file boundary.
            const bool bZero = std::all_of(pData + n, pData + n + nTake, [](u8 b) { return b == 0; });
            if (!bZero)
                bOk = pwrite(fd, pData + n, nTake, static_cast<off_t>(u64Byte + n)) == static_cast<ssize_t>(nTake);
        }
        close(fd);
        return bOk;
    };
}

// The caller sizes vecDisks to the number of disks beforehand; the images are then cleared to
// zero. The sink keeps a reference, so the vector must outlive it.
LdmSink LdmMemorySink(std::vector<std::vector<u8>>& vecDisks, u64 u64DiskBytes)
{
    for (std::vector<u8>& disk : vecDisks)
        disk.assign(static_cast<size_t>(u64DiskBytes), 0);
    return [&vecDisks](int nDisk, u64 u64Byte, const u8* pData, size_t nBytes) {
        if (nDisk < 0 || static_cast<size_t>(nDisk) >= vecDisks.size())
            return false;
        std::vector<u8>& disk = vecDisks[static_cast<size_t>(nDisk)];
        // Comparing with the space left avoids an overflow in u64Byte + nBytes. A write that does
        // not fit is refused whole.
        if (u64Byte > disk.size() || nBytes > disk.size() - u64Byte)
            return false;
        memcpy(disk.data() + u64Byte, pData, nBytes);
        return true;
    };
}

bool WriteLdmImages(const tagLdmGenGroup& group, const std::vector<std::string>& vecPaths)
{
    if (vecPaths.size() != static_cast<size_t>(group.nDisks))
        return false;
    for (const std::string& strPath : vecPaths)
    {
        // Truncating to nothing before extending drops old content, so the file reads as zeros.
        // The file sink depends on that, as it leaves out zero chunks. The files are all created
        // before the first metadata is written.
        const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool bOk = ftruncate(fd, static_cast<off_t>(group.u64DiskSectors * SECTOR)) == 0;
        close(fd);
        if (!bOk)
            return false;
    }
    return WriteLdmMetadata(group, LdmFileSink(vecPaths));
}
