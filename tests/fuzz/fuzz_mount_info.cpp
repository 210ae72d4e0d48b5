// Text read as /proc/self/mountinfo: parsing never faults, and the drive
// letters given to its mounts run from C: without gaps, at most to Z:, once
// per device, only for sources under /dev/.
#include "platform/DeviceTable.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    const std::vector<MountInfoLine> lines = ParseMountInfo(text);
    size_t nLineCount = 1;
    for (char c : text)
        nLineCount += c == '\n';
    if (lines.size() > nLineCount)
        __builtin_trap();
    for (const MountInfoLine& line : lines)
        if (line.strMountPoint.size() > nSize || line.strFsType.size() > nSize || line.strSource.size() > nSize)
            __builtin_trap();

    // Device numbers from the path, so that some sources share one; sources
    // whose length is a multiple of 5 are not block devices.
    auto fnDevice = [](const std::string& strPath, dev_t* pnDevice) {
        if (strPath.size() % 5 == 0)
            return false;
        *pnDevice = static_cast<dev_t>(std::hash<std::string>()(strPath) % 7);
        return true;
    };
    const std::vector<PlatMount> letters = AssignMountLetters(lines, fnDevice);
    if (letters.size() > 'Z' - 'C' + 1)
        __builtin_trap();
    std::set<dev_t> devices;
    for (size_t i = 0; i < letters.size(); ++i)
    {
        const PlatMount& m = letters[i];
        if (m.cLetter != static_cast<char>('C' + i) || m.strSource.rfind("/dev/", 0) != 0 ||
            m.strSource.size() % 5 == 0 || !devices.insert(m.nDevice).second)
            __builtin_trap();
    }
    return 0;
}
