#pragma once

#include <cstdint>
#include <span>

// The fuse bytes of the UPDI parts: their names, offsets from the part's fuse
// base, their fields and the factory values. Debian's avr-libc has no headers
// for these parts, so every field here is taken from the family's datasheet
// (its "FUSE - Configuration and User Fuses" chapter), named in each table.
// Unlike the classic parts a UPDI fuse field holds its value as written: a
// bit that is 1 is set, not unprogrammed.

// A field of a fuse byte: its bits and what it does.
struct CUpdiFuseField
{
    const char* pszName;
    std::uint8_t byMask;
    const char* pszWhat;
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
// Shared by every family: the watchdog and the brown-out detector.
inline constexpr CUpdiFuseField kWdtcfg[] = {
    {"PERIOD", 0x0F, "watchdog time-out period"},
    {"WINDOW", 0xF0, "watchdog window period"},
};
inline constexpr CUpdiFuseField kBodcfg[] = {
    {"SLEEP", 0x03, "brown-out detector in sleep"},
    {"ACTIVE", 0x0C, "brown-out detector when active"},
    {"SAMPFREQ", 0x10, "brown-out sampling frequency"},
    {"LVL", 0xE0, "brown-out level"},
};
inline constexpr CUpdiFuseField kAppend[] = {{"APPEND", 0xFF, "end of the application code section, in 256-byte blocks"}};
inline constexpr CUpdiFuseField kBootend[] = {{"BOOTEND", 0xFF, "end of the boot section, in 256-byte blocks"}};
inline constexpr CUpdiFuseField kCodesize[] = {{"CODESIZE", 0xFF, "size of the application code section, in 512-byte pages"}};
inline constexpr CUpdiFuseField kBootsize[] = {{"BOOTSIZE", 0xFF, "size of the boot section, in 512-byte pages"}};
inline constexpr CUpdiFuseField kSyscfg1[] = {{"SUT", 0x07, "start-up time"}};

// tinyAVR 0-, 1- and 2-series datasheets: RSTPINCFG selects what PA0, the
// UPDI pin, is: 0 GPIO, 1 UPDI, 2 RESET. Anything but UPDI takes the
// programming pin away until a 12 V pulse on it.
inline constexpr CUpdiFuseField kTinyOsccfg[] = {
    {"FREQSEL", 0x03, "main oscillator frequency (1 = 16 MHz, 2 = 20 MHz)"},
    {"OSCLOCK", 0x80, "oscillator calibration locked"},
};
// Timer/counter D's outputs at reset (tinyAVR 1-series, AVR DA/DB/DD).
inline constexpr CUpdiFuseField kTinyTcd0cfg[] = {
    {"CMPA", 0x01, "TCD0 output A default"},   {"CMPB", 0x02, "TCD0 output B default"},
    {"CMPC", 0x04, "TCD0 output C default"},   {"CMPD", 0x08, "TCD0 output D default"},
    {"CMPAEN", 0x10, "TCD0 output A enable"},  {"CMPBEN", 0x20, "TCD0 output B enable"},
    {"CMPCEN", 0x40, "TCD0 output C enable"},  {"CMPDEN", 0x80, "TCD0 output D enable"},
};
inline constexpr CUpdiFuseField kTinySyscfg0[] = {
    {"EESAVE", 0x01, "EEPROM kept through a chip erase"},
    {"RSTPINCFG", 0x0C, "UPDI/RESET pin: 0 GPIO, 1 UPDI, 2 RESET"},
    {"CRCSRC", 0xC0, "CRC checked at start-up"},
};
inline constexpr CUpdiFuseField kTiny2Syscfg0[] = {
    {"EESAVE", 0x01, "EEPROM kept through a chip erase"},
    {"RSTPINCFG", 0x0C, "UPDI/RESET pin: 0 GPIO, 1 UPDI, 2 RESET"},
    {"TOUTDIS", 0x10, "NVM write block time-out disabled"},
    {"CRCSEL", 0x20, "CRC kind"},
    {"CRCSRC", 0xC0, "CRC checked at start-up"},
};
// Factory values: OSCCFG 20 MHz; SYSCFG0 with the pin as UPDI and no CRC;
// SYSCFG1 the longest start-up time.
inline constexpr CUpdiFuse kTiny01Fuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},   {"BODCFG", 1, kBodcfg, 0x00},       {"OSCCFG", 2, kTinyOsccfg, 0x02},
    {"TCD0CFG", 4, kTinyTcd0cfg, 0x00}, {"SYSCFG0", 5, kTinySyscfg0, 0xF6}, {"SYSCFG1", 6, kSyscfg1, 0x07},
    {"APPEND", 7, kAppend, 0x00},   {"BOOTEND", 8, kBootend, 0x00},
};
// The 0-series has no timer/counter D, and so no TCD0CFG.
inline constexpr CUpdiFuse kTiny0Fuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},   {"BODCFG", 1, kBodcfg, 0x00},       {"OSCCFG", 2, kTinyOsccfg, 0x02},
    {"SYSCFG0", 5, kTinySyscfg0, 0xF6}, {"SYSCFG1", 6, kSyscfg1, 0x07}, {"APPEND", 7, kAppend, 0x00},
    {"BOOTEND", 8, kBootend, 0x00},
};
inline constexpr CUpdiFuse kTiny2Fuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},  {"BODCFG", 1, kBodcfg, 0x00},        {"OSCCFG", 2, kTinyOsccfg, 0x02},
    {"SYSCFG0", 5, kTiny2Syscfg0, 0xF6}, {"SYSCFG1", 6, kSyscfg1, 0x07}, {"APPEND", 7, kAppend, 0x00},
    {"BOOTEND", 8, kBootend, 0x00},
};

