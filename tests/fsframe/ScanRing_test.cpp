// The scanners of a full scan behind the reads: every scanner sees every
// piece in order with the bytes read for it, on the ring's one thread, however
// slow one of them is and however long the ring; the counters add up; a cancel
// ends the work early; without the thread the scanners run on the caller's
// thread with a tick after each piece.
#include "fsframe/ScanRing.h"
#include "tests/fsframe/NullFileSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

namespace
{
constexpr u32 BPS = 512;
constexpr u32 PIECE_SECTORS = 16;
constexpr u32 PIECES_PER_SLOT = 8;

// The byte a sector holds at an offset: follows from the sector number.
u8 ByteOf(u64 u64Sector, u32 nOffset)
{
    return static_cast<u8>(u64Sector * 31 + nOffset);
}

class KCheckingScanner : public KNullFileSystem
{
public:
    int ScanSectors(ScannedInfo* pInfo, u64 u64First, const void* pSectors, int nCount) override
    {
        vecFirst.push_back(u64First);
        setThreads.insert(std::this_thread::get_id());
        const u8* p = static_cast<const u8*>(pSectors);
        for (int s = 0; s < nCount; ++s)
            for (u32 i = 0; i < BPS; i += 61)
                if (p[static_cast<size_t>(s) * BPS + i] != ByteOf(u64First + s, i))
                    ++nWrongBytes;
        ++pInfo->nFatFiles;
        pInfo->nFilesIdentified += 2;
        if (nDelayUs)
            std::this_thread::sleep_for(std::chrono::microseconds(nDelayUs));
        return 0;
    }

    std::vector<u64> vecFirst;
    std::set<std::thread::id> setThreads;
    int nWrongBytes = 0;
    int nDelayUs = 0;
};

class KCancelClient : public IProgress_Client
{
public:
    int IsCanceled() override { return bCanceled.load() ? 1 : 0; }
    std::atomic<bool> bCanceled{false};
};

// Publishes nSlots slots of PIECES_PER_SLOT pieces, one piece of every slot
// unreadable when bHoles; returns the pieces handed over as good.
std::vector<u64> Feed(KScanRing& ring, u32 nSlots, bool bHoles, const KScanRing::Tick& tick)
{
    std::vector<u64> vecGood;
    u64 u64Sector = 0;
    for (u32 n = 0; n < nSlots; ++n)
    {
        KScanRing::tagSlot* pSlot = ring.NextSlot(tick);
        if (!pSlot)
            break;
        EXPECT_TRUE(pSlot->vecPieces.empty());
        for (u32 p = 0; p < PIECES_PER_SLOT; ++p)
        {
            const u32 nBufferSector = p * PIECE_SECTORS;
            for (u32 s = 0; s < PIECE_SECTORS; ++s)
                for (u32 i = 0; i < BPS; ++i)
                    pSlot->buffer.GetData()[(nBufferSector + s) * BPS + i] = ByteOf(u64Sector + s, i);
            const bool bGood = !(bHoles && p == n % PIECES_PER_SLOT);
            pSlot->vecPieces.push_back({u64Sector, PIECE_SECTORS, nBufferSector, u64Sector + PIECE_SECTORS, bGood});
            if (bGood)
                vecGood.push_back(u64Sector);
            u64Sector += PIECE_SECTORS;
        }
        ring.Publish(tick);
    }
    return vecGood;
}

const KScanRing::Tick GO_ON = [] { return true; };
constexpr u64 PIECE_BYTES = static_cast<u64>(PIECE_SECTORS) * BPS;
}  // namespace

