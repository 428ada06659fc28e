#pragma once

#include <cstdint>
#include <span>

// The fuse bytes of the UPDI parts: their names, offsets from the part's fuse
// base, their fields, what each value of a field means, which values are a
// risk, and the factory values. Debian's avr-libc has no headers for these
// parts, so every field here is taken from the family's datasheet (its "FUSE -
// Configuration and User Fuses" chapter and the chapters of the peripherals
// the fuses set up: WDT, BOD, CLKCTRL, RSTCTRL, CRCSCAN, NVMCTRL, MVIO),
// named in each table. Unlike the classic parts a UPDI fuse field holds its
// value as written: a bit that is 1 is set, not unprogrammed.

// What writing a field's value does to the chip's reach.
enum class UpdiRisk : std::uint8_t
{
    None,
    // Allowed and said: the chip still answers UPDI, but may not run as the
    // board expects (a CRC it checks at start, a locked watchdog, a brown-out
    // level above the supply, the EEPROM kept through an erase).
    Risky,
    // Refused without --force: the UPDI pin is taken away at the next reset,
    // and only a high-voltage pulse (the part's pin row says where) gives it
    // back.
    Unreachable,
};

// What the values byFrom..byTo of a field mean, packed from its lowest bit,
// and what writing them risks.
struct CUpdiFieldMeaning
{
    std::uint8_t byFrom;
    std::uint8_t byTo;
    const char* pszMeaning;
    UpdiRisk risk = UpdiRisk::None;
    // What follows from it, for the guard's words; the part's recovery is
    // added to an unreachable one.
    const char* pszConsequence = nullptr;
};

// A field that sets the end of a flash section in blocks, whose words come
// from its value and the part's flash size.
enum class UpdiSection : std::uint8_t
{
    None,
    Boot,     // BOOTEND, BOOTSIZE: the boot section from address 0
    AppCode,  // APPEND, CODESIZE: the end of the boot and application code sections
};

// A field of a fuse byte: its bits, what it does and what its values mean.
struct CUpdiFuseField
{
    const char* pszName;
    std::uint8_t byMask;
    const char* pszWhat;
    std::span<const CUpdiFieldMeaning> meanings = {};
    UpdiSection section = UpdiSection::None;
    unsigned nBlockBytes = 0;  // a section field's unit
};

// One fuse byte: its name, its offset from the fuse base, its fields and the
// value the factory leaves in it.
struct CUpdiFuse
{
    const char* pszName;
    unsigned nOffset;
    std::span<const CUpdiFuseField> fields;
    std::uint8_t byFactory;
};

