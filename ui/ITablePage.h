// A page of the recovery frame's stack. A page class derives from QWidget
// first and from ITablePage second; the frame reaches the widget by a cast.
#pragma once

enum RecoveryPageIndex
{
    RP_DEVICE_LIST = 0,
    RP_LOST_PARTITION_LIST = 1,
    RP_FULLSCAN_FILESYSTEM_LIST = 2,
    RP_FILE_LIST = 3,
};

class ITablePage
{
public:
    // Right after the page was shown: the page refills itself from the kernel.
    virtual void OnEnterPage() = 0;
    // Before the page is hidden and each time the frame is left; it may run
    // several times in a row and must be harmless when repeated.
    virtual void OnLeavePage() = 0;

protected:
    ~ITablePage() = default;
};