TEST(ScanRing, EveryScannerSeesEveryPieceInOrderBehindTheReads)
{
    const struct
    {
        const char* pszName;
        u32 nSlots;
        int nSlowUs;
        bool bHoles;
    } cases[] = {
        {"two slots, even speed", 2, 0, false},
        {"two slots, one slow scanner", 2, 200, true},
        {"four slots, one slow scanner", 4, 100, false},
        {"one slot", 1, 50, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        KCheckingScanner a, b, slow;
        slow.nDelayUs = c.nSlowUs;
        std::vector<IFileSystem*> scanners{&a, &slow, &b};
        KCancelClient client;
        KScanRing ring(&scanners, &client, BPS);
        ASSERT_EQ(ring.Start(c.nSlots, PIECES_PER_SLOT, PIECE_BYTES, true), PIECES_PER_SLOT);
        const std::vector<u64> vecGood = Feed(ring, 40, c.bHoles, GO_ON);
        ring.Finish(GO_ON);
        for (KCheckingScanner* p : {&a, &b, &slow})
        {
            EXPECT_EQ(p->vecFirst, vecGood);
            EXPECT_EQ(p->nWrongBytes, 0);
            EXPECT_EQ(p->setThreads.size(), 1u);
            EXPECT_EQ(p->setThreads.count(std::this_thread::get_id()), 0u);
        }
        EXPECT_EQ(a.setThreads, b.setThreads);
        EXPECT_EQ(a.setThreads, slow.setThreads);
        const ScannedInfo info = ring.Info();
        EXPECT_EQ(info.nFatFiles, 3 * vecGood.size());
        EXPECT_EQ(info.nFilesIdentified, 6 * vecGood.size());
        EXPECT_EQ(ring.Done(), u64{40} * PIECES_PER_SLOT * PIECE_SECTORS);
    }
}

TEST(ScanRing, CancelEndsTheScannersWork)
{
    KCheckingScanner fast, slow;
    slow.nDelayUs = 20000;  // a slot takes 160 ms
    std::vector<IFileSystem*> scanners{&fast, &slow};
    KCancelClient client;
    KScanRing ring(&scanners, &client, BPS);
    ASSERT_EQ(ring.Start(2, PIECES_PER_SLOT, PIECE_BYTES, true), PIECES_PER_SLOT);
    int nTicks = 0;
    // The ring is full behind the slow scanner, so the feeder waits and
    // ticks (every 100 ms); the third tick cancels.
    const KScanRing::Tick tick = [&] {
        if (++nTicks == 3)
            client.bCanceled = true;
        return !client.bCanceled.load();
    };
    const auto start = std::chrono::steady_clock::now();
    Feed(ring, 1000, false, tick);
    ring.Finish(GO_ON);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_GE(nTicks, 3);
    EXPECT_LT(slow.vecFirst.size(), 1000u * PIECES_PER_SLOT);
    EXPECT_LT(ring.Done(), u64{1000} * PIECES_PER_SLOT * PIECE_SECTORS);
}

TEST(ScanRing, WithoutTheThreadTheScannersTakeEachPieceInTurn)
{
    KCheckingScanner a, b;
    std::vector<IFileSystem*> scanners{&a, &b};
    KCancelClient client;
    KScanRing ring(&scanners, &client, BPS);
    ASSERT_EQ(ring.Start(4, PIECES_PER_SLOT, PIECE_BYTES, false), PIECES_PER_SLOT);
    int nTicks = 0;
    const KScanRing::Tick tick = [&] {
        // Both scanners have taken the piece before its tick.
        EXPECT_EQ(a.vecFirst.size(), b.vecFirst.size());
        ++nTicks;
        return true;
    };
    const std::vector<u64> vecGood = Feed(ring, 5, true, tick);
    ring.Finish(tick);
    EXPECT_EQ(a.vecFirst, vecGood);
    EXPECT_EQ(b.vecFirst, vecGood);
    EXPECT_EQ(a.nWrongBytes + b.nWrongBytes, 0);
    EXPECT_EQ(a.setThreads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(nTicks, 5 * static_cast<int>(PIECES_PER_SLOT));

    // A tick that says stop ends the slot there.
    KCheckingScanner c;
    std::vector<IFileSystem*> one{&c};
    KScanRing stopping(&one, &client, BPS);
    ASSERT_EQ(stopping.Start(1, PIECES_PER_SLOT, PIECE_BYTES, false), PIECES_PER_SLOT);
    int nLeft = 3;
    Feed(stopping, 1, false, [&] { return --nLeft > 0; });
    EXPECT_EQ(c.vecFirst.size(), 3u);
}

TEST(ScanRing, NoBufferNoStart)
{
    KCheckingScanner a;
    std::vector<IFileSystem*> scanners{&a};
    KScanRing tooLarge(&scanners, nullptr, BPS);
    EXPECT_EQ(tooLarge.Start(2, 1, static_cast<u64>(KBUFFER_MAX_SIZE) + 1, true), 0u);
    KScanRing empty(&scanners, nullptr, BPS);
    EXPECT_EQ(empty.Start(2, PIECES_PER_SLOT, 0, true), 0u);
    // No scanner at all: the slots still go round, and the progress with them.
    KScanRing none(nullptr, nullptr, BPS);
    ASSERT_EQ(none.Start(2, PIECES_PER_SLOT, PIECE_BYTES, true), PIECES_PER_SLOT);
    EXPECT_EQ(Feed(none, 3, false, GO_ON).size(), 3u * PIECES_PER_SLOT);
    none.Finish(GO_ON);
    EXPECT_EQ(none.Done(), u64{3} * PIECES_PER_SLOT * PIECE_SECTORS);
}
