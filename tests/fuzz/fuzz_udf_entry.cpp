// UDF structures over arbitrary bytes: a file entry with its allocation
// descriptors (every embedded range and run must lie where the rules say),
// the scan's plausibility tests of entries, identifiers, partition
// descriptors and timestamps, and dstrings.
#include "filesystems/udf/UdfFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 65536)
        return 0;
    std::unique_ptr<u8[]> copy(new u8[nSize ? nSize : 1]);
    if (nSize)
        memcpy(copy.get(), pData, nSize);
    const u8* p = copy.get();
    tagUdfEntryInfo info;
    if (KUdfFileSystem::ParseFileEntry(p, nSize, 1000, &info))
    {
        if (info.bInline && (info.nInlineOffset > nSize || info.nInlineLength > nSize - info.nInlineOffset))
            __builtin_trap();
        if (info.runs.size() > nSize / 8)
            __builtin_trap();
    }
    KUdfFileSystem::IsValidFileEntry(p, nSize);
    KUdfFileSystem::IsValidFid(p, nSize);
    KUdfFileSystem::IsValidPartitionDescriptor(p, nSize);
    if (nSize >= 12)
        KUdfFileSystem::IsValidTimestamp(p);
    if (nSize >= 1)
        KUdfFileSystem::DecodeDString(p, nSize - 1);
    return 0;
}
