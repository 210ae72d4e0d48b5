// LZNT1, the compression of NTFS compressed files: one chunk at a time.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>

// Uncompressed bytes one chunk stands for.
constexpr size_t LZNT1_CHUNK_BYTES = 4096;

// Bytes a chunk occupies, its header included ((header & 0xFFF) + 3); 0 for
// the end marker (a header of 0) or when fewer than 2 bytes are available.
size_t Lznt1ChunkSize(const u8* pChunk, size_t nAvailable);

// Decompresses the chunk at pChunk, reading at most nAvailable bytes and the
// chunk's own length, into pOut (at most nOutSize bytes, and never more than
// LZNT1_CHUNK_BYTES). A back reference before the start of the output gives
// zero bytes. Returns the number of bytes written.
size_t DecompressLznt1Chunk(const u8* pChunk, size_t nAvailable, u8* pOut, size_t nOutSize);
