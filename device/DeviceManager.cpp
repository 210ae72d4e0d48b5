#include "device/DeviceManager.h"

#include "device/CDRomIO.h"
#include "device/DeviceIO9x.h"
#include "device/DeviceIONT.h"
#include "device/TextUtil.h"

#include <algorithm>
#include <new>

namespace
{
// Constant-initialised, so it is valid before and after every static object.
bool s_bRegistryDestroyed = false;
}  // namespace

KDeviceIOVector::~KDeviceIOVector()
{
    // Deleting an object closes it; the registry is empty afterwards.
    std::vector<IDeviceIO*> vecDevices;
    vecDevices.swap(m_vecDevices);
    for (IDeviceIO* pDevice : vecDevices)
        delete pDevice;
    s_bRegistryDestroyed = true;
}

KDeviceIOVector& KDeviceIOVector::Global()
{
    static KDeviceIOVector s_registry;
    return s_registry;
}

bool KDeviceIOVector::IsAlive()
{
    return !s_bRegistryDestroyed;
}

bool KDeviceIOVector::Add(IDeviceIO* pDevice)
{
    try
    {
        m_vecDevices.push_back(pDevice);
    }
    catch (...)
    {
        return false;
    }
    return true;
}

bool KDeviceIOVector::Remove(IDeviceIO* pDevice)
{
    const auto it = std::find(m_vecDevices.begin(), m_vecDevices.end(), pDevice);
    if (it == m_vecDevices.end())
        return false;
    m_vecDevices.erase(it);
    return true;
}

bool KDeviceIOVector::Contains(const IDeviceIO* pDevice) const
{
    return std::find(m_vecDevices.begin(), m_vecDevices.end(), pDevice) != m_vecDevices.end();
}

IDeviceIO* KDeviceManager::CreateDeviceIO(int nKind)
{
    IDeviceIO* pDevice = nullptr;
    const int nOsClass = GetOsClass();
    if (nOsClass == OS_CLASS_NT4 || nOsClass == OS_CLASS_NT5)
    {
        if (nKind == DT_HARDDISK)
            pDevice = new (std::nothrow) KDeviceIONT;
        else if (nKind == DT_CDROM)
            pDevice = new (std::nothrow) KCDRomIO;
    }
    else if (nOsClass == OS_CLASS_WIN9X && nKind == DT_HARDDISK)
        pDevice = new (std::nothrow) KDeviceIO9x;
    if (!pDevice || !AdoptDeviceIO(pDevice))
        return nullptr;
    return pDevice;
}

bool KDeviceManager::AdoptDeviceIO(IDeviceIO* pDevice)
{
    if (!pDevice)
        return false;
    if (!KDeviceIOVector::IsAlive() || !KDeviceIOVector::Global().Add(pDevice))
    {
        delete pDevice;
        return false;
    }
    return true;
}

int KDeviceManager::ReleaseDeviceIO(IDeviceIO* pDevice)
{
    if (!pDevice || !IsRegistered(pDevice))
        return 0;
    KDeviceIOVector::Global().Remove(pDevice);
    delete pDevice;
    return 1;
}

bool KDeviceManager::IsRegistered(const IDeviceIO* pDevice)
{
    return pDevice && KDeviceIOVector::IsAlive() && KDeviceIOVector::Global().Contains(pDevice);
}
