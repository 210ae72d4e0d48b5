// LZNT1 chunks over arbitrary bytes: the first byte chooses the output room.
// The output never passes its room or one chunk's 4,096 bytes, and the input
// read never passes the bytes given (ASan watches both buffers).
#include "filesystems/ntfs/Lznt1.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > 70000)
        return 0;
    const size_t nRoom = pData[0] == 0xFF ? 65536 : static_cast<size_t>(pData[0]) * 17;
    std::unique_ptr<u8[]> pIn(new u8[nSize - 1 ? nSize - 1 : 1]);
    for (size_t i = 1; i < nSize; ++i)
        pIn[i - 1] = pData[i];
    std::unique_ptr<u8[]> pOut(new u8[nRoom ? nRoom : 1]);
    // Walk the chunks as a compressed unit is walked.
    size_t nPos = 0;
    for (int n = 0; n < 64 && nPos < nSize - 1; ++n)
    {
        const size_t nChunk = Lznt1ChunkSize(pIn.get() + nPos, nSize - 1 - nPos);
        if (nChunk == 0)
            break;
        const size_t nOut = DecompressLznt1Chunk(pIn.get() + nPos, nSize - 1 - nPos, pOut.get(), nRoom);
        if (nOut > nRoom || nOut > LZNT1_CHUNK_BYTES)
            __builtin_trap();
        nPos += nChunk;
    }
    return 0;
}
