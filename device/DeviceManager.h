// Creation and release of device objects, and the registry of every device
// object that is alive.
#pragma once

#include "device/DeviceIO.h"

#include <cstddef>
#include <vector>

// Every device object made by KDeviceManager and not yet released. The one
// instance is built on first use; its destructor (at program end) deletes the
// objects still in it. A static object that releases devices from its own
// destructor must call Global() from its constructor, so that the registry
// outlives it.
class KDeviceIOVector
{
public:
    virtual ~KDeviceIOVector();

    static KDeviceIOVector& Global();
    // False once the global registry has been destroyed at program end.
    static bool IsAlive();

    bool Add(IDeviceIO* pDevice);
    bool Remove(IDeviceIO* pDevice);
    bool Contains(const IDeviceIO* pDevice) const;
    size_t Size() const { return m_vecDevices.size(); }

private:
    KDeviceIOVector() = default;

    std::vector<IDeviceIO*> m_vecDevices;
};

class KDeviceManager
{
public:
    // A new unopened device object for DT_HARDDISK (disks, floppies and drive
    // letters; Open is then called with the real class) or DT_CDROM; null for
    // any other kind, an unsupported system or a failed allocation. On the
    // Windows 9x family only DT_HARDDISK gives an object (disks and floppies).
    IDeviceIO* CreateDeviceIO(int nKind);

    // Registers a device object made elsewhere (the registry then owns it).
    // On failure the object is deleted and false returned.
    bool AdoptDeviceIO(IDeviceIO* pDevice);

    // Deletes a registered object (its destructor closes it) and returns 1;
    // null or unregistered pointers are left alone and give 0.
    int ReleaseDeviceIO(IDeviceIO* pDevice);

    static bool IsRegistered(const IDeviceIO* pDevice);
};
