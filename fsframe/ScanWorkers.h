// The scanners of a full scan at work on a ring of read buffers. The scanning
// thread fills a slot (a buffer and the pieces it holds) and publishes it;
// each scanner then sees every piece of every slot in order, on a thread of
// its own, while the scanning thread reads the next slots. A slot is filled
// again only once every scanner is done with it. Without threads (a disc,
// whose scanners use the drive themselves) the scanners run on the caller's
// thread when a slot is published, one after the other.
//
// Each scanner counts into a ScannedInfo of its own; Info() sums them, as
// each counter belongs to one kind of scanner.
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

class KScanWorkers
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

    // pClient's IsCanceled ends every scanner's work after its current piece.
    KScanWorkers(std::vector<IFileSystem*>* pScanners, IProgress_Client* pClient, u32 nBytesPerSector);
    ~KScanWorkers();
    KScanWorkers(const KScanWorkers&) = delete;
    KScanWorkers& operator=(const KScanWorkers&) = delete;

    // Up to nSlots buffers of u64SlotBytes (fewer when memory is short), the
    // scanners on threads of their own when bThreads (else on the caller's
    // thread, with one buffer). False when not even one buffer could be had.
    bool Start(u32 nSlots, u64 u64SlotBytes, bool bThreads);
    // The slot to fill next, empty of pieces; waits, ticking, while scanners
    // still work on it. Null when a tick said stop.
    tagSlot* NextSlot(const Tick& tick);
    // Hands the slot NextSlot gave to the scanners. Without threads they scan
    // it now, piece by piece, with a tick after each piece (false stops).
    void Publish(const Tick& tick);
    // Waits, ticking, until the scanners are done with every published slot
    // (or cancelled), then ends their threads.
    void Finish(const Tick& tick);

    // The counters of all scanners so far.
    ScannedInfo Info() const;
    // The progress value every scanner has reached (0 before any piece).
    u64 Done() const;

private:
    struct tagWorker
    {
        IFileSystem* pScanner = nullptr;
        ScannedInfo info{};       // the scanner's own counters, its thread's
        mutable std::mutex mutex; // guards the two below
        ScannedInfo shown{};
        u64 u64Done = 0;
        u64 u64Slots = 0;         // slots finished (guarded by the ring's mutex)
        std::thread thread;
    };

    void ScanSlot(tagWorker& worker, const tagSlot& slot);
    void Run(tagWorker* pWorker);

    IProgress_Client* m_pClient;
    u32 m_nBytesPerSector;
    std::vector<std::unique_ptr<tagWorker>> m_vecWorkers;
    std::vector<std::unique_ptr<tagSlot>> m_vecSlots;
    bool m_bThreads = false;
    // The ring: slots published so far, and the end of publishing.
    std::mutex m_mutex;
    std::condition_variable m_published;
    std::condition_variable m_finished;
    u64 m_u64Published = 0;
    bool m_bClosed = false;
};
