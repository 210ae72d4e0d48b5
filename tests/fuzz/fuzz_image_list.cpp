// Text read as QDR_DISK_IMAGES, QDR_CD_IMAGES or QDR_FLOPPY_IMAGES: the list
// splits into non-empty paths without ':', and each entry either keeps its
// whole text as the path (512-byte sectors) or ends in @N with N a power of
// two from 512 to 4096 that names the sector size of the path before it.
#include "platform/DeviceTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    size_t nBytes = 0;
    for (const std::string& spec : SplitPathList(text))
    {
        if (spec.empty() || spec.find(':') != std::string::npos)
            __builtin_trap();
        nBytes += spec.size();
        std::string strPath;
        u32 nBytesPerSector = 0;
        if (!ParseDiskImageSpec(spec, &strPath, &nBytesPerSector))
            continue;
        if (strPath.empty() || spec.compare(0, strPath.size(), strPath) != 0)
            __builtin_trap();
        if (nBytesPerSector != 512 && nBytesPerSector != 1024 && nBytesPerSector != 2048 && nBytesPerSector != 4096)
            __builtin_trap();
        if (strPath.size() == spec.size())
        {
            if (nBytesPerSector != 512)
                __builtin_trap();
        }
        else if (spec[strPath.size()] != '@' || std::stoul(spec.substr(strPath.size() + 1)) != nBytesPerSector)
            __builtin_trap();
    }
    if (nBytes > nSize)
        __builtin_trap();
    return 0;
}
