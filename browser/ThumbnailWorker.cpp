#include "browser/ThumbnailWorker.h"

#include "browser/ThumbnailModel.h"
#include "fsframe/FileSystem.h"
#include "fsframe/OutStream.h"

#include <QBuffer>
#include <QImageReader>

#include <memory>

void KThumbnailQueue::SetThumbnailAbort(u8 bNewAbort)
{
    QMutexLocker lock(&mutex);
    bAbort = bNewAbort;
    if (!bNewAbort)
        return;
    for (const ThumbnailRequest& request : queue)
        request.pParam->bRequested = 0;
    queue.clear();
}

void KThumbnailQueue::EnqueueThumbnailRequest(KItemParam* pParam, const tagFileNodeHeader* pRecord, int nRow,
                                              u32 nGeneration)
{
    QMutexLocker lock(&mutex);
    bAbort = 0;
    if (!pParam || !pParam->pixThumbnail.isNull())
        return;
    queue.push_back(ThumbnailRequest{pParam, pRecord, nRow, nGeneration, nNextSerial++});
}

bool KThumbnailQueue::ClaimWorkerLocked()
{
    if (bWorkerActive)
        return false;
    bWorkerActive = true;
    return true;
}

KPrepareThumbnailThread::KPrepareThumbnailThread(KThumbnailQueue* pThumbnailQueue, QObject* pParent)
    : QThread(pParent), pQueue(pThumbnailQueue)
{
}

bool KPrepareThumbnailThread::IsAbortedLocked() const
{
    return pQueue->queue.empty() || pQueue->bAbort;
}

QImage KPrepareThumbnailThread::DecodeThumbnail(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const bool bFit = size.width() > THUMBNAIL_BOX_SIZE && size.height() > THUMBNAIL_BOX_SIZE;
    if (bFit)
        reader.setScaledSize(size.scaled(THUMBNAIL_BOX_SIZE, THUMBNAIL_BOX_SIZE, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // Readers that cannot tell the size first, or scale only roughly.
    if (image.width() > THUMBNAIL_BOX_SIZE && image.height() > THUMBNAIL_BOX_SIZE)
        image = image.scaled(THUMBNAIL_BOX_SIZE, THUMBNAIL_BOX_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

bool KPrepareThumbnailThread::ReadFile(const tagFileNodeHeader* pRecord, QByteArray* pBytes)
{
    std::unique_ptr<IOutStream> pStream(pFileSystem ? pFileSystem->OpenStream(pRecord) : nullptr);
    if (!pStream)
        return true;
    u64 u64Size = 0;
    if (pStream->GetSize(&u64Size) != STREAM_DONE)
        return true;
    // The stream's size comes from the medium: never more than the bound.
    if (u64Size == 0 || u64Size >= static_cast<u64>(THUMBNAIL_MAX_FILE_SIZE))
        return true;
    pBytes->resize(static_cast<qsizetype>(u64Size));
    u64 u64Offset = 0;
    while (u64Offset < u64Size)
    {
        {
            QMutexLocker lock(&pQueue->mutex);
            if (IsAbortedLocked())
                return false;
        }
        const u64 u64Chunk = std::min<u64>(THUMBNAIL_READ_CHUNK, u64Size - u64Offset);
        u64 u64Done = 0;
        const int nStatus = pStream->Read(pBytes->data() + u64Offset, u64Chunk, &u64Done);
        u64Done = std::min(u64Done, u64Chunk);
        u64Offset += u64Done;
        if (nStatus != STREAM_DONE || u64Done < u64Chunk)
            break;
    }
    // A read that ended early decodes what was read, the rest zeros.
    return true;
}

void KPrepareThumbnailThread::run()
{
    for (;;)
    {
        ThumbnailRequest request;
        {
            QMutexLocker lock(&pQueue->mutex);
            if (IsAbortedLocked())
            {
                pQueue->bWorkerActive = false;
                return;
            }
            request = pQueue->queue.front();
        }
        QByteArray bytes;
        if (!ReadFile(request.pRecord, &bytes))
            continue;  // aborted: the next look at the queue ends the run
        const QImage image = bytes.isEmpty() ? QImage() : DecodeThumbnail(bytes);
        QMutexLocker lock(&pQueue->mutex);
        // The request may have been dropped, and others queued, meanwhile.
        if (IsAbortedLocked() || pQueue->queue.front().nSerial != request.nSerial)
            continue;
        if (!image.isNull())
            emit thumbnail_preview_ready(request.nRow, request.nGeneration, image);
        pQueue->queue.pop_front();
    }
}
