#include "device/DeviceIO9x.h"

#include "device/DiskIO9x.h"
#include "device/FloppyIO9x.h"

#include <new>

KDeviceIO9x::~KDeviceIO9x()
{
    Close();
}

int KDeviceIO9x::Open(int nDeviceType, int nDeviceIndex)
{
    Close();
    if (nDeviceType == DT_FLOPPY)
        m_pInner.reset(new (std::nothrow) KFloppyIO9x);
    else if (nDeviceType == DT_HARDDISK)
        m_pInner.reset(new (std::nothrow) KDiskIO9x);
    if (!m_pInner)
        return ERROR_NOT_ENOUGH_MEMORY;
    return m_pInner->Open(nDeviceType, nDeviceIndex);
}

int KDeviceIO9x::Close()
{
    if (!m_pInner)
        return 0;
    const int nStatus = m_pInner->Close();
    m_pInner.reset();
    return nStatus;
}

bool KDeviceIO9x::IsOpen()
{
    return m_pInner && m_pInner->IsOpen();
}

int KDeviceIO9x::GetIndex()
{
    return m_pInner ? m_pInner->GetIndex() : 0;
}

int KDeviceIO9x::ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    return m_pInner ? m_pInner->ReadSectors(u64Lba, pBuffer, nSectors) : ERROR_FUNCTION_FAILED;
}

int KDeviceIO9x::GetType(int* pnType)
{
    return m_pInner ? m_pInner->GetType(pnType) : ERROR_FUNCTION_FAILED;
}

int KDeviceIO9x::GetGeometry(DiskGeometry* pGeometry)
{
    return m_pInner ? m_pInner->GetGeometry(pGeometry) : ERROR_FUNCTION_FAILED;
}

int KDeviceIO9x::GetDescription(std::string* pstrText)
{
    return m_pInner ? m_pInner->GetDescription(pstrText) : ERROR_FUNCTION_FAILED;
}

bool KDeviceIO9x::IsRemovableMedia()
{
    return m_pInner && m_pInner->IsRemovableMedia();
}
