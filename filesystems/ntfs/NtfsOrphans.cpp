/*
 * Fills in missing record numbers in a sector-ordered list of orphans, in place. FillRecordNumbers
 * runs two passes over the same vector: the first numbers orphans that have none, the second
 * corrects numbers that disagree with those on both sides. The order matters, since the second
 * pass compares numbers the first has just given. Both carry the last numbered orphan along as
 * their reference and look a bounded distance ahead.
 */
#include "filesystems/ntfs/NtfsOrphans.h"

#include <algorithm>

namespace
{
void FirstPass(std::vector<KOrphan>& orphans)
{
    bool bPrevious = false;
    u64 u64PrevSector = 0;
    i64 s64PrevNumber = 0;
    for (size_t i = 0; i < orphans.size(); ++i)
    {
        KOrphan& o = orphans[i];
        if (o.s64Number >= 0)
        {
            bPrevious = true;
            u64PrevSector = o.u64Sector;
            s64PrevNumber = o.s64Number;
            continue;
        }
        const u64 u64Distance = o.u64Sector >= u64PrevSector ? o.u64Sector - u64PrevSector : u64PrevSector - o.u64Sector;
        // An orphan within reach of the reference whose distance is odd, or whose number would
        // fall below 0, stays unknown; the look-ahead below is not tried for it.
        if (bPrevious && u64Distance <= ORPHAN_REACH_SECTORS)
        {
            if (u64Distance % 2 == 0)
            {
                // With number 40 at sector 1000, an orphan at sector 1006 lies 3 records further
                // on and becomes 43.
                const i64 s64Step = static_cast<i64>(u64Distance / 2);
                const i64 s64Number = o.u64Sector >= u64PrevSector ? s64PrevNumber + s64Step : s64PrevNumber - s64Step;
                if (s64Number >= 0)
                {
                    o.s64Number = s64Number;
                    u64PrevSector = o.u64Sector;
                    s64PrevNumber = s64Number;
                }
            }
            continue;
        }
        bPrevious = false;
        // The next numbered orphan decides when sector and position distances agree.
        for (size_t j = i + 1; j < orphans.size() && j <= i + ORPHAN_LOOK_AHEAD; ++j)
        {
            if (orphans[j].s64Number < 0)
                continue;
            // Clamped to 0 if the sectors are out of order; 0 cannot match j - i, which is at
            // least 1.
            const u64 u64Span = orphans[j].u64Sector - std::min(orphans[j].u64Sector, o.u64Sector);
            if (u64Span % 2 == 0 && u64Span / 2 == j - i)
            {
                // Orphans i to j - 1 are all unknown here. If j is number 50 at sector 1004 and i
                // lies two places before it at sector 1000, i becomes 48.
                for (size_t k = i; k < j; ++k)
                {
                    const u64 u64Back = orphans[j].u64Sector - std::min(orphans[j].u64Sector, orphans[k].u64Sector);
                    const i64 s64Number = orphans[j].s64Number - static_cast<i64>(u64Back / 2);
                    if (u64Back % 2 || s64Number < 0)
                        break;
                    orphans[k].s64Number = s64Number;
                }
            }
            break;
        }
        if (o.s64Number >= 0)
        {
            bPrevious = true;
            u64PrevSector = o.u64Sector;
            s64PrevNumber = o.s64Number;
        }
    }
}

void SecondPass(std::vector<KOrphan>& orphans)
{
    size_t nPrevious = orphans.size();  // none
    for (size_t i = 0; i < orphans.size(); ++i)
    {
        KOrphan& o = orphans[i];
        if (o.s64Number < 0)
            continue;
        if (nPrevious == orphans.size())
        {
            nPrevious = i;
            continue;
        }
        const KOrphan& prev = orphans[nPrevious];
        const u64 u64Distance = o.u64Sector - std::min(o.u64Sector, prev.u64Sector);
        // A number fits if it follows from the sector distance or is simply the next one, as after
        // a jump between two pieces of an MFT.
        if (o.s64Number == prev.s64Number + static_cast<i64>(u64Distance / 2) || o.s64Number == prev.s64Number + 1)
        {
            nPrevious = i;
            continue;
        }
        for (size_t j = i + 1; j < orphans.size() && j <= i + ORPHAN_LOOK_AHEAD; ++j)
        {
            const i64 s64Number = orphans[j].s64Number;
            if (s64Number < 0)
                continue;
            const i64 s64Steps = static_cast<i64>(j - i);
            if (s64Number == o.s64Number + s64Steps)
                break;  // the orphans after it confirm this one
            // Example: after 10 comes 57, then 12. With one step, 12 is not 58 but is 10 + 1 + 1,
            // so 57 becomes 11.
            if (s64Number == prev.s64Number + s64Steps + 1)
            {
                for (size_t k = i; k < j; ++k)
                    orphans[k].s64Number = prev.s64Number + static_cast<i64>(k - i) + 1;
                break;
            }
        }
        nPrevious = i;
    }
}
}  // namespace

void FillRecordNumbers(std::vector<KOrphan>& orphans)
{
    FirstPass(orphans);
    SecondPass(orphans);
}
