// The emulated BIOS disk services: each request is answered from the device
// table's disks and floppy drives, opened read-only through PlatOpenDevice.
#include "platform/BiosDiskServices.h"

#include "platform/DeviceTable.h"
#include "platform/PlatformDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>

namespace
{
constexpr u32 BIOS_SECTOR_BYTES = 512;
constexpr u8 FIRST_DISK_DRIVE = 0x80;
// BIOS status codes returned in AH with the carry flag.
constexpr u8 BIOS_BAD_COMMAND = 0x01;
constexpr u8 BIOS_SECTOR_NOT_FOUND = 0x04;
constexpr u8 BIOS_NOT_READY = 0xAA;

// One open device of a BIOS drive and what the BIOS reports of it.
struct BiosDrive
{
    HPLATDEVICE hDevice = nullptr;
    bool bFloppy = false;
    u64 u64Sectors = 0;  // in 512-byte sectors
    u32 nCylinders = 0;  // the geometry of functions 0x02 and 0x08
    u32 nHeads = 0;
    u32 nSectorsPerTrack = 0;
    ~BiosDrive()
    {
        if (hDevice)
            PlatCloseDevice(hDevice);
    }
};

std::string DeviceName(u8 nDrive)
{
    if (nDrive >= FIRST_DISK_DRIVE)
        return "\\\\.\\PHYSICALDRIVE" + std::to_string(nDrive - FIRST_DISK_DRIVE);
    return std::string("\\\\.\\") + static_cast<char>('A' + nDrive) + ":";
}

std::shared_ptr<BiosDrive> OpenBiosDrive(u8 nDrive)
{
    if (nDrive >= 2 && nDrive < FIRST_DISK_DRIVE)
        return nullptr;
    auto pDrive = std::make_shared<BiosDrive>();
    pDrive->bFloppy = nDrive < FIRST_DISK_DRIVE;
    u64 u64Bytes = 0;
    if (PlatOpenDevice(DeviceName(nDrive).c_str(), &pDrive->hDevice) != 0 ||
        PlatGetLengthInfo(pDrive->hDevice, &u64Bytes) != 0)
        return nullptr;
    pDrive->u64Sectors = u64Bytes / BIOS_SECTOR_BYTES;
    if (pDrive->bFloppy)
    {
        PlatDiskGeometry g{};
        if (PlatGetDriveGeometry(pDrive->hDevice, &g) != 0 || g.BytesPerSector != BIOS_SECTOR_BYTES ||
            g.TracksPerCylinder == 0 || g.TracksPerCylinder > 256 || g.SectorsPerTrack == 0 ||
            g.SectorsPerTrack > 63)
            return nullptr;
        pDrive->nHeads = g.TracksPerCylinder;
        pDrive->nSectorsPerTrack = g.SectorsPerTrack;
        pDrive->nCylinders = static_cast<u32>(std::min<u64>(g.Cylinders, BIOS_MAX_CYLINDERS));
    }
    else
    {
        pDrive->nHeads = BIOS_DISK_HEADS;
        pDrive->nSectorsPerTrack = BIOS_DISK_SECTORS_PER_TRACK;
        pDrive->nCylinders = static_cast<u32>(
            std::min<u64>(pDrive->u64Sectors / (BIOS_DISK_HEADS * BIOS_DISK_SECTORS_PER_TRACK), BIOS_MAX_CYLINDERS));
    }
    // Function 0x08 cannot report less than one cylinder.
    pDrive->nCylinders = std::max<u32>(pDrive->nCylinders, 1);
    return pDrive;
}

// Reads whole BIOS sectors; false when any of them lies past the end or the
// read fails.
bool ReadBiosSectors(const BiosDrive& drive, u64 u64Lba, u32 nSectors, void* pBuffer)
{
    if (!pBuffer || nSectors == 0 || u64Lba >= drive.u64Sectors || nSectors > drive.u64Sectors - u64Lba ||
        nSectors > UINT32_MAX / BIOS_SECTOR_BYTES)
        return false;
    u32 nRead = 0;
    return PlatReadAt(drive.hDevice, u64Lba * BIOS_SECTOR_BYTES, pBuffer, nSectors * BIOS_SECTOR_BYTES, &nRead) == 0 &&
           nRead == nSectors * BIOS_SECTOR_BYTES;
}

u8 RegAH(const PlatRegisters& r) { return static_cast<u8>(r.reg_EAX >> 8); }
u8 RegAL(const PlatRegisters& r) { return static_cast<u8>(r.reg_EAX); }
u8 RegDL(const PlatRegisters& r) { return static_cast<u8>(r.reg_EDX); }

void SetAH(PlatRegisters& r, u8 v) { r.reg_EAX = (r.reg_EAX & ~0xFF00u) | (u32(v) << 8); }

void Succeed(PlatRegisters& r)
{
    SetAH(r, 0);
    r.reg_Flags &= ~PLAT_CARRY_FLAG;
}

void Fail(PlatRegisters& r, u8 nStatus)
{
    SetAH(r, nStatus);
    r.reg_Flags |= PLAT_CARRY_FLAG;
}
}  // namespace

