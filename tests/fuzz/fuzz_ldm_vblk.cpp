// One dynamic-disk database record over arbitrary bytes, parsed as every kind.
#include "device/VolumeManager.h"

#include <cstddef>
#include <cstdint>

// Tries the same bytes as each record kind, then reads them as successive variable-length numbers,
// trapping when a successful call breaks a bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const KByteReader record(pData, nSize);
    for (int nKind = LDM_KIND_COMPONENT; nKind <= LDM_KIND_VOLUME; ++nKind)
    {
        // Fresh for each kind, so nothing from an earlier parse reaches the checks.
        tagLdmObject object;
        if (KVolumeManager::ParseVblk(record, &object, nKind) &&
            (object.nKind != nKind || object.strName.size() >= LDM_MAX_NAME_BYTES ||
             object.strHint.size() >= LDM_MAX_HINT_BYTES))
            __builtin_trap();
    }
    size_t n = 0;
    u64 v = 0;
    // Only a failed read ends the loop; n may equal nSize, not pass it.
    while (KVolumeManager::ReadVarNumber(record, &n, &v))
        if (n > nSize)
            __builtin_trap();
    return 0;
}