namespace UpdiFuseTables
{
using M = CUpdiFieldMeaning;
using R = UpdiRisk;

// ---- The watchdog (every family's WDT chapter) ------------------------------
// The period counts cycles of the 1.024 kHz ultra-low-power oscillator. A
// period in the fuse starts the watchdog at reset with its configuration
// locked: the firmware cannot stop it.
inline constexpr const char* kWatchdogLocked = "the watchdog runs from reset, locked: firmware that does not reset it "
                                               "in time restarts the chip over and over (UPDI still reaches it)";
inline constexpr const char* kWindowLocked = "with a time-out period set, the watchdog runs in window mode: a reset "
                                             "of it earlier than the window restarts the chip, as a late one does "
                                             "(UPDI still reaches it)";
inline constexpr const char* kReservedRisk = "not a value the datasheet names: what the chip does with it is unknown";
inline constexpr M kWdtPeriod[] = {
    {0x0, 0x0, "off"},
    {0x1, 0x1, "8 cycles (8 ms)", R::Risky, kWatchdogLocked},
    {0x2, 0x2, "16 cycles (16 ms)", R::Risky, kWatchdogLocked},
    {0x3, 0x3, "32 cycles (32 ms)", R::Risky, kWatchdogLocked},
    {0x4, 0x4, "64 cycles (64 ms)", R::Risky, kWatchdogLocked},
    {0x5, 0x5, "128 cycles (0.128 s)", R::Risky, kWatchdogLocked},
    {0x6, 0x6, "256 cycles (0.256 s)", R::Risky, kWatchdogLocked},
    {0x7, 0x7, "512 cycles (0.512 s)", R::Risky, kWatchdogLocked},
    {0x8, 0x8, "1K cycles (1 s)", R::Risky, kWatchdogLocked},
    {0x9, 0x9, "2K cycles (2 s)", R::Risky, kWatchdogLocked},
    {0xA, 0xA, "4K cycles (4 s)", R::Risky, kWatchdogLocked},
    {0xB, 0xB, "8K cycles (8 s)", R::Risky, kWatchdogLocked},
    {0xC, 0xF, "reserved", R::Risky, kReservedRisk},
};
inline constexpr M kWdtWindow[] = {
    {0x0, 0x0, "window mode off"},
    {0x1, 0x1, "8 cycles (8 ms)", R::Risky, kWindowLocked},
    {0x2, 0x2, "16 cycles (16 ms)", R::Risky, kWindowLocked},
    {0x3, 0x3, "32 cycles (32 ms)", R::Risky, kWindowLocked},
    {0x4, 0x4, "64 cycles (64 ms)", R::Risky, kWindowLocked},
    {0x5, 0x5, "128 cycles (0.128 s)", R::Risky, kWindowLocked},
    {0x6, 0x6, "256 cycles (0.256 s)", R::Risky, kWindowLocked},
    {0x7, 0x7, "512 cycles (0.512 s)", R::Risky, kWindowLocked},
    {0x8, 0x8, "1K cycles (1 s)", R::Risky, kWindowLocked},
    {0x9, 0x9, "2K cycles (2 s)", R::Risky, kWindowLocked},
    {0xA, 0xA, "4K cycles (4 s)", R::Risky, kWindowLocked},
    {0xB, 0xB, "8K cycles (8 s)", R::Risky, kWindowLocked},
    {0xC, 0xF, "reserved", R::Risky, kReservedRisk},
};
inline constexpr CUpdiFuseField kWdtcfg[] = {
    {"WINDOW", 0xF0, "watchdog window period", kWdtWindow},
    {"PERIOD", 0x0F, "watchdog time-out period", kWdtPeriod},
};

// ---- The brown-out detector (BOD chapters) ---------------------------------
inline constexpr const char* kBodHolds = "while the supply is below the brown-out level (LVL) the chip is held in "
                                         "reset: on a board powered below it the chip does not run, and may not answer "
                                         "UPDI, until the supply rises above the level";
inline constexpr M kBodMode[] = {
    {0, 0, "disabled"}, {1, 1, "enabled"}, {2, 2, "sampled"}, {3, 3, "reserved", R::Risky, kReservedRisk}};
inline constexpr M kBodActive[] = {
    {0, 0, "disabled"},
    {1, 1, "enabled", R::Risky, kBodHolds},
    {2, 2, "sampled", R::Risky, kBodHolds},
    {3, 3, "enabled, wake-up halted until the detector is ready", R::Risky, kBodHolds},
};
// tinyAVR 0/1/2, megaAVR 0: three levels the datasheets characterise.
inline constexpr M kBodLevelTiny[] = {
    {0, 0, "BODLEVEL0, 1.8 V"},
    {1, 1, "reserved", R::Risky, kReservedRisk},
    {2, 2, "BODLEVEL2, 2.6 V"},
    {3, 6, "reserved", R::Risky, kReservedRisk},
    {7, 7, "BODLEVEL7, 4.2 V"},
};
inline constexpr M kBodSampTiny[] = {{0, 0, "1 kHz"}, {1, 1, "125 Hz"}};
inline constexpr CUpdiFuseField kBodcfgTiny[] = {
    {"LVL", 0xE0, "brown-out level", kBodLevelTiny},
    {"SAMPFREQ", 0x10, "brown-out sampling frequency", kBodSampTiny},
    {"ACTIVE", 0x0C, "brown-out detector when active", kBodActive},
    {"SLEEP", 0x03, "brown-out detector in sleep", kBodMode},
};
// AVR DA, DB, DD.
inline constexpr M kBodLevelDx[] = {
    {0, 0, "BODLEVEL0, 1.9 V"},
    {1, 1, "BODLEVEL1, 2.45 V"},
    {2, 2, "BODLEVEL2, 2.7 V"},
    {3, 3, "BODLEVEL3, 2.85 V"},
    {4, 7, "reserved", R::Risky, kReservedRisk},
};
inline constexpr M kBodSampDx[] = {{0, 0, "128 Hz"}, {1, 1, "32 Hz"}};
inline constexpr CUpdiFuseField kBodcfgDx[] = {
    {"LVL", 0xE0, "brown-out level", kBodLevelDx},
    {"SAMPFREQ", 0x10, "brown-out sampling frequency", kBodSampDx},
    {"ACTIVE", 0x0C, "brown-out detector when active", kBodActive},
    {"SLEEP", 0x03, "brown-out detector in sleep", kBodMode},
};

// ---- The clock (CLKCTRL chapters) ------------------------------------------
// The UPDI runs on an oscillator of its own, so no clock choice takes it away.
inline constexpr M kFreqsel[] = {
    {0, 0, "reserved", R::Risky, kReservedRisk},
    {1, 1, "16 MHz"},
    {2, 2, "20 MHz"},
    {3, 3, "reserved", R::Risky, kReservedRisk},
};
inline constexpr M kOsclock[] = {{0, 0, "calibration writable"}, {1, 1, "calibration locked"}};
inline constexpr CUpdiFuseField kTinyOsccfg[] = {
    {"OSCLOCK", 0x80, "oscillator calibration lock", kOsclock},
    {"FREQSEL", 0x03, "main oscillator frequency", kFreqsel},
};
inline constexpr M kClksel[] = {
    {0, 0, "the internal high-frequency oscillator (OSCHF)"},
    {1, 1, "the internal 32.768 kHz oscillator (OSC32K)", R::Risky,
     "the chip starts on the 32.768 kHz oscillator: firmware that expects the MHz clock runs hundreds of times "
     "slower (UPDI keeps its own clock)"},
    {2, 7, "reserved", R::Risky, kReservedRisk},
};
inline constexpr CUpdiFuseField kDxOsccfg[] = {{"CLKSEL", 0x07, "clock at start-up", kClksel}};

// ---- Timer/counter D's outputs at reset (tinyAVR 1-series, AVR DA/DB/DD) ---
inline constexpr M kLowHigh[] = {{0, 0, "low"}, {1, 1, "high"}};
inline constexpr M kOffOn[] = {{0, 0, "off"}, {1, 1, "on"}};
inline constexpr CUpdiFuseField kTcd0cfg[] = {
    {"CMPDEN", 0x80, "TCD0 output D enabled at reset", kOffOn}, {"CMPCEN", 0x40, "TCD0 output C enabled at reset", kOffOn},
    {"CMPBEN", 0x20, "TCD0 output B enabled at reset", kOffOn}, {"CMPAEN", 0x10, "TCD0 output A enabled at reset", kOffOn},
    {"CMPD", 0x08, "TCD0 output D default", kLowHigh},          {"CMPC", 0x04, "TCD0 output C default", kLowHigh},
    {"CMPB", 0x02, "TCD0 output B default", kLowHigh},          {"CMPA", 0x01, "TCD0 output A default", kLowHigh},
};

// ---- SYSCFG0: the CRC at start, the reset and UPDI pins, EESAVE ------------
inline constexpr const char* kCrcRisk = "at every reset the chip checks a CRC of these sections and does not start "
                                        "the firmware unless their last bytes hold it (UPDI still reaches it)";
inline constexpr M kCrcsrc[] = {
    {0, 0, "CRC of the whole flash checked at start", R::Risky, kCrcRisk},
    {1, 1, "CRC of the boot section checked at start", R::Risky, kCrcRisk},
    {2, 2, "CRC of the boot and application code sections checked at start", R::Risky, kCrcRisk},
    {3, 3, "no CRC"},
};
inline constexpr M kCrcsel[] = {{0, 0, "CRC-16-CCITT"}, {1, 1, "CRC-32"}};
inline constexpr M kEesave[] = {
    {0, 0, "EEPROM erased with the chip"},
    {1, 1, "EEPROM kept through a chip erase", R::Risky,
     "a chip erase leaves the EEPROM as it is (the erase of a locked chip still clears it)"},
};
// tinyAVR 0/1/2: PA0 is the UPDI pin, RESET or a GPIO. Anything but UPDI takes
// the programming pin away until a 12 V pulse on it.
inline constexpr M kRstpincfgTiny[] = {
    {0, 0, "GPIO: PA0 is an I/O pin", R::Unreachable,
     "PA0, the UPDI pin, becomes an I/O pin at the next reset and no longer answers UPDI"},
    {1, 1, "UPDI: PA0 is the UPDI pin"},
    {2, 2, "RESET: PA0 is the RESET pin", R::Unreachable,
     "PA0, the UPDI pin, becomes the RESET pin at the next reset and no longer answers UPDI"},
    {3, 3, "reserved", R::Unreachable, "PA0, the UPDI pin, is given a reserved function and may no longer answer UPDI"},
};
inline constexpr CUpdiFuseField kTinySyscfg0[] = {
    {"CRCSRC", 0xC0, "CRC checked at start-up", kCrcsrc},
    {"RSTPINCFG", 0x0C, "UPDI/RESET pin", kRstpincfgTiny},
    {"EESAVE", 0x01, "EEPROM through a chip erase", kEesave},
};
// tinyAVR 2-series: the CRC kind, and the NVM's write block time-out.
inline constexpr M kToutdis[] = {{0, 0, "NVM write block time-out on"}, {1, 1, "NVM write block time-out off"}};
inline constexpr CUpdiFuseField kTiny2Syscfg0[] = {
    {"CRCSRC", 0xC0, "CRC checked at start-up", kCrcsrc},
    {"CRCSEL", 0x20, "CRC kind", kCrcsel},
    {"TOUTDIS", 0x10, "NVM write block time-out", kToutdis},
    {"RSTPINCFG", 0x0C, "UPDI/RESET pin", kRstpincfgTiny},
    {"EESAVE", 0x01, "EEPROM through a chip erase", kEesave},
};
// megaAVR 0, AVR DA/DB/DD: the UPDI pin is a pin of its own; RSTPINCFG makes
// PF6 a GPIO or RESET and cannot take UPDI away.
inline constexpr M kRstpincfgPf6[] = {{0, 0, "GPIO: PF6 is a port pin, not RESET"}, {1, 1, "RESET: PF6 is the RESET pin"}};
inline constexpr CUpdiFuseField kMegaSyscfg0[] = {
    {"CRCSRC", 0xC0, "CRC checked at start-up", kCrcsrc},
    {"RSTPINCFG", 0x08, "PF6 pin", kRstpincfgPf6},
    {"EESAVE", 0x01, "EEPROM through a chip erase", kEesave},
};
inline constexpr CUpdiFuseField kDxSyscfg0[] = {
    {"CRCSRC", 0xC0, "CRC checked at start-up", kCrcsrc},
    {"CRCSEL", 0x20, "CRC kind", kCrcsel},
    {"RSTPINCFG", 0x08, "PF6 pin", kRstpincfgPf6},
    {"EESAVE", 0x01, "EEPROM through a chip erase", kEesave},
};
// AVR DD: UPDIPINCFG 0 makes PF7, the UPDI pin, a GPIO, which only a
// high-voltage pulse on RESET undoes.
inline constexpr M kUpdipincfg[] = {
    {0, 0, "GPIO: PF7 is an I/O pin", R::Unreachable,
     "PF7, the UPDI pin, becomes an I/O pin at the next reset and no longer answers UPDI"},
    {1, 1, "UPDI: PF7 is the UPDI pin"},
};
inline constexpr CUpdiFuseField kDdSyscfg0[] = {
    {"CRCSRC", 0xC0, "CRC checked at start-up", kCrcsrc},
    {"CRCSEL", 0x20, "CRC kind", kCrcsel},
    {"UPDIPINCFG", 0x10, "UPDI pin", kUpdipincfg},
    {"RSTPINCFG", 0x08, "PF6 pin", kRstpincfgPf6},
    {"EESAVE", 0x01, "EEPROM through a chip erase", kEesave},
};

// ---- SYSCFG1: the start-up time, and the AVR DB/DD's supply of VDDIO2 ------
inline constexpr M kSut[] = {{0, 0, "0 ms"},  {1, 1, "1 ms"},   {2, 2, "2 ms"},   {3, 3, "4 ms"},
                             {4, 4, "8 ms"},  {5, 5, "16 ms"},  {6, 6, "32 ms"},  {7, 7, "64 ms"}};
inline constexpr CUpdiFuseField kSyscfg1[] = {{"SUT", 0x07, "start-up time", kSut}};
inline constexpr M kMvsyscfg[] = {
    {0, 0, "reserved", R::Risky, kReservedRisk},
    {1, 1, "dual supply: VDDIO2 may differ from VDD"},
    {2, 2, "single supply: VDDIO2 tied to VDD"},
    {3, 3, "reserved", R::Risky, kReservedRisk},
};
inline constexpr CUpdiFuseField kMvioSyscfg1[] = {
    {"MVSYSCFG", 0x18, "multi-voltage I/O supply", kMvsyscfg},
    {"SUT", 0x07, "start-up time", kSut},
};

// ---- The flash sections (NVMCTRL chapters) ---------------------------------
inline constexpr CUpdiFuseField kAppend[] = {
    {"APPEND", 0xFF, "end of the application code section", {}, UpdiSection::AppCode, 256}};
inline constexpr CUpdiFuseField kBootend[] = {{"BOOTEND", 0xFF, "end of the boot section", {}, UpdiSection::Boot, 256}};
inline constexpr CUpdiFuseField kCodesize[] = {
    {"CODESIZE", 0xFF, "end of the application code section", {}, UpdiSection::AppCode, 512}};
inline constexpr CUpdiFuseField kBootsize[] = {{"BOOTSIZE", 0xFF, "size of the boot section", {}, UpdiSection::Boot, 512}};

// ---- The families' fuse bytes ----------------------------------------------
// Factory values: OSCCFG 20 MHz; SYSCFG0 with the pin as UPDI and no CRC (the
// bits no field names read 1); SYSCFG1 the longest start-up time.
inline constexpr CUpdiFuse kTiny01Fuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},        {"BODCFG", 1, kBodcfgTiny, 0x00}, {"OSCCFG", 2, kTinyOsccfg, 0x02},
    {"TCD0CFG", 4, kTcd0cfg, 0x00},      {"SYSCFG0", 5, kTinySyscfg0, 0xF6}, {"SYSCFG1", 6, kSyscfg1, 0x07},
    {"APPEND", 7, kAppend, 0x00},        {"BOOTEND", 8, kBootend, 0x00},
};
// The 0-series has no timer/counter D, and so no TCD0CFG.
inline constexpr CUpdiFuse kTiny0Fuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},        {"BODCFG", 1, kBodcfgTiny, 0x00}, {"OSCCFG", 2, kTinyOsccfg, 0x02},
    {"SYSCFG0", 5, kTinySyscfg0, 0xF6},  {"SYSCFG1", 6, kSyscfg1, 0x07},   {"APPEND", 7, kAppend, 0x00},
    {"BOOTEND", 8, kBootend, 0x00},
};
inline constexpr CUpdiFuse kTiny2Fuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},        {"BODCFG", 1, kBodcfgTiny, 0x00}, {"OSCCFG", 2, kTinyOsccfg, 0x02},
    {"SYSCFG0", 5, kTiny2Syscfg0, 0xF6}, {"SYSCFG1", 6, kSyscfg1, 0x07},   {"APPEND", 7, kAppend, 0x00},
    {"BOOTEND", 8, kBootend, 0x00},
};
inline constexpr CUpdiFuse kMegaFuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},        {"BODCFG", 1, kBodcfgTiny, 0x00}, {"OSCCFG", 2, kTinyOsccfg, 0x02},
    {"SYSCFG0", 5, kMegaSyscfg0, 0xC0},  {"SYSCFG1", 6, kSyscfg1, 0x07},   {"APPEND", 7, kAppend, 0x00},
    {"BOOTEND", 8, kBootend, 0x00},
};
// AVR DA: RESET as GPIO, no CRC; the shortest start-up time.
inline constexpr CUpdiFuse kDaFuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},        {"BODCFG", 1, kBodcfgDx, 0x00},   {"OSCCFG", 2, kDxOsccfg, 0x00},
    {"TCD0CFG", 4, kTcd0cfg, 0x00},      {"SYSCFG0", 5, kDxSyscfg0, 0xC0}, {"SYSCFG1", 6, kSyscfg1, 0x00},
    {"CODESIZE", 7, kCodesize, 0x00},    {"BOOTSIZE", 8, kBootsize, 0x00},
};
// AVR DB: the same and the VDDIO2 supply, dual at the factory.
inline constexpr CUpdiFuse kDbFuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},        {"BODCFG", 1, kBodcfgDx, 0x00},     {"OSCCFG", 2, kDxOsccfg, 0x00},
    {"TCD0CFG", 4, kTcd0cfg, 0x00},      {"SYSCFG0", 5, kDxSyscfg0, 0xC0},   {"SYSCFG1", 6, kMvioSyscfg1, 0x08},
    {"CODESIZE", 7, kCodesize, 0x00},    {"BOOTSIZE", 8, kBootsize, 0x00},
};
// AVR DD: and the UPDI pin a fuse can take, a UPDI pin at the factory.
inline constexpr CUpdiFuse kDdFuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},        {"BODCFG", 1, kBodcfgDx, 0x00},     {"OSCCFG", 2, kDxOsccfg, 0x00},
    {"TCD0CFG", 4, kTcd0cfg, 0x00},      {"SYSCFG0", 5, kDdSyscfg0, 0xD0},   {"SYSCFG1", 6, kMvioSyscfg1, 0x08},
    {"CODESIZE", 7, kCodesize, 0x00},    {"BOOTSIZE", 8, kBootsize, 0x00},
};
}  // namespace UpdiFuseTables
