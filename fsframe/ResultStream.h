// The sequential stream that result-file writers and readers use. Header-only
// and free of Qt, so the device layer's quick scanner can keep its state in it.
#pragma once

class IStorageManager
{
public:
    virtual ~IStorageManager() {}
    // 1 with *pnDone = bytes delivered (fewer than nCount only at the end of the
    // data); 0 when the stream is not open for reading or the read failed.
    virtual int Read(void* pBuffer, int nCount, int* pnDone) = 0;
    // 1 with *pnDone = nCount when every byte was taken; 0 when the stream is
    // not open for writing or the data could not be written (*pnDone = bytes taken).
    virtual int Write(const void* pData, int nCount, int* pnDone) = 0;
};