struct PlatService
{
    bool bDriver = false;  // "\\.\KDevIO.VXD"; otherwise "\\.\VWIN32"
    std::mutex mutex;
    std::shared_ptr<const PlatDeviceTable> pTable;  // the table the open drives belong to
    std::map<u8, std::shared_ptr<BiosDrive>> drives;

    // The drive, opened on first use and kept while the device table stays
    // the same; the caller's reference keeps it open during its request.
    std::shared_ptr<BiosDrive> Drive(u8 nDrive)
    {
        const std::shared_ptr<const PlatDeviceTable> pCurrent = PlatTable();
        std::lock_guard<std::mutex> lock(mutex);
        if (pCurrent != pTable)
        {
            drives.clear();
            pTable = pCurrent;
        }
        auto it = drives.find(nDrive);
        if (it != drives.end())
            return it->second;
        std::shared_ptr<BiosDrive> pDrive = OpenBiosDrive(nDrive);
        if (pDrive)
            drives[nDrive] = pDrive;
        return pDrive;
    }

    void Int13(PlatRegisters& r, void* pBuffer, u32 nBufferBytes);
};

void PlatService::Int13(PlatRegisters& r, void* pBuffer, u32 nBufferBytes)
{
    const u8 nFunction = RegAH(r);
    const u8 nDrive = RegDL(r);
    const std::shared_ptr<BiosDrive> pDrive = Drive(nDrive);
    if (!pDrive)
        return Fail(r, BIOS_NOT_READY);
    const BiosDrive& d = *pDrive;
    switch (nFunction)
    {
    case 0x02:  // read AL sectors at CH/CL/DH to the buffer at EBX
    {
        const u32 nCylinder = ((r.reg_ECX & 0xC0) << 2) | ((r.reg_ECX >> 8) & 0xFF);
        const u32 nSector = r.reg_ECX & 0x3F;
        const u32 nHead = (r.reg_EDX >> 8) & 0xFF;
        const u32 nCount = RegAL(r);
        if (nSector == 0 || nSector > d.nSectorsPerTrack || nHead >= d.nHeads || nCylinder >= d.nCylinders ||
            nCount == 0)
            return Fail(r, BIOS_SECTOR_NOT_FOUND);
        const u64 u64Lba = (u64(nCylinder) * d.nHeads + nHead) * d.nSectorsPerTrack + nSector - 1;
        if (!ReadBiosSectors(d, u64Lba, nCount, reinterpret_cast<void*>(static_cast<uintptr_t>(r.reg_EBX))))
            return Fail(r, BIOS_SECTOR_NOT_FOUND);
        return Succeed(r);
    }
    case 0x08:  // drive parameters
    {
        const u32 nMaxCylinder = d.nCylinders - 1;
        r.reg_ECX = ((nMaxCylinder & 0xFF) << 8) | ((nMaxCylinder >> 2) & 0xC0) | d.nSectorsPerTrack;
        r.reg_EDX = ((d.nHeads - 1) << 8) | (d.bFloppy ? 2u : 1u);
        r.reg_EBX &= ~u64(0xFF);
        return Succeed(r);
    }
    case 0x41:  // extensions installation check: disks only
        if (d.bFloppy || (r.reg_EBX & 0xFFFF) != 0x55AA)
            return Fail(r, BIOS_BAD_COMMAND);
        r.reg_EBX = (r.reg_EBX & ~u64(0xFFFF)) | 0xAA55;
        r.reg_ECX = (r.reg_ECX & ~0xFFFFu) | 0x0001;  // the extended disk access functions
        SetAH(r, 0x30);
        r.reg_Flags &= ~PLAT_CARRY_FLAG;
        return;
    case 0x48:  // extended drive parameters
    {
        if (d.bFloppy || !pBuffer || nBufferBytes < sizeof(tagDriveParameters))
            return Fail(r, BIOS_BAD_COMMAND);
        tagDriveParameters p{};
        p.wSize = sizeof(tagDriveParameters);
        p.wFlags = 0x0002;  // the geometry fields are valid
        p.dwHeads = BIOS_DISK_HEADS;
        p.dwSectorsPerTrack = BIOS_DISK_SECTORS_PER_TRACK;
        p.dwCylinders = static_cast<u32>(
            std::min<u64>(d.u64Sectors / (BIOS_DISK_HEADS * BIOS_DISK_SECTORS_PER_TRACK), UINT32_MAX));
        p.u64Sectors = d.u64Sectors;
        p.wBytesPerSector = BIOS_SECTOR_BYTES;
        memcpy(pBuffer, &p, sizeof p);
        return Succeed(r);
    }
    default:
        return Fail(r, BIOS_BAD_COMMAND);
    }
}

