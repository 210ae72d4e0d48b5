/*
 * Runs scanners behind a reader through a bounded ring of buffers. The caller calls Start, then
 * alternates NextSlot and Publish, and ends with Finish; Run consumes slots in publication order.
 * Two running counts under m_mutex, published and scanned, tell which slots are in use, and a
 * count modulo the ring size picks the slot. Counters are copied under a second mutex, so Info and
 * Done need not wait for a scan.
 */
#include "fsframe/ScanRing.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace
{
constexpr auto TICK_INTERVAL = std::chrono::milliseconds(100);
}  // namespace

KScanRing::KScanRing(std::vector<IFileSystem*>* pScanners, IProgress_Client* pClient, u32 nBytesPerSector)
    : m_pClient(pClient), m_nBytesPerSector(nBytesPerSector)
{
    if (pScanners)
        m_vecScanners = *pScanners;
}

KScanRing::~KScanRing()
{
    // Destroying a std::thread that is still joinable would terminate the program, so it is ended
    // here; after an earlier Finish this does nothing.
    Finish([] { return true; });
}

u32 KScanRing::Start(u32 nSlots, u32 nPieces, u64 u64PieceBytes, bool bThread)
{
    const u32 nWanted = bThread && !m_vecScanners.empty() ? std::max<u32>(nSlots, 1) : 1;
    if (u64PieceBytes == 0 || u64PieceBytes > static_cast<u64>(KBUFFER_MAX_SIZE))
        return 0;
    // The cap keeps a whole buffer within KBUFFER_MAX_SIZE. Halving happens only when not even one
    // slot could be had; a partial set is kept as a shorter ring.
    for (nPieces = static_cast<u32>(std::min<u64>(nPieces, KBUFFER_MAX_SIZE / u64PieceBytes)); nPieces > 0; nPieces /= 2)
    {
        const u64 u64Bytes = u64PieceBytes * nPieces;
        for (u32 i = 0; i < nWanted; ++i)
        {
            auto pSlot = std::make_unique<tagSlot>();
            if (!pSlot->buffer.Alloc(static_cast<int>(u64Bytes)))
                break;
            m_vecSlots.push_back(std::move(pSlot));
        }
        if (!m_vecSlots.empty())
            break;
    }
    if (m_vecSlots.empty())
        return 0;
    if (bThread && !m_vecScanners.empty())
    {
        try
        {
            m_thread = std::thread(&KScanRing::Run, this);
        }
        catch (const std::system_error&)
        {
            // No thread to be had: the scanners run on the caller's thread.
            m_vecSlots.resize(1);
        }
    }
    return nPieces;
}

KScanRing::tagSlot* KScanRing::NextSlot(const Tick& tick)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const u64 u64Ring = m_vecSlots.size();
    // The slot was last published u64Ring publications ago; its pieces must
    // have been scanned.
    auto free = [&] { return m_u64Scanned + u64Ring > m_u64Published; };
    // With 3 slots and 5 published, slot 5 % 3 = 2 is free once 3 are scanned, as 3 + 3 > 5. The
    // lock is dropped around tick so that the ring's thread can go on meanwhile.
    while (m_thread.joinable() && !free())
    {
        if (m_scanned.wait_for(lock, TICK_INTERVAL, free))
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

void KScanRing::ScanPiece(const tagSlot& slot, const tagPiece& piece)
{
    // An unreadable piece skips the scanners but still moves the progress value on.
    if (piece.bGood)
        for (IFileSystem* pScanner : m_vecScanners)
            pScanner->ScanSectors(&m_info, piece.u64First,
                                  slot.buffer.GetData() + static_cast<u64>(piece.nBufferSector) * m_nBytesPerSector,
                                  static_cast<int>(piece.nSectors));
    std::lock_guard<std::mutex> lock(m_shownMutex);
    m_shown = m_info;
    m_u64Done = piece.u64DoneAfter;
}

void KScanRing::Publish(const Tick& tick)
{
    if (m_vecSlots.empty())
        return;
    if (m_thread.joinable())
    {
        {
            // Raised under the lock, so Run cannot miss the change between its test and its wait.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_u64Published;
        }
        m_published.notify_one();
        return;
    }
    // On the caller's thread, which reports between pieces.
    const tagSlot& slot = *m_vecSlots[0];
    for (const tagPiece& piece : slot.vecPieces)
    {
        if (m_pClient && m_pClient->IsCanceled())
            break;
        ScanPiece(slot, piece);
        if (!tick())
            break;
    }
}

void KScanRing::Run()
{
    for (;;)
    {
        const tagSlot* pSlot = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_published.wait(lock, [&] { return m_u64Published > m_u64Scanned || m_bClosed; });
            // Nothing is pending here only after closing, so slots published before Finish are
            // still drained.
            if (m_u64Published <= m_u64Scanned)
                return;
            // The slot can be scanned unlocked: NextSlot does not reuse it until m_u64Scanned has
            // moved past it.
            pSlot = m_vecSlots[m_u64Scanned % m_vecSlots.size()].get();
        }
        for (const tagPiece& piece : pSlot->vecPieces)
        {
            // The rest of the slot is skipped, yet it still counts as scanned below, so NextSlot
            // and Finish do not wait forever.
            if (m_pClient && m_pClient->IsCanceled())
                break;
            ScanPiece(*pSlot, piece);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_u64Scanned;
        }
        m_scanned.notify_one();
    }
}

void KScanRing::Finish(const Tick& tick)
{
    if (!m_thread.joinable())
        return;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bClosed = true;
        m_published.notify_one();
        auto done = [&] { return m_u64Scanned >= m_u64Published; };
        // Reports go on while the scanners finish the slots they have.
        while (!m_scanned.wait_for(lock, TICK_INTERVAL, done))
        {
            lock.unlock();
            // The result is ignored: the thread has to be joined even after a cancel.
            tick();
            lock.lock();
        }
    }
    // Joined outside the lock, which Run needs in order to leave.
    m_thread.join();
}

ScannedInfo KScanRing::Info() const
{
    std::lock_guard<std::mutex> lock(m_shownMutex);
    return m_shown;
}

u64 KScanRing::Done() const
{
    std::lock_guard<std::mutex> lock(m_shownMutex);
    return m_u64Done;
}
