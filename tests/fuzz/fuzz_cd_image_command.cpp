// SCSI commands of any bytes against a disc image with every kind of track
// and gap: each command is answered within the caller's buffers, and the
// ordinary 2,048-byte read stays within its own.
//
// Input: records of [CDB length][16 CDB bytes][data length, 2 bytes][8-byte
// offset for a plain read], repeated.
#include "platform/CdImage.h"
#include "platform/CueSheet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{
// Tracks of each mode, a stored pregap, a PREGAP and a POSTGAP no file holds.
const char* const kCue =
    "FILE \"a.bin\" BINARY\n"
    "TRACK 01 MODE1/2048\nINDEX 01 00:00:00\nPOSTGAP 00:00:05\n"
    "TRACK 02 MODE1/2352\nINDEX 00 00:00:20\nINDEX 01 00:00:30\n"
    "FILE \"b.bin\" BINARY\n"
    "TRACK 03 MODE2/2352\nPREGAP 00:00:10\nINDEX 01 00:00:00\n"
    "TRACK 04 AUDIO\nINDEX 00 00:00:40\nINDEX 01 00:00:50\n";

int MemFile(u64 nBytes, u8 nFill)
{
    const int fd = memfd_create("disc", MFD_CLOEXEC);
    std::vector<u8> bytes(nBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i * 7 + nFill);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        __builtin_trap();
    return fd;
}

KCdImageReader& Reader()
{
    static KCdImageReader* s_pReader = [] {
        CueSheet sheet;
        const std::vector<u64> sizes = {20 * 2048 + 40 * 2352, 60 * 2352 + 1000};
        auto pDisc = std::make_shared<CdDisc>();
        if (!ParseCueSheet(kCue, &sheet) || !LayoutCueSheet(sheet, sizes, pDisc.get()))
            __builtin_trap();
        auto* p = new KCdImageReader();
        p->Attach(pDisc, {MemFile(sizes[0], 1), MemFile(sizes[1], 2)});
        return p;
    }();
    return *s_pReader;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    KCdImageReader& reader = Reader();
    constexpr size_t RECORD = 1 + 16 + 2 + 8;
    for (size_t pos = 0; pos + RECORD <= nSize; pos += RECORD)
    {
        const u8* r = pData + pos;
        const u32 nCdbLength = r[0] % 17;
        u8 cdb[16];
        memcpy(cdb, r + 1, sizeof cdb);
        const u32 nDataLength = static_cast<u32>(r[17] | (r[18] << 8));
        // Exactly sized buffers: AddressSanitizer sees any byte past them.
        std::vector<u8> data(nDataLength);
        std::unique_ptr<u8[]> cdbCopy(new u8[nCdbLength ? nCdbLength : 1]);
        memcpy(cdbCopy.get(), cdb, nCdbLength);
        const CdSense sense = reader.Execute(cdbCopy.get(), nCdbLength, data.empty() ? nullptr : data.data(),
                                             nDataLength);
        if (sense.nKey != 0 && sense.nKey != 2 && sense.nKey != 3 && sense.nKey != 5)
            __builtin_trap();

        u64 u64Offset;
        memcpy(&u64Offset, r + 19, sizeof u64Offset);
        u64Offset %= static_cast<u64>(reader.Disc().nTotalSectors + 2) * 2048;
        u32 nRead = 0;
        const int status =
            reader.ReadUserBytes(u64Offset, data.empty() ? nullptr : data.data(), nDataLength, &nRead);
        if (status == 0 ? nRead > nDataLength : nRead != 0)
            __builtin_trap();
    }
    return 0;
}
