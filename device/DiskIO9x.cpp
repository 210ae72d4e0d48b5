#include "device/DiskIO9x.h"

#include "device/TextUtil.h"

#include <cstring>
#include <mutex>

namespace
{
constexpr u32 FIRST_DISK_DRIVE = 0x80;
constexpr u32 SECTOR_BYTES = 512;
constexpr u64 SMALL_DISK_PRODUCT = 0x200000;
constexpr int EXTENDED_PARAMS_ATTEMPTS = 3;

// The driver handle every disk object shares, opened by the first object and
// closed with the last.
std::mutex s_driverMutex;
HPLATSERVICE s_hDriver = nullptr;
int s_nInstances = 0;

HPLATSERVICE Driver()
{
    std::lock_guard<std::mutex> lock(s_driverMutex);
    return s_hDriver;
}

// The text of a blank-padded identify field, up to its first zero byte.
std::string IdentifyText(const u8* p, size_t nBytes)
{
    const void* pZero = memchr(p, 0, nBytes);
    std::string s(reinterpret_cast<const char*>(p), pZero ? static_cast<const u8*>(pZero) - p : nBytes);
    TrimBlanks(s);
    return s;
}
}  // namespace

int Disk9xGeometry(u32 nCylinders, u32 nHeads, u32 nSectorsPerTrack, bool bExtended, tagDriveParameters* pParams,
                   bool* pbRemovable)
{
    if (nHeads == 0 || nSectorsPerTrack == 0)
        return ERROR_FUNCTION_FAILED;
    const u64 u64Track = static_cast<u64>(nHeads) * nSectorsPerTrack;
    const u64 u64Product = static_cast<u64>(nCylinders) * u64Track;
    const u64 u64Extended = pParams->u64Sectors;
    u32 nTotal;
    if (bExtended && u64Product < SMALL_DISK_PRODUCT && u64Extended > u64Product)
        nTotal = static_cast<u32>(u64Product);
    else
    {
        nTotal = bExtended ? static_cast<u32>(u64Extended) : 0;
        if (!bExtended)
            *pbRemovable = false;
    }
    pParams->dwHeads = nHeads;
    pParams->dwSectorsPerTrack = nSectorsPerTrack;
    pParams->wBytesPerSector = SECTOR_BYTES;
    pParams->u64Sectors = nTotal;
    pParams->dwCylinders = static_cast<u32>(nTotal / u64Track);
    return 0;
}

KDiskIO9x::KDiskIO9x()
{
    std::lock_guard<std::mutex> lock(s_driverMutex);
    if (s_nInstances++ == 0)
        (void)PlatCreateService("\\\\.\\KDevIO.VXD", 0, 0, PLAT_CREATE_NEW, PLAT_FILE_FLAG_DELETE_ON_CLOSE,
                                &s_hDriver);
}

KDiskIO9x::~KDiskIO9x()
{
    Close();
    std::lock_guard<std::mutex> lock(s_driverMutex);
    if (--s_nInstances == 0 && s_hDriver)
    {
        PlatCloseService(s_hDriver);
        s_hDriver = nullptr;
    }
}

bool KDiskIO9x::Int13(PlatRegisters* pRegs)
{
    HPLATSERVICE hDriver = Driver();
    if (!hDriver)
        return false;
    PlatIntCall call{};
    call.nInterrupt = 0x13;
    call.regs = *pRegs;
    u32 nReturned = 0;
    if (PlatServiceControl(hDriver, KDEVIO_INT, &call, sizeof call, &call, sizeof call, &nReturned) != 0)
        return false;
    *pRegs = call.regs;
    return !(pRegs->reg_Flags & PLAT_CARRY_FLAG);
}

bool KDiskIO9x::Int13Buffer(PlatRegisters* pRegs, void* pBuffer, u32 nBytes)
{
    HPLATSERVICE hDriver = Driver();
    if (!hDriver)
        return false;
    PlatIntBufferCall call{};
    call.nInterrupt = 0x13;
    call.nBufferBytes = nBytes;
    call.regs = *pRegs;
    call.u64Buffer = reinterpret_cast<uintptr_t>(pBuffer);
    u32 nReturned = 0;
    if (PlatServiceControl(hDriver, KDEVIO_INT_BUFFER, &call, sizeof call, &call, sizeof call, &nReturned) != 0)
        return false;
    *pRegs = call.regs;
    return !(pRegs->reg_Flags & PLAT_CARRY_FLAG);
}

int KDiskIO9x::Open(int nDeviceType, int nDeviceIndex)
{
    Close();
    if (nDeviceType != DT_HARDDISK || nDeviceIndex < 0 || nDeviceIndex >= 0x80)
        return ERROR_INVALID_PARAMETER;
    m_nDeviceType = nDeviceType;
    m_nDeviceIndex = nDeviceIndex;
    m_nBiosDrive = FIRST_DISK_DRIVE + static_cast<u32>(nDeviceIndex);
    const int nStatus = ReadDriveData();
    // A drive whose data cannot be read is not open.
    if (nStatus != 0)
        m_nDeviceIndex = -1;
    return nStatus;
}

