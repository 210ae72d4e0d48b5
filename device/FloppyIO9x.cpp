#include "device/FloppyIO9x.h"

#include <QCoreApplication>

#include <cstring>

namespace
{
constexpr u32 SECTOR_BYTES = 512;
}  // namespace

FloppyChs FloppyLbaToChs(u32 nLba, u32 nHeads, u32 nSectorsPerTrack)
{
    FloppyChs chs;
    chs.nCylinder = nLba / nHeads / nSectorsPerTrack;
    chs.nHead = (nLba % (nHeads * nSectorsPerTrack)) / nSectorsPerTrack;
    chs.nSector = nLba % nSectorsPerTrack + 1;
    return chs;
}

KFloppyIO9x::KFloppyIO9x()
{
    (void)PlatCreateService("\\\\.\\VWIN32", 0, 0, 0, PLAT_FILE_FLAG_DELETE_ON_CLOSE, &m_hVwin32);
}

KFloppyIO9x::~KFloppyIO9x()
{
    if (m_hVwin32)
        PlatCloseService(m_hVwin32);
}

int KFloppyIO9x::Open(int nDeviceType, int nDeviceIndex)
{
    if (nDeviceType != DT_FLOPPY || (nDeviceIndex != 0 && nDeviceIndex != 1))
        return ERROR_INVALID_PARAMETER;
    if (!m_hVwin32)
        return ERROR_FUNCTION_FAILED;
    m_nDriveIndex = nDeviceIndex;
    const int nStatus = GetGeometry(&m_geometry);
    // A drive without readable parameters is not open.
    if (nStatus != 0)
        m_nDriveIndex = -1;
    return nStatus;
}

int KFloppyIO9x::Close()
{
    m_nDriveIndex = -1;
    return 0;
}

bool KFloppyIO9x::IsOpen()
{
    return m_nDriveIndex != -1;
}

int KFloppyIO9x::GetIndex()
{
    return m_nDriveIndex;
}

int KFloppyIO9x::GetGeometry(DiskGeometry* pGeometry)
{
    if (!pGeometry)
        return ERROR_INVALID_PARAMETER;
    if (!m_hVwin32)
        return ERROR_FUNCTION_FAILED;
    PlatRegisters regs{};
    regs.reg_EAX = 0x0800;
    regs.reg_EDX = static_cast<u32>(m_nDriveIndex) & 0xFF;
    u32 nReturned = 0;
    if (PlatServiceControl(m_hVwin32, VWIN32_DIOC_DOS_INT13, &regs, sizeof regs, &regs, sizeof regs, &nReturned) != 0 ||
        (regs.reg_Flags & PLAT_CARRY_FLAG))
        return ERROR_FUNCTION_FAILED;
    const u32 nCL = regs.reg_ECX & 0xFF, nCH = (regs.reg_ECX >> 8) & 0xFF, nDH = (regs.reg_EDX >> 8) & 0xFF;
    DiskGeometry g{};
    g.nBytesPerSector = SECTOR_BYTES;
    g.nSectorsPerTrack = nCL & 0x3F;
    g.nHeads = nDH + 1;
    // The cylinder count's bits 8 and 9 come from CL's top bits.
    g.nCylinders = (((nCL & 0xC0) << 2) | nCH) + 1;
    // Sector numbers are mapped through the sectors per track.
    if (g.nSectorsPerTrack == 0)
        return ERROR_FUNCTION_FAILED;
    g.u64TotalSectors = static_cast<u64>(g.nCylinders) * g.nHeads * g.nSectorsPerTrack;
    g.u64Total512 = g.u64TotalSectors;
    *pGeometry = g;
    return 0;
}

int KFloppyIO9x::ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    if (!IsOpen() || !m_hVwin32 || !pBuffer)
        return ERROR_FUNCTION_FAILED;
    u8* pOut = static_cast<u8*>(pBuffer);
    for (u32 i = 0; i < nSectors; ++i, pOut += SECTOR_BYTES)
    {
        const FloppyChs chs =
            FloppyLbaToChs(static_cast<u32>(u64Lba + i), m_geometry.nHeads, m_geometry.nSectorsPerTrack);
        PlatRegisters regs{};
        regs.reg_EAX = 0x0201;
        regs.reg_ECX = ((chs.nCylinder & 0xFF) << 8) | ((chs.nCylinder >> 2) & 0xC0) | (chs.nSector & 0x3F);
        regs.reg_EDX = ((chs.nHead & 0xFF) << 8) | static_cast<u32>(m_nDriveIndex);
        regs.reg_EBX = reinterpret_cast<uintptr_t>(pOut);
        u32 nReturned = 0;
        if (PlatServiceControl(m_hVwin32, VWIN32_DIOC_DOS_INT13, &regs, sizeof regs, &regs, sizeof regs,
                               &nReturned) != 0 ||
            (regs.reg_Flags & PLAT_CARRY_FLAG))
            memset(pOut, 0, SECTOR_BYTES);
    }
    return 0;
}

int KFloppyIO9x::GetType(int* pnType)
{
    if (!pnType)
        return ERROR_INVALID_PARAMETER;
    *pnType = DT_FLOPPY;
    return 0;
}

int KFloppyIO9x::GetDescription(std::string* pstrText)
{
    if (!pstrText)
        return ERROR_INVALID_PARAMETER;
    *pstrText = QCoreApplication::translate("KFloppyIO9x", "Floppy Disk").toUtf8().toStdString();
    return 0;
}

bool KFloppyIO9x::IsRemovableMedia()
{
    return true;
}
