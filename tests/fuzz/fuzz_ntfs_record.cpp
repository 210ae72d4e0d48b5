// NTFS file-record checks over arbitrary bytes: the header-only and the full
// check on a copy sized exactly as the input, then the attribute search for
// $FILE_NAME, $VOLUME_NAME and $DATA and the bounds check of what it returns.
// A result must lie inside the record.
#include "device/DiskChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
void CheckInside(const u8* pRecord, size_t nSize, const u8* pAttr)
{
    if (!pAttr)
        return;
    const uintptr_t nAt = reinterpret_cast<uintptr_t>(pAttr) - reinterpret_cast<uintptr_t>(pRecord);
    if (pAttr < pRecord || nAt + 16 > nSize)
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 65536)
        return 0;
    std::unique_ptr<u8[]> copy(new u8[nSize ? nSize : 1]);
    if (nSize)
        memcpy(copy.get(), pData, nSize);
    u8* pRecord = copy.get();
    const u32 nBytes = static_cast<u32>(nSize);
    const int bHeader = CheckNtfsFileRecord(pRecord, nBytes, 1);
    const int bFull = CheckNtfsFileRecord(pRecord, nBytes, 0);
    if (bFull && !bHeader)
        __builtin_trap();  // the full check includes the header check
    for (u32 nType : {NTFS_ATTR_FILE_NAME, NTFS_ATTR_VOLUME_NAME, NTFS_ATTR_DATA})
    {
        for (int nNth = 0; nNth < 2; ++nNth)
        {
            const u8* pAttr = FindNtfsAttribute(pRecord, nType, nNth, static_cast<int>(nSize));
            CheckInside(pRecord, nSize, pAttr);
            if (pAttr)
                CheckNtfsAttributeBounds(pRecord, static_cast<int>(nSize), pAttr);
        }
    }
    NtfsApplyFixups(pRecord, static_cast<int>(nSize));
    return 0;
}
