// The scanners of a full scan at work behind the reads, on a ring of read
// buffers. The scanning thread fills a slot (a buffer and the pieces it
// holds) and publishes it; a thread of the ring's own then hands every piece
// of every slot, in order, to each scanner in turn, while the scanning thread
// reads the next slot. A slot is filled again only once its pieces are
// scanned. The scanners share that one thread on purpose: a piece that one
// scanner has just read is still in the processor's cache for the next,
// while a thread per scanner would pull every buffer across the processor
// once more and slow the reads. Without a thread (a disc, whose scanners use
// the drive themselves) the scanners run on the caller's thread when a slot
// is published.
#pragma once

#include "device/Buffer.h"
#include "fsframe/FileSystem.h"
#include "fsframe/Progress.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class KScanRing
{
public:
    struct tagPiece
    {
        u64 u64First;        // first sector on the volume
        u32 nSectors;
        u32 nBufferSector;   // where its bytes start in the slot's buffer
        u64 u64DoneAfter;    // progress value once it is scanned
        bool bGood;          // false: unreadable, not handed to the scanners
    };
    struct tagSlot
    {
        KBuffer buffer;
        std::vector<tagPiece> vecPieces;
    };
    // Called about ten times a second while the caller waits; false stops
    // the waiting (the scan was cancelled).
    using Tick = std::function<bool()>;

    // pClient's IsCanceled ends the scanners' work after the current piece.
    KScanRing(std::vector<IFileSystem*>* pScanners, IProgress_Client* pClient, u32 nBytesPerSector);
    ~KScanRing();
    KScanRing(const KScanRing&) = delete;
    KScanRing& operator=(const KScanRing&) = delete;

    // Up to nSlots buffers of nPieces pieces of u64PieceBytes each, the
    // scanners on the ring's thread when bThread (else on the caller's
    // thread, with one buffer). When memory is short a buffer holds half as
    // many pieces, and so on. The pieces a buffer holds; 0 when not even one
    // piece could be had.
    u32 Start(u32 nSlots, u32 nPieces, u64 u64PieceBytes, bool bThread);
    // The slot to fill next, empty of pieces; waits, ticking, while its
    // pieces are still being scanned. Null when a tick said stop.
    tagSlot* NextSlot(const Tick& tick);
    // Hands the slot NextSlot gave to the scanners. Without the thread they
    // scan it now, piece by piece, with a tick after each piece (false stops).
    void Publish(const Tick& tick);
    // Waits, ticking, until every published slot is scanned (or the scan
    // cancelled), then ends the thread.
    void Finish(const Tick& tick);

    // The scanners' counters so far.
    ScannedInfo Info() const;
    // The progress value of the last piece scanned (0 before any).
    u64 Done() const;

private:
    void ScanPiece(const tagSlot& slot, const tagPiece& piece);
    void Run();

    std::vector<IFileSystem*> m_vecScanners;
    IProgress_Client* m_pClient;
    u32 m_nBytesPerSector;
    std::vector<std::unique_ptr<tagSlot>> m_vecSlots;
    std::thread m_thread;
    ScannedInfo m_info{};         // the scanners count here, on their thread
    // What a report shows: a copy of the counters after each piece.
    mutable std::mutex m_shownMutex;
    ScannedInfo m_shown{};
    u64 m_u64Done = 0;
    // The ring: slots published, slots scanned, the end of publishing.
    std::mutex m_mutex;
    std::condition_variable m_published;
    std::condition_variable m_scanned;
    u64 m_u64Published = 0;
    u64 m_u64Scanned = 0;
    bool m_bClosed = false;
};
