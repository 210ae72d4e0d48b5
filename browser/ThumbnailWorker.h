// The thumbnail pipeline of the thumbnail view: a queue of requests, one per
// picture file the delegate asks about, and the worker thread that reads each
// file through the file system's stream and decodes it to a small QImage.
// The view turns the image into a pixmap on the GUI thread.
#pragma once

#include "platform/PlatformTypes.h"

#include <QImage>
#include <QMutex>
#include <QThread>

#include <deque>

class IFileSystem;
struct KItemParam;
struct tagFileNodeHeader;

constexpr int THUMBNAIL_TILE_SIZE = 128;
constexpr int THUMBNAIL_BOX_SIZE = 120;
// Files of more than 0 and fewer than this many bytes get thumbnails.
constexpr i64 THUMBNAIL_MAX_FILE_SIZE = 10485760;
constexpr u32 THUMBNAIL_READ_CHUNK = 0xFC00;

struct ThumbnailRequest
{
    KItemParam* pParam;                  // the item, touched on the GUI thread only
    const tagFileNodeHeader* pRecord;    // taken on the GUI thread at enqueue time
    int nRow;                            // the item's row ...
    u32 nGeneration;                     // ... in this generation of the model
    u64 nSerial;                         // tells a request from a later one of the same row
};

// The requests of one thumbnail view, first in first out (the front entry is
// the one being worked on), with the abort flag; one mutex guards them.
class KThumbnailQueue
{
public:
    // Sets the abort flag; a nonzero value also empties the queue, and the
    // dropped items may be asked for again.
    void SetThumbnailAbort(u8 bAbort);
    // Appends a request for the item; clears the abort flag.
    void EnqueueThumbnailRequest(KItemParam* pParam, const tagFileNodeHeader* pRecord, int nRow, u32 nGeneration);
    // With the mutex held by the caller: marks the worker active and tells
    // whether it must be started (it was idle).
    bool ClaimWorkerLocked();
    size_t GetCountLocked() const { return queue.size(); }
    QMutex* GetMutex() { return &mutex; }

private:
    friend class KPrepareThumbnailThread;
    QMutex mutex;
    std::deque<ThumbnailRequest> queue;
    u8 bAbort = 0;
    // Set by whoever starts the worker and cleared by the worker, under the
    // mutex, in the same step in which it finds the queue empty: a request
    // queued while the worker leaves its loop starts it again.
    bool bWorkerActive = false;
    u64 nNextSerial = 1;
};

class KPrepareThumbnailThread : public QThread
{
    Q_OBJECT

public:
    KPrepareThumbnailThread(KThumbnailQueue* pQueue, QObject* pParent = nullptr);
    // Not owned; set before every start.
    void SetFileSystem(IFileSystem* pSystem) { pFileSystem = pSystem; }

    // The thumbnail of a stream's bytes: images whose sides both exceed
    // 120 are decoded straight to a size that fits 120 x 120; others as they
    // are. Null when the bytes are no image.
    static QImage DecodeThumbnail(const QByteArray& bytes);

signals:
    // A thumbnail for the item of that row of that model generation.
    void thumbnail_preview_ready(int nRow, quint32 nGeneration, const QImage& image);

protected:
    void run() override;

private:
    // Reads the file in chunks; false when the queue was aborted meanwhile.
    bool ReadFile(const tagFileNodeHeader* pRecord, QByteArray* pBytes);
    bool IsAbortedLocked() const;

    KThumbnailQueue* pQueue;
    IFileSystem* pFileSystem = nullptr;
};
