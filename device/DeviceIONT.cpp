#include "device/DeviceIONT.h"

#include "device/TextUtil.h"
#include "platform/ByteReader.h"
#include "platform/Saturating.h"
#include "platform/ScsiOpcodes.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace
{
constexpr u64 UNKNOWN_TOTAL = ~0ull;
constexpr u32 SCSI_SENSE_BYTES = 14;
constexpr u32 READ_CAPACITY_TIMEOUT = 4;
constexpr u32 MAX_READ_CHUNK = 0x40000000;  // one platform read stays far below 4 GiB


std::string DiskBusText(u32 nBusType)
{
    const char* psz = nullptr;
    switch (nBusType)
    {
    case PLAT_BUS_SCSI: psz = QT_TRANSLATE_NOOP("KDeviceIONT", "SCSI Disk Device"); break;
    case PLAT_BUS_FIBRE: psz = QT_TRANSLATE_NOOP("KDeviceIONT", "Firbre Device"); break;
    case PLAT_BUS_USB: psz = QT_TRANSLATE_NOOP("KDeviceIONT", "USB Device"); break;
    case PLAT_BUS_RAID: psz = QT_TRANSLATE_NOOP("KDeviceIONT", "RAID Device"); break;
    default: return std::string();
    }
    return " " + QCoreApplication::translate("KDeviceIONT", psz).toUtf8().toStdString();
}

const char* CdRomBusText(u32 nBusType)
{
    switch (nBusType)
    {
    case PLAT_BUS_SCSI: return " SCSI Device";
    case PLAT_BUS_FIBRE: return " Firbre Device";
    case PLAT_BUS_USB: return " USB Device";
    case PLAT_BUS_RAID: return " RAID Device";
    default: return "";
    }
}

// The zero-terminated text at nOffset, cut at nLimit when it has no terminator.
std::string DescriptorText(const u8* pData, u32 nOffset, size_t nLimit)
{
    if (nOffset == 0 || nOffset >= nLimit)
        return std::string();
    const char* pszStart = reinterpret_cast<const char*>(pData) + nOffset;
    const size_t nMax = nLimit - nOffset;
    const void* pEnd = memchr(pszStart, 0, nMax);
    const size_t nLength = pEnd ? static_cast<const char*>(pEnd) - pszStart : nMax;
    std::string str(pszStart, nLength);
    TrimBlanks(str);
    return str;
}
}  // namespace

u64 DeviceTotalSectors(u64 u64Cylinders, u32 nHeads, u32 nSectorsPerTrack, u64 u64Capacity, u64 u64Length)
{
    const u64 u64PerCylinder = SatMul(nHeads, nSectorsPerTrack);
    u64 u64Total = SatMul(u64Cylinders, u64PerCylinder);
    const u64 u64Upper = SatMul(SatAdd(u64Cylinders, 1), u64PerCylinder);
    if (u64Capacity != 0 && u64Total <= u64Capacity && u64Capacity <= u64Upper)
        u64Total = u64Capacity;
    if (u64Total <= u64Length && u64Length <= u64Upper)
        u64Total = u64Length;
    return u64Total;
}

std::string DescribeStorageDevice(const u8* pDescriptor, size_t nSize, bool bCdRom)
{
    KByteReader desc(pDescriptor, nSize);
    size_t nLimit = desc.U32Or(PLAT_SDD_SIZE);
    if (nLimit > desc.Size())
        nLimit = desc.Size();
    std::string strVendor = DescriptorText(pDescriptor, desc.U32Or(PLAT_SDD_VENDOR_OFFSET), nLimit);
    const std::string strProduct = DescriptorText(pDescriptor, desc.U32Or(PLAT_SDD_PRODUCT_OFFSET), nLimit);
    const u32 nBusType = desc.U32Or(PLAT_SDD_BUS_TYPE);
    if (!strVendor.empty())
        strVendor += ' ';
    return strVendor + strProduct + (bCdRom ? std::string(CdRomBusText(nBusType)) : DiskBusText(nBusType));
}

