// The dynamic-disk private header over arbitrary bytes: as one sector, and as
// the sectors a disk's header is looked for in.
#include "device/VolumeManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    tagLdmPrivHead head;
    (void)KVolumeManager::SwapPrivHead(pData, nSize, &head);

    // A disk of 16 sectors whose sector 6, last and next-to-last sectors come
    // from the input.
    constexpr size_t SECTORS = 16;
    std::vector<u8> vecDisk(SECTORS * 512, 0);
    const size_t anAt[] = {6, SECTORS - 1, SECTORS - 2};
    for (size_t i = 0; i < 3 && i * 512 < nSize; ++i)
        memcpy(&vecDisk[anAt[i] * 512], pData + i * 512, nSize - i * 512 < 512 ? nSize - i * 512 : 512);
    KMemorySectorReader reader(vecDisk.data(), vecDisk.size(), 512);
    if (KVolumeManager::FindPrivHead(reader, SECTORS, &head) &&
        (head.u64ConfigStart >= SECTORS || head.u64ConfigSize > SECTORS - head.u64ConfigStart))
        __builtin_trap();
    return 0;
}