// megaAVR 0-series datasheet: the UPDI pin is a pin of its own; RSTPINCFG
// makes PF6 a GPIO or RESET and cannot take UPDI away.
inline constexpr CUpdiFuseField kMegaSyscfg0[] = {
    {"EESAVE", 0x01, "EEPROM kept through a chip erase"},
    {"RSTPINCFG", 0x08, "PF6: 0 GPIO, 1 RESET"},
    {"CRCSRC", 0xC0, "CRC checked at start-up"},
};
inline constexpr CUpdiFuse kMegaFuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},  {"BODCFG", 1, kBodcfg, 0x00},       {"OSCCFG", 2, kTinyOsccfg, 0x02},
    {"SYSCFG0", 5, kMegaSyscfg0, 0xC0}, {"SYSCFG1", 6, kSyscfg1, 0x07}, {"APPEND", 7, kAppend, 0x00},
    {"BOOTEND", 8, kBootend, 0x00},
};

// AVR DA and DB datasheets: a UPDI pin of its own; RSTPINCFG makes PF6 a GPIO
// or RESET. The AVR DD adds UPDIPINCFG: 0 makes the UPDI pin a GPIO, which
// only a high-voltage pulse on RESET undoes.
inline constexpr CUpdiFuseField kDxOsccfg[] = {{"CLKSEL", 0x0F, "clock at start-up (0 = the high-frequency oscillator)"}};
inline constexpr CUpdiFuseField kDxSyscfg0[] = {
    {"EESAVE", 0x01, "EEPROM kept through a chip erase"},
    {"RSTPINCFG", 0x08, "PF6: 0 GPIO, 1 RESET"},
    {"CRCSEL", 0x20, "CRC kind"},
    {"CRCSRC", 0xC0, "CRC checked at start-up"},
};
inline constexpr CUpdiFuseField kDdSyscfg0[] = {
    {"EESAVE", 0x01, "EEPROM kept through a chip erase"},
    {"RSTPINCFG", 0x08, "PF6: 0 GPIO, 1 RESET"},
    {"UPDIPINCFG", 0x10, "UPDI pin: 0 GPIO, 1 UPDI"},
    {"CRCSEL", 0x20, "CRC kind"},
    {"CRCSRC", 0xC0, "CRC checked at start-up"},
};
inline constexpr CUpdiFuse kDxFuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},   {"BODCFG", 1, kBodcfg, 0x00},       {"OSCCFG", 2, kDxOsccfg, 0x00},
    {"TCD0CFG", 4, kTinyTcd0cfg, 0x00},
    {"SYSCFG0", 5, kDxSyscfg0, 0xC0}, {"SYSCFG1", 6, kSyscfg1, 0x00},   {"CODESIZE", 7, kCodesize, 0x00},
    {"BOOTSIZE", 8, kBootsize, 0x00},
};
inline constexpr CUpdiFuse kDdFuses[] = {
    {"WDTCFG", 0, kWdtcfg, 0x00},   {"BODCFG", 1, kBodcfg, 0x00},       {"OSCCFG", 2, kDxOsccfg, 0x00},
    {"TCD0CFG", 4, kTinyTcd0cfg, 0x00},
    {"SYSCFG0", 5, kDdSyscfg0, 0xD0}, {"SYSCFG1", 6, kSyscfg1, 0x00},   {"CODESIZE", 7, kCodesize, 0x00},
    {"BOOTSIZE", 8, kBootsize, 0x00},
};
}  // namespace UpdiFuseTables