int QueryDeviceDescription(HPLATDEVICE hDevice, bool bCdRom, std::string* pstrText)
{
    if (!pstrText)
        return ERROR_INVALID_PARAMETER;
    std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[STORAGE_DESCRIPTOR_BUFFER]());
    if (!buffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    const int nStatus = PlatQueryStorageProperty(hDevice, buffer.get(), STORAGE_DESCRIPTOR_BUFFER);
    if (nStatus != 0)
        return nStatus;
    try
    {
        *pstrText = DescribeStorageDevice(buffer.get(), STORAGE_DESCRIPTOR_BUFFER, bCdRom);
    }
    catch (...)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

KDeviceIONT::KDeviceIONT()
{
    ResetGeometry();
}

KDeviceIONT::~KDeviceIONT()
{
    Close();
}

void KDeviceIONT::ResetGeometry()
{
    m_geometry = DiskGeometry{};
    m_geometry.u64Total512 = UNKNOWN_TOTAL;
}

int KDeviceIONT::Open(int nDeviceType, int nDeviceIndex)
{
    if (IsOpen())
        Close();

    char szPath[32];
    switch (nDeviceType)
    {
    case DT_HARDDISK:
        snprintf(szPath, sizeof(szPath), "\\\\.\\PHYSICALDRIVE%d", nDeviceIndex);
        break;
    case DT_CDROM:
        snprintf(szPath, sizeof(szPath), "\\\\.\\CDROM%d", nDeviceIndex);
        break;
    case DT_LOGICAL_DRIVE:
        if (nDeviceIndex < 0 || nDeviceIndex > 25)
            return ERROR_INVALID_PARAMETER;
        snprintf(szPath, sizeof(szPath), "\\\\.\\%c:", 'A' + nDeviceIndex);
        break;
    case DT_FLOPPY:
    {
        if (nDeviceIndex < 0 || nDeviceIndex > 1 || !(PlatGetLogicalDrives() & (1u << nDeviceIndex)))
            return ERROR_INVALID_PARAMETER;
        const char szRoot[] = {static_cast<char>('A' + nDeviceIndex), ':', '\\', 0};
        if (PlatGetDriveType(szRoot) != PLAT_DRIVE_REMOVABLE)
            return ERROR_INVALID_PARAMETER;
        snprintf(szPath, sizeof(szPath), "\\\\.\\%c:", 'A' + nDeviceIndex);
        break;
    }
    default:
        return ERROR_INVALID_PARAMETER;
    }

    m_nDeviceIndex = nDeviceIndex;
    m_nDeviceType = nDeviceType;
    const int nStatus = PlatOpenDevice(szPath, &m_hDevice);
    if (nStatus != 0 || !m_hDevice)
    {
        m_hDevice = nullptr;
        m_nDeviceIndex = -1;
        m_nDeviceType = -1;
        return nStatus != 0 ? nStatus : ERROR_FUNCTION_FAILED;
    }
    // A geometry failure leaves the device open; its owner releases it.
    return ReadGeometry();
}

int KDeviceIONT::Close()
{
    if (m_hDevice)
    {
        const int nStatus = PlatCloseDevice(m_hDevice);
        m_hDevice = nullptr;
        if (nStatus != 0)
            return nStatus;
    }
    m_nDeviceType = -1;
    m_nDeviceIndex = -1;
    ResetGeometry();
    return 0;
}

bool KDeviceIONT::IsOpen()
{
    return m_hDevice != nullptr;
}

int KDeviceIONT::GetIndex()
{
    return m_nDeviceIndex;
}

int KDeviceIONT::GetType(int* pnType)
{
    if (pnType)
        *pnType = m_nDeviceType;
    return 0;
}

int KDeviceIONT::ReadGeometry()
{
    if (!m_hDevice)
        return ERROR_DEVICE_NOT_AVAILABLE;

    // The byte length counts for every class: a drive letter or a floppy is
    // rarely a whole number of cylinders, and its last sectors (where NTFS
    // keeps its backup boot sector) must stay readable.
    u64 u64LengthBytes = 0;
    const bool bHaveLength = PlatGetLengthInfo(m_hDevice, &u64LengthBytes) == 0 && u64LengthBytes != ~0ull;
    u64 u64Capacity = 0;
    if (m_nDeviceType == DT_HARDDISK)
    {
        PlatScsiAddress address{};
        if (PlatGetScsiAddress(m_hDevice, &address) == 0)
        {
            const u8 abyCdb[10] = {SCSI_READ_CAPACITY_10};
            u8 abyData[8] = {};
            u8 abySense[SCSI_SENSE_BYTES] = {};
            // The sense bytes tell a failed command from a delivered one.
            if (PlatScsiPassThrough(m_hDevice, abyCdb, sizeof(abyCdb), abyData, sizeof(abyData), abySense,
                                    sizeof(abySense), READ_CAPACITY_TIMEOUT) == 0 &&
                LoadLE32(abySense) == 0)
                u64Capacity = static_cast<u64>(LoadBE32(abyData)) + 1;
        }
    }

    PlatDiskGeometry geometry{};
    const int nStatus = PlatGetDriveGeometry(m_hDevice, &geometry);
    if (nStatus != 0)
        return nStatus;
    const u32 nBytesPerSector = geometry.BytesPerSector ? geometry.BytesPerSector : 512;
    // The length counts in the device's own sectors, as the cylinders do.
    const u64 u64Length = bHaveLength ? u64LengthBytes / nBytesPerSector : 0;
    const u64 u64Total = DeviceTotalSectors(geometry.Cylinders, geometry.TracksPerCylinder,
                                            geometry.SectorsPerTrack, u64Capacity, u64Length);

    m_geometry.u64TotalSectors = u64Total;
    m_geometry.u64Total512 = SatMul(u64Total, nBytesPerSector / 512);
    m_geometry.nBytesPerSector = nBytesPerSector;
    m_geometry.nCylinders = static_cast<u32>(geometry.Cylinders);
    m_geometry.nSectorsPerTrack = geometry.SectorsPerTrack;
    m_geometry.nHeads = geometry.TracksPerCylinder;
    return 0;
}

int KDeviceIONT::ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    if (!m_hDevice)
        return ERROR_DEVICE_NOT_AVAILABLE;
    const u64 u64Total = m_geometry.u64Total512 == UNKNOWN_TOTAL ? 0 : m_geometry.u64TotalSectors;
    if (nSectors > u64Total || u64Lba > u64Total - nSectors)
        return ERROR_END_OF_MEDIA;
    if (nSectors == 0)
        return 0;
    const u32 nBytesPerSector = m_geometry.nBytesPerSector;
    if (!pBuffer || nBytesPerSector == 0)
        return ERROR_INVALID_PARAMETER;

    u64 u64Offset = 0, u64Bytes = 0;
    if (__builtin_mul_overflow(u64Lba, nBytesPerSector, &u64Offset) ||
        __builtin_mul_overflow(static_cast<u64>(nSectors), nBytesPerSector, &u64Bytes) ||
        u64Offset + u64Bytes < u64Offset)
        return ERROR_END_OF_MEDIA;

    // Requests beyond one chunk go down in whole-sector chunks.
    const u32 nChunk = MAX_READ_CHUNK / nBytesPerSector * nBytesPerSector;
    if (nChunk == 0)
        return ERROR_INVALID_PARAMETER;
    u8* pOut = static_cast<u8*>(pBuffer);
    while (u64Bytes > 0)
    {
        const u32 nAsk = u64Bytes < nChunk ? static_cast<u32>(u64Bytes) : nChunk;
        u32 nRead = 0;
        const int nStatus = PlatReadAt(m_hDevice, u64Offset, pOut, nAsk, &nRead);
        if (nStatus != 0)
            return nStatus;
        if (nRead != nAsk)
            return ERROR_READ_FAULT;
        pOut += nAsk;
        u64Offset += nAsk;
        u64Bytes -= nAsk;
    }
    return 0;
}

