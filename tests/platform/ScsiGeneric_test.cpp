// The one guard between the program and a real optical drive: only commands
// that read pass; everything that writes, formats, erases, changes settings or
// moves the medium is refused.
#include "platform/ScsiGeneric.h"
#include "platform/ScsiOpcodes.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct Opcode
{
    u8 nCode;
    const char* pszName;
};

// The commands the program sends to drives: all of them only read.
const Opcode kReadCommands[] = {
    {SCSI_TEST_UNIT_READY, "TEST UNIT READY"},
    {SCSI_REQUEST_SENSE, "REQUEST SENSE"},
    {SCSI_INQUIRY, "INQUIRY"},
    {SCSI_MODE_SENSE_6, "MODE SENSE(6)"},
    {SCSI_READ_CAPACITY_10, "READ CAPACITY(10)"},
    {SCSI_READ_10, "READ(10)"},
    {SCSI_READ_SUB_CHANNEL, "READ SUB-CHANNEL"},
    {SCSI_READ_TOC, "READ TOC/PMA/ATIP"},
    {SCSI_GET_CONFIGURATION, "GET CONFIGURATION"},
    {SCSI_GET_EVENT_STATUS, "GET EVENT STATUS NOTIFICATION"},
    {SCSI_READ_DISC_INFORMATION, "READ DISC INFORMATION"},
    {SCSI_READ_TRACK_INFORMATION, "READ TRACK INFORMATION"},
    {SCSI_MODE_SENSE_10, "MODE SENSE(10)"},
    {SCSI_READ_12, "READ(12)"},
    {SCSI_READ_DISC_STRUCTURE, "READ DISC STRUCTURE"},
    {SCSI_READ_CD_MSF, "READ CD MSF"},
    {SCSI_READ_CD, "READ CD"},
};

// Commands of the multimedia and block command sets that write, format,
// erase, change the drive's settings or state, or move the medium.
const Opcode kRefusedCommands[] = {
    {0x01, "REZERO UNIT"},
    {0x04, "FORMAT UNIT"},
    {0x07, "REASSIGN BLOCKS"},
    {0x0A, "WRITE(6)"},
    {0x0B, "SEEK(6)"},
    {0x10, "WRITE FILEMARKS(6)"},
    {0x15, "MODE SELECT(6)"},
    {0x16, "RESERVE(6)"},
    {0x17, "RELEASE(6)"},
    {0x18, "COPY"},
    {0x19, "ERASE(6)"},
    {0x1B, "START STOP UNIT"},
    {0x1D, "SEND DIAGNOSTIC"},
    {0x1E, "PREVENT ALLOW MEDIUM REMOVAL"},
    {0x24, "SET WINDOW"},
    {0x2A, "WRITE(10)"},
    {0x2B, "SEEK(10)"},
    {0x2C, "ERASE(10)"},
    {0x2E, "WRITE AND VERIFY(10)"},
    {0x33, "SET LIMITS(10)"},
    {0x35, "SYNCHRONIZE CACHE(10)"},
    {0x36, "LOCK UNLOCK CACHE(10)"},
    {0x38, "MEDIUM SCAN"},
    {0x39, "COMPARE"},
    {0x3A, "COPY AND VERIFY"},
    {0x3B, "WRITE BUFFER"},
    {0x3D, "UPDATE BLOCK"},
    {0x3F, "WRITE LONG(10)"},
    {0x40, "CHANGE DEFINITION"},
    {0x41, "WRITE SAME(10)"},
    {0x45, "PLAY AUDIO(10)"},
    {0x47, "PLAY AUDIO MSF"},
    {0x48, "SANITIZE"},
    {0x4B, "PAUSE/RESUME"},
    {0x4C, "LOG SELECT"},
    {0x4E, "STOP PLAY/SCAN"},
    {0x50, "XDWRITE(10)"},
    {0x53, "RESERVE TRACK"},
    {0x54, "SEND OPC INFORMATION"},
    {0x55, "MODE SELECT(10)"},
    {0x56, "RESERVE(10)"},
    {0x57, "RELEASE(10)"},
    {0x58, "REPAIR TRACK"},
    {0x5B, "CLOSE TRACK/SESSION"},
    {0x5D, "SEND CUE SHEET"},
    {0x5F, "PERSISTENT RESERVE OUT"},
    {0x7F, "VARIABLE LENGTH CDB"},
    {0x80, "WRITE FILEMARKS(16)"},
    {0x83, "EXTENDED COPY"},
    {0x85, "ATA PASS-THROUGH(16)"},
    {0x87, "ACCESS CONTROL OUT"},
    {0x89, "COMPARE AND WRITE"},
    {0x8A, "WRITE(16)"},
    {0x8B, "ORWRITE(16)"},
    {0x8D, "WRITE ATTRIBUTE"},
    {0x8E, "WRITE AND VERIFY(16)"},
    {0x91, "SYNCHRONIZE CACHE(16)"},
    {0x93, "WRITE SAME(16)"},
    {0x9F, "SERVICE ACTION OUT(16)"},
    {0xA1, "BLANK"},
    {0xA2, "SEND EVENT"},
    {0xA3, "SEND KEY"},
    {0xA4, "REPORT KEY"},  // moves the drive's authentication state
    {0xA5, "PLAY AUDIO(12)"},
    {0xA6, "LOAD/UNLOAD MEDIUM"},
    {0xA7, "SET READ AHEAD"},
    {0xA9, "PLAY TRACK RELATIVE(12)"},
    {0xAA, "WRITE(12)"},
    {0xAC, "GET PERFORMANCE / ERASE(12)"},
    {0xAE, "WRITE AND VERIFY(12)"},
    {0xB3, "SET LIMITS(12)"},
    {0xB5, "SECURITY PROTOCOL OUT"},
    {0xB6, "SET STREAMING"},
    {0xBA, "SCAN"},
    {0xBB, "SET CD SPEED"},
    {0xBC, "PLAY CD"},
    {0xBF, "SEND DISC STRUCTURE"},
};
}  // namespace

TEST(ScsiGuard, EveryWritingOrStateChangingCommandIsRefused)
{
    for (const Opcode& op : kRefusedCommands)
        EXPECT_FALSE(ScsiIsReadOnlyCommand(op.nCode)) << op.pszName;
}

TEST(ScsiGuard, TheReadCommandsPass)
{
    for (const Opcode& op : kReadCommands)
        EXPECT_TRUE(ScsiIsReadOnlyCommand(op.nCode)) << op.pszName;
}

// Every opcode, named or not (vendor-specific ones included): exactly the
// read set passes, so a command added to the guard must be added here too.
TEST(ScsiGuard, AcceptedSetOfAll256OpcodesIsExactlyTheReadSet)
{
    // Kept as ints, so a failure prints numbers.
    std::set<int> expected;
    for (const Opcode& op : kReadCommands)
        expected.insert(op.nCode);
    std::set<int> refused;
    for (const Opcode& op : kRefusedCommands)
        refused.insert(op.nCode);
    for (int n : expected)
        EXPECT_EQ(refused.count(n), 0u) << "opcode in both tables: " << n;

    std::set<int> accepted;
    for (int n = 0; n < 256; ++n)
        if (ScsiIsReadOnlyCommand(static_cast<u8>(n)))
            accepted.insert(n);
    EXPECT_EQ(accepted, expected);
}
