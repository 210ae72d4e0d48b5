/*
 * Feeds the same ring of buffers to several scanners at once, each on its own thread and at its
 * own pace. The order of calls is Start, then NextSlot and Publish in turn, then Finish. One
 * published count is compared with each worker's own finished count, so the slowest scanner
 * decides when a slot can be refilled. Counters live per worker and are copied under that worker's
 * mutex, and Info and Done combine the copies.
 */
#include "fsframe/ScanWorkers.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace
{
constexpr auto TICK_INTERVAL = std::chrono::milliseconds(100);

void AddInfo(ScannedInfo* pSum, const ScannedInfo& add)
{
    // Treats the struct as a row of u32 starting at nFatBootRecords, so ScannedInfo must hold
    // nothing but u32 counters, with that one first.
    u32* pTo = &pSum->nFatBootRecords;
    const u32* pFrom = &add.nFatBootRecords;
    for (size_t i = 0; i < sizeof(ScannedInfo) / sizeof(u32); ++i)
        pTo[i] += pFrom[i];
}
}  // namespace

KScanWorkers::KScanWorkers(std::vector<IFileSystem*>* pScanners, IProgress_Client* pClient, u32 nBytesPerSector)
    : m_pClient(pClient), m_nBytesPerSector(nBytesPerSector)
{
    if (pScanners)
        for (IFileSystem* pScanner : *pScanners)
        {
            // Held by pointer, since a worker's mutex cannot be moved when the vector grows.
            m_vecWorkers.push_back(std::make_unique<tagWorker>());
            m_vecWorkers.back()->pScanner = pScanner;
        }
}

KScanWorkers::~KScanWorkers()
{
    Finish([] { return true; });
}

bool KScanWorkers::Start(u32 nSlots, u64 u64SlotBytes, bool bThreads)
{
    if (u64SlotBytes == 0 || u64SlotBytes > static_cast<u64>(KBUFFER_MAX_SIZE))
        return false;
    for (u32 i = 0; i < std::max<u32>(nSlots, 1); ++i)
    {
        auto pSlot = std::make_unique<tagSlot>();
        if (!pSlot->buffer.Alloc(static_cast<int>(u64SlotBytes)))
            break;
        m_vecSlots.push_back(std::move(pSlot));
        if (!bThreads)
            break;
    }
    if (m_vecSlots.empty())
        return false;
    m_bThreads = bThreads && !m_vecWorkers.empty();
    if (!m_bThreads)
        return true;
    try
    {
        for (auto& pWorker : m_vecWorkers)
            pWorker->thread = std::thread(&KScanWorkers::Run, this, pWorker.get());
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the threads made so far end, and the scanners
        // run on the caller's thread.
        Finish([] { return true; });
        // Finish closed the ring; these lines put it back to an unthreaded start, with a single
        // slot that Publish scans itself.
        m_bThreads = false;
        m_bClosed = false;
        m_u64Published = 0;
        while (m_vecSlots.size() > 1)
            m_vecSlots.pop_back();
    }
    return true;
}

KScanWorkers::tagSlot* KScanWorkers::NextSlot(const Tick& tick)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const u64 u64Ring = m_vecSlots.size();
    // The slot was last published u64Ring publications ago; every scanner
    // must have finished that one.
    auto free = [&] {
        // With 4 slots and 6 published, a worker at 2 still holds slot 6 % 4 = 2, since 2 + 4 <=
        // 6; at 3 it has let go.
        for (const auto& pWorker : m_vecWorkers)
            if (pWorker->u64Slots + u64Ring <= m_u64Published)
                return false;
        return true;
    };
    while (m_bThreads && !free())
    {
        if (m_finished.wait_for(lock, TICK_INTERVAL, free))
            break;
        lock.unlock();
        const bool bGoOn = tick();
        lock.lock();
        if (!bGoOn)
            return nullptr;
    }
    tagSlot* pSlot = m_vecSlots[m_u64Published % u64Ring].get();
    pSlot->vecPieces.clear();
    return pSlot;
}

