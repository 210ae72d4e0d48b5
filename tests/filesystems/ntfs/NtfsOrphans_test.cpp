// Record numbers of orphan FILE records guessed from their neighbours.
#include "filesystems/ntfs/NtfsOrphans.h"

#include <gtest/gtest.h>

namespace
{
// A number is the known neighbour's plus or minus half the sector distance, since neighbouring
// records here lie two sectors apart. Sector 21480 is 20,480 past sector 1000, so it gets 50 +
// 10,240 = 10290, while in "never below zero" 2 - 5 would be -3 and the record stays unnumbered.
TEST(NtfsOrphans, NumbersFollowSectorDistances)
{
    const struct
    {
        const char* pszCase;
        // -1 stands for an unknown number, both going in and coming out.
        std::vector<std::pair<u64, i64>> in;  // sector, number
        std::vector<i64> out;
    } cases[] = {
        {"a gap in a run is filled", {{1000, 100}, {1002, 101}, {1004, -1}, {1006, 103}}, {100, 101, 102, 103}},
        {"20,482 sectors apart: no number", {{1000, 50}, {21482, -1}}, {50, -1}},
        {"20,480 sectors apart: numbered", {{1000, 50}, {21480, -1}}, {50, 10290}},
        {"odd distance: no number", {{1000, 7}, {1003, -1}}, {7, -1}},
        {"numbered from the next one", {{5000, -1}, {5002, -1}, {5004, 12}}, {10, 11, 12}},
        {"never below zero", {{1000, -1}, {1010, 2}}, {-1, 2}},
        {"position and sector distances disagree", {{5000, -1}, {5010, 12}}, {-1, 12}},
        {"a stray number in a run is renumbered", {{100, 10}, {102, 11}, {104, 900}, {106, 13}, {108, 14}},
         {10, 11, 12, 13, 14}},
        {"a new run confirmed by its followers stays", {{100, 10}, {102, 11}, {5000, 400}, {5002, 401}}, {10, 11, 400, 401}},
    };
    for (const auto& c : cases)
    {
        // FillRecordNumbers changes this vector in place, and the result is compared position by
        // position, so the records must also keep their order.
        std::vector<KOrphan> orphans;
        for (size_t i = 0; i < c.in.size(); ++i)
            orphans.push_back({i, c.in[i].first, c.in[i].second});
        FillRecordNumbers(orphans);
        std::vector<i64> numbers;
        for (const KOrphan& o : orphans)
            numbers.push_back(o.s64Number);
        EXPECT_EQ(c.out, numbers) << c.pszCase;
    }
}
}  // namespace