int KDeviceIONT::ReadSectorsScattered(u64 u64Lba, const PlatReadSlice* pSlices, int nSlices)
{
    if (!m_hDevice)
        return ERROR_DEVICE_NOT_AVAILABLE;
    const u32 nBytesPerSector = m_geometry.nBytesPerSector;
    if ((!pSlices && nSlices > 0) || nSlices < 0 || nBytesPerSector == 0)
        return ERROR_INVALID_PARAMETER;
    u64 u64Sectors = 0;
    for (int i = 0; i < nSlices; ++i)
    {
        if (!pSlices[i].pBuffer || pSlices[i].nBytes % nBytesPerSector != 0)
            return ERROR_INVALID_PARAMETER;
        u64Sectors += pSlices[i].nBytes / nBytesPerSector;
    }
    const u64 u64Total = m_geometry.u64Total512 == UNKNOWN_TOTAL ? 0 : m_geometry.u64TotalSectors;
    if (u64Sectors > u64Total || u64Lba > u64Total - u64Sectors)
        return ERROR_END_OF_MEDIA;
    if (u64Sectors == 0)
        return 0;
    u64 u64Offset = 0;
    if (__builtin_mul_overflow(u64Lba, nBytesPerSector, &u64Offset))
        return ERROR_END_OF_MEDIA;
    u64 u64Read = 0;
    const int nStatus = PlatReadAtScattered(m_hDevice, u64Offset, pSlices, nSlices, &u64Read);
    if (nStatus != 0)
        return nStatus;
    return u64Read == u64Sectors * nBytesPerSector ? 0 : ERROR_READ_FAULT;
}

int KDeviceIONT::GetGeometry(DiskGeometry* pGeometry)
{
    int nStatus = 0;
    if (m_geometry.u64Total512 == UNKNOWN_TOTAL)
        nStatus = ReadGeometry();
    if (pGeometry)
        *pGeometry = m_geometry;
    return nStatus;
}

int KDeviceIONT::GetDescription(std::string* pstrText)
{
    if (!m_hDevice)
        return ERROR_DEVICE_NOT_AVAILABLE;
    if (!pstrText)
        return ERROR_INVALID_PARAMETER;
    if (m_nDeviceType == DT_FLOPPY)
    {
        *pstrText = QCoreApplication::translate("KDeviceIONT", "Floppy Disk").toUtf8().toStdString();
        return 0;
    }
    return QueryDeviceDescription(m_hDevice, false, pstrText);
}

bool KDeviceIONT::IsRemovableMedia()
{
    if (!m_hDevice)
        return false;
    PlatDiskGeometry geometry{};
    return PlatGetDriveGeometry(m_hDevice, &geometry) == 0 && geometry.MediaType == PLAT_MEDIA_REMOVABLE;
}
