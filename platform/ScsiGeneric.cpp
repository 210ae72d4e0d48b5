/*
 * Runs SCSI commands on an open drive through the Linux SG_IO ioctl and folds the outcome into one
 * result. ScsiGenericCommand keeps two failures apart: a non-zero nStatus means the ioctl itself
 * failed, while nStatus 0 with bGood false means the sense bytes tell what went wrong. It does not
 * consult ScsiIsReadOnlyCommand, so checking the opcode is a separate step before the call.
 */
#include "platform/ScsiGeneric.h"

#include "platform/PlatformDevice.h"
#include "platform/ScsiOpcodes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <scsi/sg.h>
#include <sys/ioctl.h>

void ScsiGenericGetAddress(int fd, PlatScsiAddress* pAddress)
{
    *pAddress = PlatScsiAddress{sizeof(PlatScsiAddress), 0, 0, 0, 0};
    sg_scsi_id id;
    memset(&id, 0, sizeof id);
    if (ioctl(fd, SG_GET_SCSI_ID, &id) == 0)
    {
        pAddress->PortNumber = static_cast<u8>(id.host_no);
        pAddress->PathId = static_cast<u8>(id.channel);
        pAddress->TargetId = static_cast<u8>(id.scsi_id);
        pAddress->Lun = static_cast<u8>(id.lun);
    }
}

bool ScsiIsReadOnlyCommand(u8 nOpcode)
{
    switch (nOpcode)
    {
    case SCSI_TEST_UNIT_READY:
    case SCSI_REQUEST_SENSE:
    case SCSI_INQUIRY:
    case SCSI_MODE_SENSE_6:
    case SCSI_READ_CAPACITY_10:
    case SCSI_READ_10:
    case SCSI_READ_SUB_CHANNEL:
    case SCSI_READ_TOC:
    case SCSI_GET_CONFIGURATION:
    case SCSI_GET_EVENT_STATUS:
    case SCSI_READ_DISC_INFORMATION:
    case SCSI_READ_TRACK_INFORMATION:
    case SCSI_MODE_SENSE_10:
    case SCSI_READ_12:
    case SCSI_READ_DISC_STRUCTURE:
    case SCSI_READ_CD_MSF:
    case SCSI_READ_CD:
        return true;
    default:
        return false;
    }
}

ScsiGenericResult ScsiGenericCommand(int fd, const u8* pCdb, u32 nCdbLength, void* pData, u32 nDataLength,
                                     u32 nTimeoutSeconds)
{
    ScsiGenericResult result;
    u8 cdb[16];
    // nCdbLength must not exceed 16, the size of the local copy.
    memcpy(cdb, pCdb, nCdbLength);
    sg_io_hdr_t io;
    memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.dxfer_direction = nDataLength ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    io.cmd_len = static_cast<unsigned char>(nCdbLength);
    io.cmdp = cdb;
    io.dxfer_len = nDataLength;
    io.dxferp = nDataLength ? pData : nullptr;
    io.mx_sb_len = sizeof result.aSense;
    io.sbp = result.aSense;
    // SG_IO takes milliseconds in an unsigned 32-bit field; capped at a day, the product is at
    // most 86,400,000 and cannot wrap.
    io.timeout = std::min<u32>(nTimeoutSeconds, 24 * 3600) * 1000;
    if (ioctl(fd, SG_IO, &io) != 0)
    {
        result.nStatus = PlatErrnoToStatus(errno);
        result.bGood = false;
        return result;
    }
    // A fresh result already says delivered and GOOD, so nothing needs setting here.
    if ((io.info & SG_INFO_OK_MASK) == SG_INFO_OK)
        return result;
    result.bGood = false;
    result.nSenseBytes = std::min<u32>(io.sb_len_wr, sizeof result.aSense);
    if (result.nSenseBytes == 0 || result.aSense[0] == 0)
    {
        // The host or driver failed the command without sense data: say so in
        // fixed format, ABORTED COMMAND, so the caller never reads GOOD.
        memset(result.aSense, 0, sizeof result.aSense);
        result.aSense[0] = 0x70;
        result.aSense[2] = 0x0B;
        // Byte 7 counts the bytes after it: 8 + 10 gives the 18 reported.
        result.aSense[7] = 10;
        result.nSenseBytes = 18;
    }
    return result;
}
