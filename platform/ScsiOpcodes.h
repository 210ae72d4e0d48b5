// SCSI operation codes of the multimedia and block command sets that the
// program sends to optical drives or answers from disc images.
#pragma once

#include "platform/PlatformTypes.h"

constexpr u8 SCSI_TEST_UNIT_READY = 0x00;
constexpr u8 SCSI_REQUEST_SENSE = 0x03;
constexpr u8 SCSI_INQUIRY = 0x12;
constexpr u8 SCSI_MODE_SENSE_6 = 0x1A;
constexpr u8 SCSI_READ_CAPACITY_10 = 0x25;
constexpr u8 SCSI_READ_10 = 0x28;
constexpr u8 SCSI_READ_SUB_CHANNEL = 0x42;
constexpr u8 SCSI_READ_TOC = 0x43;
constexpr u8 SCSI_GET_CONFIGURATION = 0x46;
constexpr u8 SCSI_GET_EVENT_STATUS = 0x4A;
constexpr u8 SCSI_READ_DISC_INFORMATION = 0x51;
constexpr u8 SCSI_READ_TRACK_INFORMATION = 0x52;
constexpr u8 SCSI_MODE_SENSE_10 = 0x5A;
constexpr u8 SCSI_READ_12 = 0xA8;
constexpr u8 SCSI_READ_DISC_STRUCTURE = 0xAD;
constexpr u8 SCSI_READ_CD_MSF = 0xB9;
constexpr u8 SCSI_READ_CD = 0xBE;

// READ CD byte 9: sync, all headers, user data, EDC and ECC.
constexpr u8 READ_CD_ALL_FIELDS = 0xF8;
