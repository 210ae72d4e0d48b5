// SCSI commands to real optical drives through the SG_IO interface.
#pragma once

#include "platform/PlatformTypes.h"

struct PlatScsiAddress;

// Host, channel, target and LUN of the drive (SG_GET_SCSI_ID); zeros when
// the driver does not tell. Always succeeds for an open optical drive.
void ScsiGenericGetAddress(int fd, PlatScsiAddress* pAddress);

// Operation codes that only read: the only ones the layer sends to a drive.
bool ScsiIsReadOnlyCommand(u8 nOpcode);

struct ScsiGenericResult
{
    int nStatus = 0;     // 0 when the command was delivered, else a status
    bool bGood = true;   // the device answered GOOD
    u8 aSense[64] = {};  // the sense data when it did not (never all zero then)
    u32 nSenseBytes = 0;
};

// One command whose data travel from the device (SG_DXFER_FROM_DEV).
ScsiGenericResult ScsiGenericCommand(int fd, const u8* pCdb, u32 nCdbLength, void* pData, u32 nDataLength,
                                     u32 nTimeoutSeconds);