namespace
{
// The identify block: vendor and product of the disk's storage descriptor,
// blank-padded.
void Identify(PlatService& service, u8* pBlock)
{
    const u8 nDrive = pBlock[IDENTIFY_DRIVE];
    memset(pBlock + 1, 0, IDENTIFY_BLOCK_BYTES - 1);
    const u32 nError = 1;
    const std::shared_ptr<BiosDrive> pDrive = nDrive >= FIRST_DISK_DRIVE ? service.Drive(nDrive) : nullptr;
    u8 sdd[1024] = {};
    if (!pDrive || PlatQueryStorageProperty(pDrive->hDevice, sdd, sizeof sdd - 1) != 0)
    {
        memcpy(pBlock + IDENTIFY_ERROR, &nError, sizeof nError);
        return;
    }
    auto text = [&](u32 nOffsetField) -> std::string {
        u32 nOffset = 0;
        memcpy(&nOffset, sdd + nOffsetField, sizeof nOffset);
        if (nOffset == 0 || nOffset >= sizeof sdd)
            return std::string();
        return std::string(reinterpret_cast<const char*>(sdd + nOffset));  // zero-terminated in the buffer
    };
    const auto put = [&](u32 nAt, u32 nBytes, const std::string& s) {
        memset(pBlock + nAt, ' ', nBytes);
        memcpy(pBlock + nAt, s.data(), std::min<size_t>(s.size(), nBytes));
    };
    put(IDENTIFY_VENDOR, IDENTIFY_VENDOR_BYTES, text(PLAT_SDD_VENDOR_OFFSET));
    put(IDENTIFY_PRODUCT, IDENTIFY_PRODUCT_BYTES, text(PLAT_SDD_PRODUCT_OFFSET));
}

void DriverRead(PlatService& service, const PlatDriverReadIn& in, PlatDriverReadOut& out)
{
    const std::shared_ptr<BiosDrive> pDrive =
        in.nDrive >= FIRST_DISK_DRIVE && in.nDrive <= 0xFF ? service.Drive(static_cast<u8>(in.nDrive)) : nullptr;
    const bool bGood = in.nCommand == KDEVIO_READ_COMMAND && pDrive && in.nSectors <= UINT32_MAX / BIOS_SECTOR_BYTES &&
                       out.nBytes == in.nSectors * BIOS_SECTOR_BYTES &&
                       ReadBiosSectors(*pDrive, in.nLba, in.nSectors,
                                       reinterpret_cast<void*>(static_cast<uintptr_t>(out.u64Buffer)));
    if (!bGood)
    {
        out.nStatus = 1;
        out.nError = pDrive ? BIOS_SECTOR_NOT_FOUND : BIOS_NOT_READY;
    }
}

bool ServiceNameIs(const char* pszName, const char* pszService)
{
    return pszName && strcasecmp(pszName, pszService) == 0;
}
}  // namespace

