// The Linux side of the Windows device services: device names, read-only
// handles, sizes, geometry, SCSI commands, storage descriptors and drive
// letters.
#include "platform/PlatformDevice.h"

#include "platform/BlockSysfs.h"
#include "platform/CdImage.h"
#include "platform/DeviceTable.h"
#include "platform/PosixFile.h"
#include "platform/ScsiGeneric.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>

// What an HPLATDEVICE points to. PlatOpenDevice fills it and hands it to the caller, and
// PlatCloseDevice deletes it. When pCdImage is set, reads and SCSI commands go to that reader;
// otherwise they use the descriptor in file.
struct PlatDevice
{
    KPosixFile file;
    bool bImage = false;
    bool bOptical = false;
    bool bFloppy = false;
    // Stays at 512 for a block device that does not answer BLKSSZGET.
    u32 nBytesPerSector = 512;
    std::string strPath;                       // image file or /dev node
    // Stays 0 for images, which is why DiskSysfs tests bImage before it looks the number up.
    dev_t nDevice = 0;                         // block devices: the device number
    std::unique_ptr<KCdImageReader> pCdImage;  // disc images
};

namespace
{
// A nominal geometry, not a measured one: 255 * 63 = 16,065 sectors per cylinder.
constexpr u32 DISK_HEADS = 255;
constexpr u32 DISK_SECTORS_PER_TRACK = 63;
// 64 * 32 = 2,048 sectors per cylinder, or 4 MiB at 2,048 bytes each.
constexpr u32 OPTICAL_HEADS = 64;
constexpr u32 OPTICAL_SECTORS_PER_TRACK = 32;
constexpr u32 OPTICAL_SECTOR_BYTES = 2048;
constexpr u32 SDD_FIXED_BYTES = 36;  // the storage descriptor before its texts
constexpr u32 SDD_DEVICE_TYPE = 8;   // SCSI peripheral type: 0 disk, 5 CD/DVD
constexpr u32 SDD_REMOVABLE = 10;
constexpr size_t FIXED_SENSE_BYTES = 18;

// The part of a device name after "\\.\", when the name has that prefix.
bool DeviceSuffix(const char* pszPath, std::string* pstrSuffix)
{
    if (!pszPath || strncmp(pszPath, "\\\\.\\", 4) != 0)
        return false;
    *pstrSuffix = pszPath + 4;
    return true;
}

bool StartsWithNoCase(const std::string& s, const char* pszPrefix)
{
    const size_t n = strlen(pszPrefix);
    return s.size() >= n && strncasecmp(s.c_str(), pszPrefix, n) == 0;
}

// A device number of 1 to 9 decimal digits.
bool IndexAfter(const std::string& s, size_t nFrom, int* pnIndex)
{
    // Nine digits reach at most 999,999,999, which fits an int, so the sum below cannot overflow.
    // An empty tail is refused; leading zeros are allowed, so 007 is 7.
    if (s.size() <= nFrom || s.size() - nFrom > 9)
        return false;
    int v = 0;
    for (size_t i = nFrom; i < s.size(); ++i)
    {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    *pnIndex = v;
    return true;
}

// The drive letter of "X:", "X:\" or "X:/" (any case); 0 otherwise.
char LetterOf(const char* pszRoot)
{
    if (!pszRoot)
        return 0;
    // The cast is needed because toupper is undefined for negative char values other than EOF.
    const char c = static_cast<char>(toupper(static_cast<unsigned char>(pszRoot[0])));
    // The characters are tested from left to right and each test fails at a terminating zero, so a
    // short string is not read beyond its end.
    if (c < 'A' || c > 'Z' || pszRoot[1] != ':')
        return 0;
    if (pszRoot[2] == '\0' || ((pszRoot[2] == '\\' || pszRoot[2] == '/') && pszRoot[3] == '\0'))
        return c;
    return 0;
}

// The result points into the table, so the caller must hold the snapshot for as long as it uses
// it.
const PlatMount* FindLetter(const PlatDeviceTable& table, char cLetter)
{
    const char c = static_cast<char>(toupper(static_cast<unsigned char>(cLetter)));
    for (const PlatMount& m : table.letters)
        if (m.cLetter == c)
            return &m;
    return nullptr;
}

// The floppy drive of letter A: or B:, null when there is none.
const PlatTableEntry* FindFloppy(const PlatDeviceTable& table, char cLetter)
{
    // A is 0 and B is 1. A character below A gives a negative difference, which wraps to a huge
    // size_t and fails the bound test, so callers need not check the letter first.
    const size_t n = static_cast<size_t>(toupper(static_cast<unsigned char>(cLetter)) - 'A');
    return n < table.floppies.size() ? &table.floppies[n] : nullptr;
}

// Where a floppy drive's file system is mounted, null when it is not.
const PlatMount* FloppyMount(const PlatDeviceTable& table, const PlatTableEntry& floppy)
{
    struct stat st;
    // A mounted floppy also appears among the letters from C: onwards; its mount point is found
    // there by device number. An image has no device number to look for.
    if (floppy.bImage || stat(floppy.strPath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return nullptr;
    for (const PlatMount& m : table.letters)
        if (m.nDevice == st.st_rdev)
            return &m;
    return nullptr;
}

// Heads and sectors per track of the standard floppy formats, by size.
bool FloppyGeometry(u64 u64Bytes, u32 nBytesPerSector, u32* pnHeads, u32* pnSectorsPerTrack)
{
    // Each size is cylinders * heads * sectors * 512: 1,474,560 = 80 * 2 * 18 * 512. Only an exact
    // size matches. 368,640 and 737,280 share 2 heads and 9 sectors and differ in cylinders, 40
    // and 80.
    static const struct
    {
        u64 u64Bytes;
        u32 nHeads, nSectorsPerTrack;
    } kFormats[] = {
        {163840, 1, 8},   {184320, 1, 9},   {327680, 2, 8},   {368640, 2, 9},   {737280, 2, 9},
        {1228800, 2, 15}, {1474560, 2, 18}, {1720320, 2, 21}, {2949120, 2, 36},
    };
    if (nBytesPerSector != 512)
        return false;
    for (const auto& f : kFormats)
    {
        if (f.u64Bytes == u64Bytes)
        {
            *pnHeads = f.nHeads;
            *pnSectorsPerTrack = f.nSectorsPerTrack;
            return true;
        }
    }
    return false;
}

// Opens a block device node, checked before and after opening.
int OpenBlockDevice(PlatDevice* pDevice, const std::string& strPath, bool bOptical)
{
    struct stat st;
    if (stat(strPath.c_str(), &st) != 0)
        return PlatErrnoToStatus(errno);
    if (!S_ISBLK(st.st_mode))
        return ERROR_FILE_NOT_FOUND;
    // Without O_NONBLOCK, opening an optical drive fails when no disc is in it.
    const int status = pDevice->file.Open(strPath.c_str(), bOptical ? O_NONBLOCK : 0);
    if (status != 0)
        return status;
    // The path may have come to name something else between stat and Open, so the test is repeated
    // on the descriptor, which can no longer change. The device number is taken from this second
    // look.
    if (fstat(pDevice->file.Fd(), &st) != 0)
        return PlatErrnoToStatus(errno);
    if (!S_ISBLK(st.st_mode))
        return ERROR_FILE_NOT_FOUND;
    pDevice->strPath = strPath;
    pDevice->bOptical = bOptical;
    pDevice->nDevice = st.st_rdev;
    int nSize = 0;
    // Drives are not asked for their size, as the optical code counts in 2,048-byte sectors
    // throughout.
    if (bOptical)
        pDevice->nBytesPerSector = OPTICAL_SECTOR_BYTES;
    else if (ioctl(pDevice->file.Fd(), BLKSSZGET, &nSize) == 0 && nSize > 0)
        pDevice->nBytesPerSector = static_cast<u32>(nSize);
    return 0;
}

int OpenImage(PlatDevice* pDevice, const PlatTableEntry& entry, bool bOptical)
{
    u64 u64Size = 0;
    // The file is checked again here because the table may have been built long before and the
    // image may since have gone.
    const int status = OpenRegularFile(entry.strPath, bOptical ? O_NONBLOCK : 0, &pDevice->file, &u64Size);
    if (status != 0)
        return status;
    pDevice->strPath = entry.strPath;
    pDevice->bImage = true;
    pDevice->bOptical = bOptical;
    pDevice->nBytesPerSector = entry.nBytesPerSector;
    if (bOptical)
    {
        // The descriptor in file stays open beside the reader: data comes through the reader,
        // while PlatIsPathOnDevice still identifies the image by the descriptor.
        pDevice->pCdImage = std::make_unique<KCdImageReader>();
        return pDevice->pCdImage->Open(entry.pDisc);
    }
    return 0;
}

int OpenEntry(PlatDevice* pDevice, const PlatTableEntry& entry, bool bOptical)
{
    return entry.bImage ? OpenImage(pDevice, entry, bOptical) : OpenBlockDevice(pDevice, entry.strPath, bOptical);
}

// What sysfs says about the disk a block device handle lies on.
bool DiskSysfs(const PlatDevice* pDevice, BlockSysfsInfo* pInfo)
{
    // The lookup is skipped for images, so callers must use pInfo only when this returns true.
    return !pDevice->bImage && BlockSysfsLookup(pDevice->nDevice, pInfo);
}

void WriteFixedSense(const CdSense& sense, u8* pSense, u32 nSenseLength)
{
    // Built at full length first and then clipped to the caller's buffer. A longer buffer is zero
    // beyond the 18 bytes, a shorter one gets just the beginning.
    u8 fixed[FIXED_SENSE_BYTES] = {};
    fixed[0] = 0x70;  // current error, fixed format
    fixed[2] = sense.nKey;
    // This field counts the bytes that follow byte 7: 18 - 8 = 10.
    fixed[7] = FIXED_SENSE_BYTES - 8;
    fixed[12] = sense.nAsc;
    fixed[13] = sense.nAscq;
    memset(pSense, 0, nSenseLength);
    memcpy(pSense, fixed, std::min<size_t>(nSenseLength, sizeof fixed));
}

// Appends a zero-terminated text to the descriptor; its offset, or 0 when it
// is empty or no room is left (a clipped text still ends in zero).
u32 AppendText(u8* pBuffer, u32 nBufferSize, u32* pnUsed, const std::string& strText)
{
    // Two bytes are the least that holds one character and its zero. *pnUsed must not exceed
    // nBufferSize, or the unsigned subtraction would wrap; the start value and the clipping below
    // keep to that.
    if (strText.empty() || nBufferSize - *pnUsed < 2)
        return 0;
    const u32 nOffset = *pnUsed;
    // With a 40-byte buffer and 36 bytes used, a six-character text is clipped to min(6, 40 - 36 -
    // 1) = 3. The zero follows at byte 39 and *pnUsed becomes 40.
    const u32 n = std::min<u32>(static_cast<u32>(strText.size()), nBufferSize - nOffset - 1);
    memcpy(pBuffer + nOffset, strText.data(), n);
    pBuffer[nOffset + n] = 0;
    *pnUsed = nOffset + n + 1;
    return nOffset;
}

// Writing single bytes makes the result independent of the host's byte order and of the alignment
// of p: 36 becomes 24 00 00 00 in hex.
void PutLE32(u8* p, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}

std::string FileNameOf(const std::string& strPath)
{
    const size_t slash = strPath.rfind('/');
    return slash == std::string::npos ? strPath : strPath.substr(slash + 1);
}
}  // namespace

// Turns a Windows device name into an open handle by way of the device table. The handle is null
// after any failure, and the unique_ptr frees a half-opened device on each early return.
int PlatOpenDevice(const char* pszPath, HPLATDEVICE* phDevice)
{
    if (!phDevice)
        return ERROR_INVALID_PARAMETER;
    *phDevice = nullptr;
    std::string suffix;
    if (!DeviceSuffix(pszPath, &suffix))
        return ERROR_FILE_NOT_FOUND;

    // Holding the snapshot keeps the entries used below valid even if another thread refreshes the
    // table meanwhile.
    const std::shared_ptr<const PlatDeviceTable> pTable = PlatTable();
    auto pDevice = std::make_unique<PlatDevice>();
    int nIndex = -1;
    int status;
    // 13 is the length of PHYSICALDRIVE, as 5 is that of CDROM below. A name whose digits do not
    // parse goes on through the chain and ends as not found.
    if (StartsWithNoCase(suffix, "PHYSICALDRIVE") && IndexAfter(suffix, 13, &nIndex))
    {
        // IndexAfter yields no negative numbers, so the cast cannot turn one into a large index.
        if (static_cast<size_t>(nIndex) >= pTable->disks.size())
            return ERROR_FILE_NOT_FOUND;
        status = OpenEntry(pDevice.get(), pTable->disks[nIndex], false);
    }
    else if (StartsWithNoCase(suffix, "CDROM") && IndexAfter(suffix, 5, &nIndex))
    {
        if (static_cast<size_t>(nIndex) >= pTable->cdroms.size())
            return ERROR_FILE_NOT_FOUND;
        status = OpenEntry(pDevice.get(), pTable->cdroms[nIndex], true);
    }
    else if (const char cLetter = LetterOf(suffix.c_str()); cLetter && suffix.size() == 2)
    {
        // A: and B: are the floppy drives; the other letters are mounts.
        const PlatTableEntry* pFloppy = FindFloppy(*pTable, cLetter);
        const PlatMount* pMount = pFloppy ? nullptr : FindLetter(*pTable, cLetter);
        if (pFloppy)
        {
            pDevice->bFloppy = true;
            status = OpenEntry(pDevice.get(), *pFloppy, false);
        }
        else if (pMount)
        {
            BlockSysfsInfo info;
            // A letter does not tell what kind of drive is behind it, so the name of the disk
            // under the mounted device decides. If the lookup fails it is opened as an ordinary
            // disk.
            const bool bOptical = BlockSysfsLookup(pMount->nDevice, &info) && IsOpticalDriveName(info.strDiskName);
            status = OpenBlockDevice(pDevice.get(), pMount->strSource, bOptical);
        }
        else
            return ERROR_FILE_NOT_FOUND;
    }
    else
        return ERROR_FILE_NOT_FOUND;

    // Up to here the unique_ptr owns the device and a failure deletes it. After release the caller
    // owns it and must end it with PlatCloseDevice.
    if (status != 0)
        return status;
    *phDevice = pDevice.release();
    return 0;
}

int PlatCloseDevice(HPLATDEVICE hDevice)
{
    if (!hDevice)
        return ERROR_INVALID_PARAMETER;
    // Deletes the reader of a disc image along with the device; the handle must not be used
    // afterwards.
    delete hDevice;
    return 0;
}

// Reads from a byte offset, which for a disc image counts user data at 2,048 bytes per sector and
// not positions in the image file. *pnRead is set even when an error is returned.
int PlatReadAt(HPLATDEVICE hDevice, u64 u64Offset, void* pBuffer, u32 nBytes, u32* pnRead)
{
    u32 nRead = 0;
    if (pnRead)
        *pnRead = 0;
    // A null buffer is accepted for a read of 0 bytes.
    if (!hDevice || (!pBuffer && nBytes))
        return ERROR_INVALID_PARAMETER;
    const int status = hDevice->pCdImage ? hDevice->pCdImage->ReadUserBytes(u64Offset, pBuffer, nBytes, &nRead)
                                         : PreadFull(hDevice->file.Fd(), u64Offset, pBuffer, nBytes, &nRead);
    if (pnRead)
        *pnRead = nRead;
    return status;
}

// Fills the slices in order from one continuous range of the device. Reaching the end of the data
// returns 0 with a smaller *pu64Read, so callers must compare the count as well as the status.
// After an error the count still tells how much was read before it.
int PlatReadAtScattered(HPLATDEVICE hDevice, u64 u64Offset, const PlatReadSlice* pSlices, int nSlices,
                        u64* pu64Read)
{
    if (pu64Read)
        *pu64Read = 0;
    if (!hDevice || (!pSlices && nSlices > 0) || nSlices < 0 || !pu64Read)
        return ERROR_INVALID_PARAMETER;
    if (hDevice->pCdImage)
    {
        // Disc images read slice by slice.
        for (int i = 0; i < nSlices; ++i)
        {
            u32 nRead = 0;
            const int status = PlatReadAt(hDevice, u64Offset + *pu64Read, pSlices[i].pBuffer, pSlices[i].nBytes, &nRead);
            *pu64Read += nRead;
            // A short read with status 0 means the end of the disc. Going on would put later data
            // into the wrong slice.
            if (status != 0 || nRead < pSlices[i].nBytes)
                return status;
        }
        return 0;
    }
    constexpr int MAX_SLICES = 512;     // well below IOV_MAX
    struct iovec aIov[MAX_SLICES];
    int nNext = 0;
    u32 nSkip = 0;                      // bytes of slice nNext already read
    while (nNext < nSlices)
    {
        int nCount = 0;
        // Builds one batch, beginning at the first slice that is not yet full; longer lists take
        // several rounds.
        for (int i = nNext; i < nSlices && nCount < MAX_SLICES; ++i, ++nCount)
        {
            // preadv fills the slices in order, so only the first slice of a batch can already be
            // partly filled.
            const u32 nFrom = i == nNext ? nSkip : 0;
            aIov[nCount].iov_base = static_cast<u8*>(pSlices[i].pBuffer) + nFrom;
            aIov[nCount].iov_len = pSlices[i].nBytes - nFrom;
        }
        const u64 u64At = u64Offset + *pu64Read;
        // off_t is signed, and a larger value would turn negative in the cast. The test is made in
        // each round because the offset moves on.
        if (u64At > static_cast<u64>(LLONG_MAX))
            return ERROR_INVALID_PARAMETER;
        const ssize_t n = preadv(hDevice->file.Fd(), aIov, nCount, static_cast<off_t>(u64At));
        if (n < 0)
        {
            // A signal came before anything was read, so the counters are unchanged and the same
            // batch is tried again.
            if (errno == EINTR)
                continue;
            return PlatErrnoToStatus(errno);
        }
        if (n == 0)
            return 0;
        *pu64Read += static_cast<u64>(n);
        u64 u64Left = static_cast<u64>(n);
        // Steps over the slices that are now full. With two slices of 4,096 bytes and n = 6,000,
        // the first is done and 1,904 bytes are left for the second. An empty slice is passed over
        // too, as 0 >= 0. nSkip stays below the size of slice nNext, so the subtraction cannot
        // wrap.
        while (nNext < nSlices && u64Left >= pSlices[nNext].nBytes - nSkip)
        {
            u64Left -= pSlices[nNext].nBytes - nSkip;
            nSkip = 0;
            ++nNext;
        }
        // Added and not assigned, because several short reads can end inside the same slice.
        nSkip += static_cast<u32>(u64Left);
    }
    return 0;
}

int PlatGetLengthInfo(HPLATDEVICE hDevice, u64* pu64Bytes)
{
    if (!hDevice || !pu64Bytes)
        return ERROR_INVALID_PARAMETER;
    *pu64Bytes = 0;
    // Must come before the bImage test, which is true for disc images as well. Their file's size
    // is not the disc's length, since tracks may be stored in 2,352-byte sectors.
    if (hDevice->pCdImage)
    {
        *pu64Bytes = static_cast<u64>(hDevice->pCdImage->Disc().nTotalSectors) * OPTICAL_SECTOR_BYTES;
        return 0;
    }
    if (hDevice->bImage)
    {
        struct stat st;
        if (fstat(hDevice->file.Fd(), &st) != 0)
            return PlatErrnoToStatus(errno);
        *pu64Bytes = static_cast<u64>(st.st_size);
        return 0;
    }
    u64 u64Size = 0;
    // fstat reports a size of 0 for a block device, so the kernel is asked instead.
    if (ioctl(hDevice->file.Fd(), BLKGETSIZE64, &u64Size) != 0)
        return PlatErrnoToStatus(errno);
    *pu64Bytes = u64Size;
    return 0;
}

int PlatGetDriveGeometry(HPLATDEVICE hDevice, PlatDiskGeometry* pGeometry)
{
    if (!hDevice || !pGeometry)
        return ERROR_INVALID_PARAMETER;
    u64 u64Bytes = 0;
    const int status = PlatGetLengthInfo(hDevice, &u64Bytes);
    if (status != 0)
        return status;
    // Filled locally and copied only at the end, so a failure leaves the caller's structure as it
    // was.
    PlatDiskGeometry g{};
    if (hDevice->bOptical)
    {
        // A disc in a drive is removable media, as Windows reports it.
        g.MediaType = PLAT_MEDIA_REMOVABLE;
        g.TracksPerCylinder = OPTICAL_HEADS;
        g.SectorsPerTrack = OPTICAL_SECTORS_PER_TRACK;
        g.BytesPerSector = OPTICAL_SECTOR_BYTES;
    }
    else if (hDevice->bFloppy)
    {
        // A floppy disk in its drive: the format's own geometry when it is a
        // standard one.
        g.MediaType = PLAT_MEDIA_REMOVABLE;
        g.BytesPerSector = hDevice->nBytesPerSector;
        // On failure both fields are still 0 and must be set, or the division for Cylinders would
        // divide by zero.
        if (!FloppyGeometry(u64Bytes, g.BytesPerSector, &g.TracksPerCylinder, &g.SectorsPerTrack))
        {
            g.TracksPerCylinder = DISK_HEADS;
            g.SectorsPerTrack = DISK_SECTORS_PER_TRACK;
        }
    }
    else
    {
        BlockSysfsInfo info;
        // info is filled only if DiskSysfs succeeds. An image, or a disk that sysfs does not know,
        // counts as fixed.
        const bool bRemovable = DiskSysfs(hDevice, &info) && BlockSysfsRemovable(info.strDiskDir);
        g.MediaType = bRemovable ? PLAT_MEDIA_REMOVABLE : PLAT_MEDIA_FIXED;
        g.TracksPerCylinder = DISK_HEADS;
        g.SectorsPerTrack = DISK_SECTORS_PER_TRACK;
        g.BytesPerSector = hDevice->nBytesPerSector;
    }
    // A 1,474,560-byte floppy gives 1,474,560 / 512 / (2 * 18) = 80 cylinders. The result is
    // rounded down, so sectors in a last incomplete cylinder are not counted and PlatGetLengthInfo
    // gives the exact size. The cast makes the product 64 bits wide.
    g.Cylinders = u64Bytes / g.BytesPerSector / (static_cast<u64>(g.TracksPerCylinder) * g.SectorsPerTrack);
    *pGeometry = g;
    return 0;
}

int PlatGetScsiAddress(HPLATDEVICE hDevice, PlatScsiAddress* pAddress)
{
    if (!hDevice || !pAddress)
        return ERROR_INVALID_PARAMETER;
    if (!hDevice->bOptical)
        return ERROR_FUNCTION_FAILED;  // disks take no SCSI commands here
    // Disc images sit on no bus, so they report 0 for each part of the address, with the
    // structure's own size in front.
    if (hDevice->bImage)
        *pAddress = PlatScsiAddress{sizeof(PlatScsiAddress), 0, 0, 0, 0};
    else
        ScsiGenericGetAddress(hDevice->file.Fd(), pAddress);
    return 0;
}

// Runs a SCSI command on a disc image or an optical drive. A command that fails on the device
// still returns 0 when the caller gave room for sense data, so the caller has to examine pSense;
// other return values mean that the command was not carried out or that there was no room to
// report its failure.
int PlatScsiPassThrough(HPLATDEVICE hDevice, const u8* pCdb, u32 nCdbLength, void* pData, u32 nDataLength,
                        u8* pSense, u32 nSenseLength, u32 nTimeoutSeconds)
{
    // The command may have 1 to 16 bytes. Null data and sense pointers are accepted only with a
    // length of 0.
    if (!hDevice || !pCdb || nCdbLength == 0 || nCdbLength > 16 || (!pData && nDataLength) ||
        (!pSense && nSenseLength))
        return ERROR_INVALID_PARAMETER;
    if (!hDevice->bOptical)
        return ERROR_FUNCTION_FAILED;

    bool bGood;
    if (hDevice->pCdImage)
    {
        const CdSense sense = hDevice->pCdImage->Execute(pCdb, nCdbLength, static_cast<u8*>(pData), nDataLength);
        // Sense key 0 means no error.
        bGood = sense.nKey == 0;
        if (nSenseLength)
        {
            if (bGood)
                memset(pSense, 0, nSenseLength);
            else
                WriteFixedSense(sense, pSense, nSenseLength);
        }
    }
    else if (!ScsiIsReadOnlyCommand(pCdb[0]))
    {
        // Nothing that could write reaches a drive: answered here as a drive
        // answers a command it does not know.
        bGood = false;
        // Only the first byte, the operation code, decides whether a command is let through. The
        // caller gets key, code and qualifier in the same fixed format as for a disc image.
        if (nSenseLength)
            WriteFixedSense(CdSense{SENSE_KEY_ILLEGAL_REQUEST, ASC_INVALID_COMMAND_OPCODE, 0}, pSense, nSenseLength);
    }
    else
    {
        const ScsiGenericResult r =
            ScsiGenericCommand(hDevice->file.Fd(), pCdb, nCdbLength, pData, nDataLength, nTimeoutSeconds);
        // Returned before pSense is touched, so its contents mean nothing after such a status.
        if (r.nStatus != 0)
            return r.nStatus;
        bGood = r.bGood;
        if (nSenseLength)
        {
            // Cleared first, so a good command leaves zeros and a short sense answer is followed
            // by zeros. The copy is bounded by both the caller's room and the bytes received.
            memset(pSense, 0, nSenseLength);
            if (!bGood)
                memcpy(pSense, r.aSense, std::min(nSenseLength, r.nSenseBytes));
        }
    }
    // Without room for sense data a failed command must still show as failed.
    return (!bGood && nSenseLength == 0) ? ERROR_FUNCTION_FAILED : 0;
}

// Builds a storage device descriptor: a fixed part of 36 bytes followed by the vendor and product
// texts. A buffer of exactly 36 bytes is enough, but then both texts are left out and their
// offsets are 0.
int PlatQueryStorageProperty(HPLATDEVICE hDevice, u8* pBuffer, u32 nBufferSize)
{
    if (!hDevice || !pBuffer || nBufferSize < SDD_FIXED_BYTES)
        return ERROR_INVALID_PARAMETER;
    std::string strVendor, strProduct;
    u32 nBusType = PLAT_BUS_UNKNOWN;
    bool bRemovable = false;
    BlockSysfsInfo info;
    // An image shows its file name as the product, without a vendor and with an unknown bus. A
    // device missing from sysfs has neither text.
    if (hDevice->bImage)
        strProduct = FileNameOf(hDevice->strPath);
    else if (DiskSysfs(hDevice, &info))
    {
        strVendor = BlockSysfsVendor(info.strDiskDir, info.strDiskName);
        strProduct = BlockSysfsProduct(info.strDiskDir, info.strDiskName);
        nBusType = BlockSysfsBusType(info.strDiskDir, info.strDiskName);
        bRemovable = BlockSysfsRemovable(info.strDiskDir);
    }

    // Cleared first, so the fields not set below and the space after the texts read as 0.
    memset(pBuffer, 0, nBufferSize);
    u32 nUsed = SDD_FIXED_BYTES;
    // The texts go in before the fixed part is written, because it needs their offsets and the
    // final length. Given enough room, the vendor "ATA" lies at 36 and takes 4 bytes with its
    // zero, so the product starts at 40.
    const u32 nVendorOffset = AppendText(pBuffer, nBufferSize, &nUsed, strVendor);
    const u32 nProductOffset = AppendText(pBuffer, nBufferSize, &nUsed, strProduct);
    PutLE32(pBuffer, SDD_FIXED_BYTES);  // Version: the size of the fixed part
    // The number of bytes used, after any clipping, and not the size of the buffer.
    PutLE32(pBuffer + PLAT_SDD_SIZE, nUsed);
    pBuffer[SDD_DEVICE_TYPE] = hDevice->bOptical ? 5 : 0;
    // Optical and floppy handles count as removable even if they are images or sysfs says nothing.
    pBuffer[SDD_REMOVABLE] = (bRemovable || hDevice->bOptical || hDevice->bFloppy) ? 1 : 0;
    PutLE32(pBuffer + PLAT_SDD_VENDOR_OFFSET, nVendorOffset);
    PutLE32(pBuffer + PLAT_SDD_PRODUCT_OFFSET, nProductOffset);
    PutLE32(pBuffer + PLAT_SDD_BUS_TYPE, nBusType);
    return 0;
}

u32 PlatGetLogicalDrives()
{
    const std::shared_ptr<const PlatDeviceTable> pTable = PlatTable();
    // Bit 0 is A:. Two floppies give (1 << 2) - 1 = 3, and a mount at C: adds 4, which makes 7.
    // The limit of two floppies keeps these bits clear of C:.
    u32 nMask = (1u << pTable->floppies.size()) - 1;
    for (const PlatMount& m : pTable->letters)
        nMask |= 1u << (m.cLetter - 'A');
    return nMask;
}

int PlatGetDriveType(const char* pszRootPath)
{
    // A root that is not of the form X: gives 0 and ends as having no root directory.
    const char cLetter = LetterOf(pszRootPath);
    const std::shared_ptr<const PlatDeviceTable> pTable = PlatTable();
    if (cLetter && FindFloppy(*pTable, cLetter))
        return PLAT_DRIVE_REMOVABLE;
    const PlatMount* pMount = cLetter ? FindLetter(*pTable, cLetter) : nullptr;
    if (!pMount)
        return PLAT_DRIVE_NO_ROOT_DIR;
    BlockSysfsInfo info;
    // A mounted device that sysfs cannot describe is reported as fixed and not as missing.
    if (!BlockSysfsLookup(pMount->nDevice, &info))
        return PLAT_DRIVE_FIXED;
    // Tested before the removable flag, as an optical drive is removable as well.
    if (IsOpticalDriveName(info.strDiskName))
        return PLAT_DRIVE_CDROM;
    return BlockSysfsRemovable(info.strDiskDir) ? PLAT_DRIVE_REMOVABLE : PLAT_DRIVE_FIXED;
}

// Takes a bare letter in either case. The structure is reset first, so whatever cannot be found
// out keeps its default value, and the call still succeeds as long as the letter exists.
int PlatGetDriveLetterInfo(char cLetter, PlatDriveLetterInfo* pInfo)
{
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    *pInfo = PlatDriveLetterInfo();
    const std::shared_ptr<const PlatDeviceTable> pTable = PlatTable();
    if (const PlatTableEntry* pFloppy = FindFloppy(*pTable, cLetter))
    {
        pInfo->cLetter = static_cast<char>(toupper(static_cast<unsigned char>(cLetter)));
        pInfo->strSource = pFloppy->strPath;
        if (const PlatMount* pMount = FloppyMount(*pTable, *pFloppy))
        {
            pInfo->strMountPoint = pMount->strMountPoint;
            pInfo->strFsType = pMount->strFsType;
        }
        // A temporary device on the stack, cleaned up on return; it must not be passed to
        // PlatCloseDevice, which deletes its argument. If the drive cannot be opened, as when it
        // is empty, only the size is left out.
        PlatDevice device;
        u64 u64Bytes = 0;
        if (OpenEntry(&device, *pFloppy, false) == 0 && PlatGetLengthInfo(&device, &u64Bytes) == 0)
            pInfo->u64Sectors = u64Bytes / 512;
        return 0;
    }
    const PlatMount* pMount = FindLetter(*pTable, cLetter);
    if (!pMount)
        return ERROR_INVALID_DRIVE;
    pInfo->cLetter = pMount->cLetter;
    pInfo->strSource = pMount->strSource;
    pInfo->strMountPoint = pMount->strMountPoint;
    pInfo->strFsType = pMount->strFsType;
    BlockSysfsInfo info;
    if (BlockSysfsLookup(pMount->nDevice, &info))
    {
        pInfo->u64StartSector = info.u64Start;
        pInfo->u64Sectors = info.u64Size;
        // The index counts images too, so it is the n of \\.\PHYSICALDRIVEn. Images are passed
        // over because a letter belongs to a mounted device; if the disk is not in the table, the
        // default index stays.
        for (size_t i = 0; i < pTable->disks.size(); ++i)
            if (!pTable->disks[i].bImage && pTable->disks[i].strSysName == info.strDiskName)
                pInfo->nDiskIndex = static_cast<int>(i);
    }
    return 0;
}

int PlatGetDiskFreeSpace(const char* pszPath, u64* pu64FreeBytes, u64* pu64TotalBytes)
{
    if (!pszPath)
        return ERROR_INVALID_PARAMETER;
    std::string strPath = pszPath;
    if (const char cLetter = LetterOf(pszPath))
    {
        const std::shared_ptr<const PlatDeviceTable> pTable = PlatTable();
        const PlatTableEntry* pFloppy = FindFloppy(*pTable, cLetter);
        // A floppy letter exists even when nothing is mounted, but free space can only be asked of
        // a mounted file system. An unmounted floppy or a floppy image therefore ends as an
        // invalid drive.
        const PlatMount* pMount = pFloppy ? FloppyMount(*pTable, *pFloppy) : FindLetter(*pTable, cLetter);
        if (!pMount)
            return ERROR_INVALID_DRIVE;
        strPath = pMount->strMountPoint;
    }
    struct statvfs sv;
    if (statvfs(strPath.c_str(), &sv) != 0)
        return PlatErrnoToStatus(errno);
    // f_bavail leaves out the blocks reserved for root, so free and used space can add up to less
    // than the total. Either output may be null.
    if (pu64FreeBytes)
        *pu64FreeBytes = static_cast<u64>(sv.f_bavail) * sv.f_frsize;
    if (pu64TotalBytes)
        *pu64TotalBytes = static_cast<u64>(sv.f_blocks) * sv.f_frsize;
    return 0;
}

// Tells whether a path's file system lies on the opened device or, for an image handle, inside
// that image. The path must exist, since stat has to find it.
int PlatIsPathOnDevice(HPLATDEVICE hDevice, const char* pszPath, int* pbOnDevice)
{
    if (!pbOnDevice)
        return ERROR_INVALID_PARAMETER;
    *pbOnDevice = 0;
    if (!hDevice || !pszPath || !*pszPath)
        return ERROR_INVALID_PARAMETER;
    struct stat stTarget{}, stSource{};
    if (stat(pszPath, &stTarget) != 0 || fstat(hDevice->file.Fd(), &stSource) != 0)
        return PlatErrnoToStatus(errno);
    std::vector<dev_t> vecDevices;
    std::vector<std::string> vecBackingFiles;
    // st_dev is the device that holds the path's file system. Of the two lists, the device numbers
    // serve a block device handle and the backing files an image handle.
    BlockSysfsStack(stTarget.st_dev, &vecDevices, &vecBackingFiles);
    if (S_ISBLK(stSource.st_mode))
    {
        *pbOnDevice = std::find(vecDevices.begin(), vecDevices.end(), stSource.st_rdev) != vecDevices.end();
        return 0;
    }
    for (const std::string& strFile : vecBackingFiles)
    {
        struct stat stBacking{};
        // Device and inode number together identify a file, whichever path or hard link names it.
        // A backing file that can no longer be found is passed over.
        if (stat(strFile.c_str(), &stBacking) == 0 && stBacking.st_dev == stSource.st_dev &&
            stBacking.st_ino == stSource.st_ino)
            *pbOnDevice = 1;
    }
    return 0;
}

int PlatGetDiskCount()
{
    // The temporary shared pointer lives until the end of the statement, so the table cannot
    // vanish while it is read.
    return static_cast<int>(PlatTable()->disks.size());
}

int PlatGetCdRomCount()
{
    return static_cast<int>(PlatTable()->cdroms.size());
}

namespace
{
// Copies the values into the caller's entry, so the result does not depend on the snapshot
// afterwards. pEntry is left as it was when the index is out of range.
int EntryAt(const std::vector<PlatTableEntry>& entries, int nIndex, PlatDeviceEntry* pEntry)
{
    if (!pEntry || nIndex < 0 || static_cast<size_t>(nIndex) >= entries.size())
        return ERROR_INVALID_PARAMETER;
    pEntry->strPath = entries[nIndex].strPath;
    pEntry->bImage = entries[nIndex].bImage;
    pEntry->nBytesPerSector = entries[nIndex].nBytesPerSector;
    return 0;
}
}  // namespace

int PlatGetDiskEntry(int nIndex, PlatDeviceEntry* pEntry)
{
    // The snapshot returned by PlatTable outlives the call to EntryAt, so the reference to its
    // vector stays valid throughout.
    return EntryAt(PlatTable()->disks, nIndex, pEntry);
}

int PlatGetCdRomEntry(int nIndex, PlatDeviceEntry* pEntry)
{
    return EntryAt(PlatTable()->cdroms, nIndex, pEntry);
}

void PlatRefreshDevices()
{
    // Handles already open keep their own descriptor and go on working. Indexes and letters
    // obtained earlier may belong to other devices in the new table.
    PlatTableRefresh();
}