void KScanWorkers::ScanSlot(tagWorker& worker, const tagSlot& slot)
{
    for (const tagPiece& piece : slot.vecPieces)
    {
        // Breaking off leaves the remaining pieces unscanned, but Run still counts the slot as
        // finished, so nobody waits for it forever.
        if (m_pClient && m_pClient->IsCanceled())
            break;
        if (piece.bGood)
            worker.pScanner->ScanSectors(&worker.info, piece.u64First,
                                         slot.buffer.GetData() + static_cast<u64>(piece.nBufferSector) * m_nBytesPerSector,
                                         static_cast<int>(piece.nSectors));
        // Only the copy is locked; worker.info is left to the scanning thread, so a report does
        // not hold up a scan.
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.shown = worker.info;
        worker.u64Done = piece.u64DoneAfter;
    }
}

void KScanWorkers::Publish(const Tick& tick)
{
    if (m_vecSlots.empty())
        return;
    if (m_bThreads)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_u64Published;
        }
        // Every worker has to see each slot, so all are woken.
        m_published.notify_all();
        return;
    }
    // On the caller's thread: every scanner takes each piece in turn, and
    // the caller reports between pieces.
    const tagSlot& slot = *m_vecSlots[0];
    ++m_u64Published;
    for (const tagPiece& piece : slot.vecPieces)
    {
        if (m_pClient && m_pClient->IsCanceled())
            break;
        for (auto& pWorker : m_vecWorkers)
        {
            if (piece.bGood)
                pWorker->pScanner->ScanSectors(&pWorker->info, piece.u64First,
                                               slot.buffer.GetData() + static_cast<u64>(piece.nBufferSector) * m_nBytesPerSector,
                                               static_cast<int>(piece.nSectors));
            std::lock_guard<std::mutex> lock(pWorker->mutex);
            pWorker->shown = pWorker->info;
            pWorker->u64Done = piece.u64DoneAfter;
        }
        if (!tick())
            break;
    }
}

void KScanWorkers::Run(tagWorker* pWorker)
{
    for (;;)
    {
        const tagSlot* pSlot = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_published.wait(lock, [&] { return m_u64Published > pWorker->u64Slots || m_bClosed; });
            // Closing alone does not end a worker: it leaves only when no published slot is left
            // for it.
            if (m_u64Published <= pWorker->u64Slots)
                return;
            pSlot = m_vecSlots[pWorker->u64Slots % m_vecSlots.size()].get();
        }
        // Scanned without the ring's lock, so workers can read the same slot at the same time; the
        // count is raised only afterwards, which keeps NextSlot from refilling it.
        ScanSlot(*pWorker, *pSlot);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++pWorker->u64Slots;
        }
        m_finished.notify_all();
    }
}

void KScanWorkers::Finish(const Tick& tick)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bClosed = true;
        m_published.notify_all();
        auto done = [&] {
            // Workers without a thread are passed over: after unthreaded publishing their u64Slots
            // is still 0 and the wait would never end.
            for (const auto& pWorker : m_vecWorkers)
                if (pWorker->thread.joinable() && pWorker->u64Slots < m_u64Published)
                    return false;
            return true;
        };
        // Reports go on while the scanners finish the slots they have.
        while (!m_finished.wait_for(lock, TICK_INTERVAL, done))
        {
            lock.unlock();
            tick();
            lock.lock();
        }
    }
    // The lock is released first, because a worker needs it to leave Run.
    for (auto& pWorker : m_vecWorkers)
        if (pWorker->thread.joinable())
            pWorker->thread.join();
}

ScannedInfo KScanWorkers::Info() const
{
    ScannedInfo sum{};
    for (const auto& pWorker : m_vecWorkers)
    {
        // Workers are locked one after another, so the sum can mix slightly different moments.
        std::lock_guard<std::mutex> lock(pWorker->mutex);
        AddInfo(&sum, pWorker->shown);
    }
    return sum;
}

u64 KScanWorkers::Done() const
{
    // Starts at the highest value so that the minimum wins: workers at 4096 and 1024 give 1024.
    // Without workers it would stay there, hence the 0 below.
    u64 u64Done = ~0ULL;
    for (const auto& pWorker : m_vecWorkers)
    {
        std::lock_guard<std::mutex> lock(pWorker->mutex);
        u64Done = std::min(u64Done, pWorker->u64Done);
    }
    return m_vecWorkers.empty() ? 0 : u64Done;
}