int PlatCreateService(const char* pszName, u32 /*nAccess*/, u32 /*nShare*/, u32 /*nCreation*/, u32 /*nFlags*/,
                      HPLATSERVICE* phService)
{
    if (!phService)
        return ERROR_INVALID_PARAMETER;
    *phService = nullptr;
    const bool bDriver = ServiceNameIs(pszName, "\\\\.\\KDevIO.VXD");
    if (!bDriver && !ServiceNameIs(pszName, "\\\\.\\VWIN32"))
        return ERROR_FILE_NOT_FOUND;
    HPLATSERVICE h = new (std::nothrow) PlatService;
    if (!h)
        return ERROR_NOT_ENOUGH_MEMORY;
    h->bDriver = bDriver;
    *phService = h;
    return 0;
}

int PlatCloseService(HPLATSERVICE hService)
{
    if (!hService)
        return ERROR_INVALID_PARAMETER;
    delete hService;
    return 0;
}

int PlatServiceControl(HPLATSERVICE hService, u32 nRequest, void* pIn, u32 nInBytes, void* pOut, u32 nOutBytes,
                       u32* pnReturned)
{
    if (pnReturned)
        *pnReturned = 0;
    if (!hService || !pIn)
        return ERROR_INVALID_PARAMETER;
    if (!hService->bDriver)
    {
        // VWIN32: the register block in and out.
        if (nRequest != VWIN32_DIOC_DOS_INT13 || nInBytes != sizeof(PlatRegisters) || pOut != pIn ||
            nOutBytes != sizeof(PlatRegisters))
            return ERROR_INVALID_PARAMETER;
        auto* pRegs = static_cast<PlatRegisters*>(pIn);
        // Function 0x02 takes its buffer from EBX; the others use none.
        hService->Int13(*pRegs, nullptr, 0);
        if (pnReturned)
            *pnReturned = sizeof(PlatRegisters);
        return 0;
    }
    switch (nRequest)
    {
    case KDEVIO_READ:
        if (nInBytes != sizeof(PlatDriverReadIn) || !pOut || nOutBytes != sizeof(PlatDriverReadOut))
            return ERROR_INVALID_PARAMETER;
        DriverRead(*hService, *static_cast<const PlatDriverReadIn*>(pIn), *static_cast<PlatDriverReadOut*>(pOut));
        break;
    case KDEVIO_INT:
    {
        if (nInBytes != sizeof(PlatIntCall) || pOut != pIn || nOutBytes != sizeof(PlatIntCall))
            return ERROR_INVALID_PARAMETER;
        auto* pCall = static_cast<PlatIntCall*>(pIn);
        if (pCall->nInterrupt != 0x13)
            return ERROR_INVALID_PARAMETER;
        hService->Int13(pCall->regs, nullptr, 0);
        break;
    }
    case KDEVIO_INT_BUFFER:
    {
        if (nInBytes != sizeof(PlatIntBufferCall) || pOut != pIn || nOutBytes != sizeof(PlatIntBufferCall))
            return ERROR_INVALID_PARAMETER;
        auto* pCall = static_cast<PlatIntBufferCall*>(pIn);
        if (pCall->nInterrupt != 0x13)
            return ERROR_INVALID_PARAMETER;
        hService->Int13(pCall->regs, reinterpret_cast<void*>(static_cast<uintptr_t>(pCall->u64Buffer)),
                        pCall->nBufferBytes);
        break;
    }
    case KDEVIO_IDENTIFY:
        if (nInBytes != IDENTIFY_BLOCK_BYTES || pOut != pIn || nOutBytes != IDENTIFY_BLOCK_BYTES)
            return ERROR_INVALID_PARAMETER;
        Identify(*hService, static_cast<u8*>(pIn));
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    if (pnReturned)
        *pnReturned = nOutBytes;
    return 0;
}

int PlatGetVersionEx(PlatOsVersionInfo* pInfo)
{
    if (!pInfo || pInfo->dwOSVersionInfoSize != sizeof(PlatOsVersionInfo))
        return ERROR_INVALID_PARAMETER;
    const char* pszWin9x = getenv("QDR_WINDOWS_9X");
    const bool bWin9x = pszWin9x && strcmp(pszWin9x, "1") == 0;
    memset(reinterpret_cast<u8*>(pInfo) + sizeof(u32), 0, sizeof(PlatOsVersionInfo) - sizeof(u32));
    pInfo->dwPlatformId = bWin9x ? PLAT_VER_PLATFORM_WIN32_WINDOWS : PLAT_VER_PLATFORM_WIN32_NT;
    pInfo->dwMajorVersion = bWin9x ? 4 : 10;
    pInfo->dwMinorVersion = bWin9x ? 10 : 0;
    return 0;
}
