#pragma once

// The system's own words: the status texts and messages the original window
// has always shown, spelt as it spelt them ("Verfify Ok" included). The burner
// and both front ends take them from here, so that they stay one text each.
namespace Texts
{
// A programmer that cannot do what the operation needs ("... erase the chip. Nothing ...").
inline constexpr const char* kProgrammerCannot = "Error! The programmer in use cannot ";
inline constexpr const char* kNothingDone = ". Nothing was done to the chip.";
inline constexpr const char* kProgrammerInUse = "The programmer in use";
// A programmer that erases nothing (a bootloader): what Blank cannot do, what
// Auto does instead, and what Program leaves.
inline constexpr const char* kCannotBlank =
    "check the flash for blank, as it cannot erase it (a page outside the file keeps its old bytes)";
inline constexpr const char* kAutoSkipsErase =
    " cannot erase the chip: Auto skips the erase and the blank check, then programs and verifies. A page outside "
    "the file keeps its old bytes.";
inline constexpr const char* kNothingErased =
    "Nothing was erased: every page the file touches was written whole (0xFF where the file gives no byte), and a "
    "page outside the file keeps its old bytes.";
// A part that does not speak ISP chosen on a programmer that does ("Error!
// The LGT8F328P" + this + kNothingDone).
inline constexpr const char* kNotOverIsp =
    " does not answer ISP: it is programmed through its serial bootloader (--port arduino:DEVICE) or Logic "
    "Green's own SWD programmer, not ISP";

// Flash.
inline constexpr const char* kLoadOk = "Load Hex File Ok";
inline constexpr const char* kErase = "Erase";
inline constexpr const char* kEraseOk = "Erase Ok";
inline constexpr const char* kBlankCheck = "Blank Check";
inline constexpr const char* kNotBlankLow = "Not Blank!";
inline constexpr const char* kNotBlankHigh = "Not Blank";
inline constexpr const char* kNotBlankStatus = "Not Blank!";
inline constexpr const char* kBlankOk = "Blank Ok";
inline constexpr const char* kNoImageProgram = "Error! Please open a Hex File before writing memory.";
inline constexpr const char* kNoImageVerify = "Error! Please open a Hex File before verifying memory.";
inline constexpr const char* kNoImageAuto = "Please open a Hex File before writing memory.";
inline constexpr const char* kProgramFlash = "Program Flash";
inline constexpr const char* kProgramFlashOk = "Program Flash Ok";
inline constexpr const char* kVerifyFlash = "Verify Flash";
inline constexpr const char* kVerifyError = "Verify Error!";
inline constexpr const char* kVerifyOk = "Verfify Ok";
inline constexpr const char* kReadFlash = "Read Flash";
inline constexpr const char* kReadFlashOk = "Read Flash Ok";

// Lock and fuse bits.
inline constexpr const char* kNoLockMode = "No select Lock bit";
inline constexpr const char* kBadFuseEntry = "Error!,please enter 2 digits hexadecimal number.";
inline constexpr const char* kLock1 = "Lock 1 Bit";
inline constexpr const char* kLock1Ok = "Lock 1 Bit Ok";
inline constexpr const char* kLock2 = "Lock 2 Bit";
inline constexpr const char* kLock2Ok = "Lock 2 Bit Ok";
inline constexpr const char* kFuseLow = "Write Fuse Low Bits.";
inline constexpr const char* kFuseHigh = "Write Fuse High Bits.";
inline constexpr const char* kFuseExt = "Write Fuse Extended Bits.";
inline constexpr const char* kLockByte = "Write Lock Bits.";
inline constexpr const char* kLockByteOk = "Write Lock Bits. Passed.";
// Behind a fuse or lock status text.
inline constexpr const char* kPassed = " Passed.";
inline constexpr const char* kError = " Error!.";
// The status after the fuses changed under an operation, in the words of "Not Blank!".
inline constexpr const char* kFusesChanged = "Fuses Changed!";

// EEPROM.
inline constexpr const char* kReadEeprom = "Read EEPROM";
inline constexpr const char* kReadEepromOk = "Read EEPROM Ok";
inline constexpr const char* kWriteEeprom = "Write EEPROM";
inline constexpr const char* kWriteEepromError = "Write EEPROM Error!";
inline constexpr const char* kVerifyEeprom = "Verify EEPROM";
inline constexpr const char* kVerifyEepromOk = "Verify EEPROM Ok";
inline constexpr const char* kVerifyEepromError = "Verify EEPROM Error!";

// The first sentence of a "no chip answers" message on a port of pins; the
// parallel port keeps its own (Isp::kNoAnswer, "...and printer port.").
inline constexpr const char* kNoAnswerFtdi = "Error! Please check your CPU, power supply and the FTDI USB adapter.";
inline constexpr const char* kNoAnswerGpio = "Error! Please check your CPU, power supply and the GPIO chip's lines.";

// The window's form.
inline constexpr const char* kEnterPositive = "Please enter a positive integer.";
inline constexpr const char* kEnterBetween = "Please enter an integer between %1 and %2.";
inline constexpr const char* kEnterAtMost = "Please enter no more than %1 characters.";
}  // namespace Texts