int KDiskIO9x::ReadDriveData()
{
    m_params = tagDriveParameters{};
    m_bRemovable = false;
    m_strDescription.clear();
    if (!Driver())
        return ERROR_FUNCTION_FAILED;

    // Legacy geometry.
    PlatRegisters regs{};
    regs.reg_EAX = 0x0800;
    regs.reg_EDX = m_nBiosDrive;
    if (!Int13(&regs))
        return ERROR_FUNCTION_FAILED;
    const u32 nCL = regs.reg_ECX & 0xFF, nCH = (regs.reg_ECX >> 8) & 0xFF, nDH = (regs.reg_EDX >> 8) & 0xFF;
    const u32 nSectorsPerTrack = nCL & 0x3F;
    const u32 nHeads = nDH + 1;
    const u32 nCylinders = (((nCL & 0xC0) << 2) | nCH) + 1;

    // Identity: vendor and product.
    memset(m_identify, 0, sizeof m_identify);
    m_identify[IDENTIFY_DRIVE] = static_cast<u8>(m_nBiosDrive);
    u32 nReturned = 0, nError = 0;
    if (PlatServiceControl(Driver(), KDEVIO_IDENTIFY, m_identify, sizeof m_identify, m_identify, sizeof m_identify,
                           &nReturned) == 0)
        memcpy(&nError, m_identify + IDENTIFY_ERROR, sizeof nError);
    else
        nError = 1;
    if (nError != 0)
    {
        memset(m_identify, 0, sizeof m_identify);
        return ERROR_FUNCTION_FAILED;
    }
    const std::string strVendor = IdentifyText(m_identify + IDENTIFY_VENDOR, IDENTIFY_VENDOR_BYTES);
    const std::string strProduct = IdentifyText(m_identify + IDENTIFY_PRODUCT, IDENTIFY_PRODUCT_BYTES);
    m_strDescription = strVendor.empty() || strProduct.empty() ? strVendor + strProduct : strVendor + " " + strProduct;

    // The extended parameters, when the extensions are installed.
    bool bExtended = false;
    regs = PlatRegisters{};
    regs.reg_EAX = 0x4100;
    regs.reg_EBX = 0x55AA;
    regs.reg_EDX = m_nBiosDrive;
    if (Int13(&regs) && (regs.reg_EBX & 0xFFFF) == 0xAA55 && (regs.reg_ECX & 1))
    {
        for (int i = 0; i < EXTENDED_PARAMS_ATTEMPTS && !bExtended; ++i)
        {
            tagDriveParameters params{};
            params.wSize = sizeof params;
            regs = PlatRegisters{};
            regs.reg_EAX = 0x4800;
            regs.reg_EDX = m_nBiosDrive;
            if (!Int13Buffer(&regs, &params, sizeof params))
                continue;
            m_params = params;
            m_bRemovable = (params.wFlags & DRIVE_PARAMS_REMOVABLE) != 0;
            bExtended = params.u64Sectors != 0;
        }
    }
    return Disk9xGeometry(nCylinders, nHeads, nSectorsPerTrack, bExtended, &m_params, &m_bRemovable);
}

int KDiskIO9x::Close()
{
    m_nDeviceIndex = -1;
    return 0;
}

bool KDiskIO9x::IsOpen()
{
    return m_nDeviceIndex != -1;
}

int KDiskIO9x::GetIndex()
{
    return static_cast<int>(m_nBiosDrive) - static_cast<int>(FIRST_DISK_DRIVE);
}

int KDiskIO9x::ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    // The driver addresses 32-bit sector numbers: a read past them is refused
    // rather than wrapped to the start of the disk.
    HPLATSERVICE hDriver = Driver();
    if (!IsOpen() || !hDriver || !pBuffer || nSectors == 0 || nSectors > UINT32_MAX / SECTOR_BYTES ||
        u64Lba > UINT32_MAX || nSectors > (u64(1) << 32) - u64Lba)
        return ERROR_FUNCTION_FAILED;
    PlatDriverReadIn in{KDEVIO_READ_COMMAND, m_nBiosDrive, static_cast<u32>(u64Lba), nSectors};
    PlatDriverReadOut out{};
    out.nBytes = nSectors * SECTOR_BYTES;
    out.u64Buffer = reinterpret_cast<uintptr_t>(pBuffer);
    u32 nReturned = 0;
    if (PlatServiceControl(hDriver, KDEVIO_READ, &in, sizeof in, &out, sizeof out, &nReturned) != 0 ||
        out.nStatus != 0 || out.nError != 0)
        return ERROR_FUNCTION_FAILED;
    return 0;
}

int KDiskIO9x::GetType(int* pnType)
{
    if (!pnType)
        return ERROR_INVALID_PARAMETER;
    *pnType = m_nDeviceType;
    return 0;
}

int KDiskIO9x::GetGeometry(DiskGeometry* pGeometry)
{
    if (!pGeometry)
        return ERROR_INVALID_PARAMETER;
    pGeometry->nCylinders = m_params.dwCylinders;
    pGeometry->nHeads = m_params.dwHeads;
    pGeometry->nSectorsPerTrack = m_params.dwSectorsPerTrack;
    pGeometry->nBytesPerSector = m_params.wBytesPerSector;
    pGeometry->u64TotalSectors = static_cast<u32>(m_params.u64Sectors);
    pGeometry->u64Total512 = pGeometry->u64TotalSectors;
    return 0;
}

int KDiskIO9x::GetDescription(std::string* pstrText)
{
    if (!pstrText)
        return ERROR_INVALID_PARAMETER;
    *pstrText = m_strDescription;
    return 0;
}

bool KDiskIO9x::IsRemovableMedia()
{
    return (m_params.wFlags & DRIVE_PARAMS_REMOVABLE) != 0;
}
