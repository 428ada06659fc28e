#include "FuseBits.h"

#include "Names.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <iterator>

// The configuration bytes of each part as its datasheet gives them, the bits
// under avr-libc's names. A fuse bit is programmed when it reads 0.
namespace
{
using M = CFieldMeaning;

// ---- What the values of the fields mean ---------------------------------
constexpr M kBoden[] = {{0, 0, "brown-out detection on"}, {1, 1, "brown-out detection off"}};
constexpr M kBodLevel1[] = {{0, 0, "brown-out at 4.0 V"}, {1, 1, "brown-out at 2.7 V"}};
constexpr M kBodLevel3[] = {{0, 3, "reserved"},
                            {4, 4, "brown-out at 4.3 V"},
                            {5, 5, "brown-out at 2.7 V"},
                            {6, 6, "brown-out at 1.8 V"},
                            {7, 7, "brown-out detection off"}};
constexpr M kSpien[] = {{0, 0, "serial programming enabled"}, {1, 1, "serial programming disabled"}};
constexpr M kRstdisbl[] = {{0, 0, "RESET is an I/O pin: no serial programming"}, {1, 1, "RESET pin resets"}};
constexpr M kDwen[] = {{0, 0, "debugWIRE on the RESET pin: no serial programming"}, {1, 1, "debugWIRE off"}};
constexpr M kWdton[] = {{0, 0, "watchdog always on"}, {1, 1, "watchdog under software control"}};
constexpr M kEesave[] = {{0, 0, "EEPROM kept through chip erase"}, {1, 1, "EEPROM erased with the chip"}};
constexpr M kCkopt[] = {{0, 0, "full-swing oscillator, XTAL capacitors on"}, {1, 1, "low-power oscillator"}};
constexpr M kBootrst[] = {{0, 0, "reset starts the boot section"}, {1, 1, "reset starts at address 0"}};
constexpr M kJtagen[] = {{0, 0, "JTAG on"}, {1, 1, "JTAG off"}};
constexpr M kOcden[] = {{0, 0, "on-chip debugging on"}, {1, 1, "on-chip debugging off"}};
constexpr M kCkdiv8[] = {{0, 0, "clock divided by 8"}, {1, 1, "clock not divided"}};
constexpr M kCkout[] = {{0, 0, "clock output on CLKO"}, {1, 1, "no clock output"}};
constexpr M kSelfprgen[] = {{0, 0, "self-programming (SPM) allowed"}, {1, 1, "self-programming off"}};
// Boot section sizes in words, BOOTSZ1..0 = 00 the largest.
constexpr M kBoot128[] = {{0, 0, "1024 words"}, {1, 1, "512 words"}, {2, 2, "256 words"}, {3, 3, "128 words"}};
constexpr M kBoot256[] = {{0, 0, "2048 words"}, {1, 1, "1024 words"}, {2, 2, "512 words"}, {3, 3, "256 words"}};
// Start-up times with an internal oscillator; other clock sources share the
// bits with CKSEL0 and have tables of their own.
constexpr M kSutRc[] = {{0, 0, "start-up 6 CK (brown-out detection on)"},
                        {1, 1, "start-up 6 CK + 4.1 ms (fast rising power)"},
                        {2, 2, "start-up 6 CK + 65 ms (slowly rising power)"},
                        {3, 3, "reserved"}};
constexpr M kSutM328p[] = {{0, 0, "start-up 6 CK + 14 CK (brown-out detection on)"},
                           {1, 1, "start-up 6 CK + 14 CK + 4.1 ms (fast rising power)"},
                           {2, 2, "start-up 6 CK + 14 CK + 65 ms (slowly rising power)"},
                           {3, 3, "reserved"}};
constexpr M kSutRc14[] = {{0, 0, "start-up 6 CK + 14 CK (brown-out detection on)"},
                          {1, 1, "start-up 6 CK + 14 CK + 4 ms (fast rising power)"},
                          {2, 2, "start-up 6 CK + 14 CK + 64 ms (slowly rising power)"},
                          {3, 3, "reserved"}};
constexpr M kSutTiny2313[] = {{0, 0, "start-up 14 CK (brown-out detection on)"},
                              {1, 1, "start-up 14 CK + 4 ms (fast rising power)"},
                              {2, 2, "start-up 14 CK + 64 ms (slowly rising power)"},
                              {3, 3, "reserved"}};
// The lock byte: LB2..1, BLB02..01, BLB12..11; the mode numbers are the
// datasheets' (and avr-libc's LB_MODE_n, BLB0_MODE_n, BLB1_MODE_n).
constexpr M kLb[] = {{0, 0, "mode 3: flash and EEPROM can be neither written nor read"},
                     {1, 1, "reserved"},
                     {2, 2, "mode 2: flash and EEPROM can no longer be written"},
                     {3, 3, "mode 1: no memory lock"}};
constexpr M kBlb0[] = {{0, 0, "mode 3: SPM may not write the application section, LPM in the boot section may not read it"},
                       {1, 1, "mode 4: LPM in the boot section may not read the application section"},
                       {2, 2, "mode 2: SPM may not write the application section"},
                       {3, 3, "mode 1: application section unrestricted"}};
constexpr M kBlb1[] = {{0, 0, "mode 3: SPM may not write the boot section, LPM in the application section may not read it"},
                       {1, 1, "mode 4: LPM in the application section may not read the boot section"},
                       {2, 2, "mode 2: SPM may not write the boot section"},
                       {3, 3, "mode 1: boot section unrestricted"}};

// ---- Clock sources --------------------------------------------------------
using K = ClockKind;
constexpr CClockSource kClockM163[] = {
    {0, 1, K::ExternalClock, 0, "external clock"},
    {2, 4, K::InternalRc, 1000, "internal RC oscillator 1 MHz"},
    {5, 7, K::ExternalRc, 0, "external RC oscillator"},
    {8, 9, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {10, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};
constexpr CClockSource kClockM8[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::InternalRc, 1000, "internal RC oscillator 1 MHz"},
    {2, 2, K::InternalRc, 2000, "internal RC oscillator 2 MHz"},
    {3, 3, K::InternalRc, 4000, "internal RC oscillator 4 MHz"},
    {4, 4, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {5, 8, K::ExternalRc, 0, "external RC oscillator"},
    {9, 9, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {10, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};
constexpr CClockSource kClockM328p[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {4, 5, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {6, 7, K::Crystal, 0, "full-swing crystal oscillator"},
    {8, 15, K::Crystal, 0, "low-power crystal oscillator"},
};
constexpr CClockSource kClockT85[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Pll, 16000, "PLL 16 MHz"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    // The ATtiny15 mode runs the chip on the 6.4 MHz RC through the PLL,
    // divided by 4.
    {3, 3, K::Pll, 1600, "ATtiny15 compatibility mode, 1.6 MHz"},
    {4, 4, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {5, 5, K::Reserved, 0, "reserved"},
    {6, 6, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {7, 7, K::Reserved, 0, "reserved"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};
constexpr CClockSource kClockT2313[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 3, K::InternalRc, 4000, "internal RC oscillator 4 MHz"},
    {4, 5, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {6, 7, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};

// ---- Bits -----------------------------------------------------------------
constexpr CConfigBit kLock6[] = {{"LB1", 0},   {"LB2", 1},   {"BLB01", 2},
                                 {"BLB02", 3}, {"BLB11", 4}, {"BLB12", 5}};
constexpr CConfigBit kLock2[] = {{"LB1", 0}, {"LB2", 1}};
constexpr CConfigField kLockFields6[] = {
    {"BLB1", 0x30, "boot section lock", kBlb1},
    {"BLB0", 0x0C, "application section lock", kBlb0},
    {"LB", 0x03, "memory lock", kLb},
};
constexpr CConfigField kLockFields2[] = {{"LB", 0x03, "memory lock", kLb}};

constexpr CConfigField kCksel{"CKSEL", 0x0F, "clock source"};

// ATmega163
constexpr CConfigBit kM163Low[] = {{"CKSEL0", 0}, {"CKSEL1", 1}, {"CKSEL2", 2}, {"CKSEL3", 3},
                                   {"SPIEN", 5},  {"BODEN", 6},  {"BODLEVEL", 7}};
constexpr CConfigField kM163LowFields[] = {
    {"BODLEVEL", 0x80, "brown-out level", kBodLevel1},
    {"BODEN", 0x40, "brown-out detection", kBoden},
    {"SPIEN", 0x20, "serial programming", kSpien},
    kCksel,
};
constexpr CConfigBit kM163High[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}};
constexpr CConfigField kM163HighFields[] = {
    {"BOOTSZ", 0x06, "boot section size", kBoot128},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};

// ATmega8, ATmega16, ATmega32: the same low fuse.
constexpr CConfigBit kM8Low[] = {{"CKSEL0", 0}, {"CKSEL1", 1}, {"CKSEL2", 2}, {"CKSEL3", 3},
                                 {"SUT0", 4},   {"SUT1", 5},   {"BODEN", 6},  {"BODLEVEL", 7}};
constexpr CConfigField kM8LowFields[] = {
    {"BODLEVEL", 0x80, "brown-out level", kBodLevel1},
    {"BODEN", 0x40, "brown-out detection", kBoden},
    {"SUT", 0x30, "start-up time", kSutRc},
    kCksel,
};
constexpr CConfigBit kM8High[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"EESAVE", 3},
                                  {"CKOPT", 4},   {"SPIEN", 5},   {"WDTON", 6},   {"RSTDISBL", 7}};
constexpr CConfigField kM8HighFields[] = {
    {"RSTDISBL", 0x80, "reset pin", kRstdisbl},
    {"WDTON", 0x40, "watchdog", kWdton},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"CKOPT", 0x10, "oscillator options", kCkopt},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot128},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
constexpr CConfigBit kM16High[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"EESAVE", 3},
                                   {"CKOPT", 4},   {"SPIEN", 5},   {"JTAGEN", 6},  {"OCDEN", 7}};
constexpr CConfigField kM16HighFields[] = {
    {"OCDEN", 0x80, "on-chip debugging", kOcden},
    {"JTAGEN", 0x40, "JTAG interface", kJtagen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"CKOPT", 0x10, "oscillator options", kCkopt},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot128},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
constexpr CConfigField kM32HighFields[] = {
    {"OCDEN", 0x80, "on-chip debugging", kOcden},
    {"JTAGEN", 0x40, "JTAG interface", kJtagen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"CKOPT", 0x10, "oscillator options", kCkopt},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot256},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};

// ATmega328P, ATtiny85, ATtiny2313: the same low fuse.
constexpr CConfigBit kNewLow[] = {{"CKSEL0", 0}, {"CKSEL1", 1}, {"CKSEL2", 2}, {"CKSEL3", 3},
                                  {"SUT0", 4},   {"SUT1", 5},   {"CKOUT", 6},  {"CKDIV8", 7}};
constexpr CConfigField kM328pLowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x30, "start-up time", kSutM328p},
    kCksel,
};
constexpr CConfigBit kM328pHigh[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"EESAVE", 3},
                                     {"WDTON", 4},   {"SPIEN", 5},   {"DWEN", 6},    {"RSTDISBL", 7}};
constexpr CConfigField kM328pHighFields[] = {
    {"RSTDISBL", 0x80, "reset pin", kRstdisbl},
    {"DWEN", 0x40, "debugWIRE", kDwen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"WDTON", 0x10, "watchdog", kWdton},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot256},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
constexpr CConfigBit kM328pExt[] = {{"BODLEVEL0", 0}, {"BODLEVEL1", 1}, {"BODLEVEL2", 2}};
constexpr CConfigField kM328pExtFields[] = {{"BODLEVEL", 0x07, "brown-out level", kBodLevel3}};

constexpr CConfigField kT85LowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x30, "start-up time", kSutRc14},
    kCksel,
};
constexpr CConfigBit kT85High[] = {{"BODLEVEL0", 0}, {"BODLEVEL1", 1}, {"BODLEVEL2", 2}, {"EESAVE", 3},
                                   {"WDTON", 4},     {"SPIEN", 5},     {"DWEN", 6},      {"RSTDISBL", 7}};
constexpr CConfigField kT85HighFields[] = {
    {"RSTDISBL", 0x80, "reset pin", kRstdisbl},
    {"DWEN", 0x40, "debugWIRE", kDwen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"WDTON", 0x10, "watchdog", kWdton},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BODLEVEL", 0x07, "brown-out level", kBodLevel3},
};
constexpr CConfigBit kSelfprgenExt[] = {{"SELFPRGEN", 0}};
constexpr CConfigField kSelfprgenExtFields[] = {{"SELFPRGEN", 0x01, "self-programming", kSelfprgen}};

constexpr CConfigField kT2313LowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x30, "start-up time", kSutTiny2313},
    kCksel,
};
constexpr CConfigBit kT2313High[] = {{"RSTDISBL", 0}, {"BODLEVEL0", 1}, {"BODLEVEL1", 2}, {"BODLEVEL2", 3},
                                     {"WDTON", 4},    {"SPIEN", 5},     {"EESAVE", 6},    {"DWEN", 7}};
constexpr CConfigField kT2313HighFields[] = {
    {"DWEN", 0x80, "debugWIRE", kDwen},
    {"EESAVE", 0x40, "EEPROM through chip erase", kEesave},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"WDTON", 0x10, "watchdog", kWdton},
    {"BODLEVEL", 0x0E, "brown-out level", kBodLevel3},
    {"RSTDISBL", 0x01, "reset pin", kRstdisbl},
};

constexpr CConfigLayout kNoByte{{}, {}, 0xFF};
constexpr CConfigLayout kLockByte6{kLock6, kLockFields6, 0xFF};
constexpr CConfigLayout kLockByte2{kLock2, kLockFields2, 0xFF};

// In the order of kParts. SPIEN is named everywhere but serial programming
// cannot change it; the ATmega163 even reads it as 1.
const CPartConfig kConfigs[] = {
    {"ATmega163", {kM163Low, kM163LowFields, 0xF2, 0x20, 0x20}, {kM163High, kM163HighFields, 0xFF}, kNoByte,
     kLockByte6, kClockM163},
    {"ATmega8", {kM8Low, kM8LowFields, 0xE1}, {kM8High, kM8HighFields, 0xD9, 0x20}, kNoByte, kLockByte6, kClockM8},
    {"ATmega16", {kM8Low, kM8LowFields, 0xE1}, {kM16High, kM16HighFields, 0x99, 0x20}, kNoByte, kLockByte6,
     kClockM8},
    {"ATmega32", {kM8Low, kM8LowFields, 0xE1}, {kM16High, kM32HighFields, 0x99, 0x20}, kNoByte, kLockByte6,
     kClockM8},
    {"ATmega328P", {kNewLow, kM328pLowFields, 0x62}, {kM328pHigh, kM328pHighFields, 0xD9, 0x20},
     {kM328pExt, kM328pExtFields, 0xFF}, kLockByte6, kClockM328p},
    {"ATtiny85", {kNewLow, kT85LowFields, 0x62}, {kT85High, kT85HighFields, 0xDF, 0x20},
     {kSelfprgenExt, kSelfprgenExtFields, 0xFF}, kLockByte2, kClockT85},
    {"ATtiny2313", {kNewLow, kT2313LowFields, 0x64}, {kT2313High, kT2313HighFields, 0xDF, 0x20},
     {kSelfprgenExt, kSelfprgenExtFields, 0xFF}, kLockByte2, kClockT2313},
};
static_assert(std::size(kConfigs) == std::size(kParts));

std::string Binary(std::uint8_t byValue, int nWidth)
{
    std::string str;
    for (int n = nWidth - 1; n >= 0; --n)
        str += (byValue >> n) & 1 ? '1' : '0';
    return str;
}

std::string Hex(unsigned n, int nDigits)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%0*X", nDigits, n);
    return sz;
}

bool Programmed(const CPart& part, ConfigByte which, std::uint8_t byValue, std::string_view strBit)
{
    const CConfigBit* pBit = FindBit(part, which, strBit);
    return pBit && !((byValue >> pBit->nBit) & 1);
}

const char* NeedsOnBoard(ClockKind kind)
{
    switch (kind)
    {
    case ClockKind::ExternalClock:
        return "the chip runs only while a clock signal drives its XTAL1 (CLKI) pin";
    case ClockKind::ExternalRc:
        return "the chip runs only with a resistor and a capacitor on its XTAL1 pin";
    case ClockKind::Crystal:
        return "the chip runs only with a crystal or ceramic resonator on XTAL1 and XTAL2";
    case ClockKind::LowFreqCrystal:
        return "the chip runs only with a 32.768 kHz crystal on XTAL1 and XTAL2";
    case ClockKind::Reserved:
        return "a reserved clock selection: the chip may not run at all";
    case ClockKind::InternalRc:
    case ClockKind::Internal128k:
    case ClockKind::Pll:
        break;
    }
    return nullptr;
}

constexpr const char* kNoAnswer = "; without it the chip no longer answers the programmer";
constexpr const char* kHighVoltage = "; only a high-voltage programmer can undo it";
}  // namespace

const char* ConfigByteName(ConfigByte which)
{
    switch (which)
    {
    case ConfigByte::Low:
        return "low fuse";
    case ConfigByte::High:
        return "high fuse";
    case ConfigByte::Ext:
        return "extended fuse";
    case ConfigByte::Lock:
        return "lock byte";
    }
    return "";
}

const CPartConfig& PartConfig(const CPart& part)
{
    for (std::size_t n = 0; n < std::size(kParts); ++n)
        if (&kParts[n] == &part || Names::Same(kConfigs[n].pszPart, part.pszName))
            return kConfigs[n];
    return kConfigs[0];
}

const CConfigLayout& ConfigLayout(const CPart& part, ConfigByte which)
{
    const CPartConfig& config = PartConfig(part);
    switch (which)
    {
    case ConfigByte::Low:
        return config.low;
    case ConfigByte::High:
        return config.high;
    case ConfigByte::Ext:
        return config.ext;
    case ConfigByte::Lock:
        return config.lock;
    }
    return config.low;
}

std::uint8_t UsedBits(const CPart& part, ConfigByte which)
{
    switch (which)
    {
    case ConfigByte::Low:
        return part.byFuseLowUsed;
    case ConfigByte::High:
        return part.byFuseHighUsed;
    case ConfigByte::Ext:
        return part.byFuseExtUsed;
    case ConfigByte::Lock:
        return part.byLockUsed;
    }
    return 0;
}

std::uint8_t WritableBits(const CPart& part, ConfigByte which)
{
    return static_cast<std::uint8_t>(UsedBits(part, which) & ~ConfigLayout(part, which).bySerialFixed);
}

const CConfigBit* FindBit(const CPart& part, ConfigByte which, std::string_view strName)
{
    for (const CConfigBit& bit : ConfigLayout(part, which).bits)
        if (Names::Same(bit.pszName, strName))
            return &bit;
    return nullptr;
}

std::uint8_t FieldValue(const CConfigField& field, std::uint8_t byByte)
{
    return static_cast<std::uint8_t>((byByte & field.byMask) >> std::countr_zero(field.byMask));
}

std::uint8_t WithFieldValue(const CConfigField& field, std::uint8_t byByte, std::uint8_t byFieldValue)
{
    const auto byShifted = static_cast<std::uint8_t>(byFieldValue << std::countr_zero(field.byMask));
    return static_cast<std::uint8_t>((byByte & ~field.byMask) | (byShifted & field.byMask));
}

const CClockSource* ClockSource(const CPart& part, std::uint8_t byLow)
{
    const std::uint8_t byCksel = byLow & 0x0F;
    for (const CClockSource& clock : PartConfig(part).clocks)
        if (byCksel >= clock.byFrom && byCksel <= clock.byTo)
            return &clock;
    return nullptr;
}

std::string FieldMeaning(const CPart& part, const CConfigField& field, std::uint8_t byFieldValue,
                         std::uint8_t byByte)
{
    const std::string_view strName = field.pszName;
    if (strName == "CKSEL")
    {
        const CClockSource* pClock = ClockSource(part, byFieldValue);
        return pClock ? pClock->pszMeaning : "reserved";
    }
    if (strName == "SUT")
    {
        // The rows are the internal oscillators'; with a clock from outside,
        // SUT and CKSEL0 together pick from that source's own table.
        const CClockSource* pClock = ClockSource(part, byByte);
        if (!pClock || pClock->nKhz == 0)
            return "start-up time " + std::to_string(byFieldValue) + " of the clock source";
    }
    for (const CFieldMeaning& meaning : field.meanings)
        if (byFieldValue >= meaning.byFrom && byFieldValue <= meaning.byTo)
        {
            if (strName == "BOOTSZ")
            {
                const unsigned nWords = static_cast<unsigned>(std::strtoul(meaning.pszMeaning, nullptr, 10));
                return std::string("boot section ") + meaning.pszMeaning + " from word " +
                       Hex(part.FlashWords() - nWords, 4);
            }
            return meaning.pszMeaning;
        }
    if (field.meanings.empty() && std::popcount(field.byMask) == 1)
        return byFieldValue ? "unprogrammed" : "programmed";
    return "reserved";
}

std::string FieldLabel(const CPart& part, ConfigByte which, const CConfigField& field)
{
    const std::string strName = field.pszName;
    const CConfigBit* pHigh = nullptr;
    const CConfigBit* pLow = nullptr;
    for (const CConfigBit& bit : ConfigLayout(part, which).bits)
        if ((field.byMask >> bit.nBit) & 1)
        {
            if (!pHigh || bit.nBit > pHigh->nBit)
                pHigh = &bit;
            if (!pLow || bit.nBit < pLow->nBit)
                pLow = &bit;
        }
    if (!pHigh || pHigh == pLow)
        return strName;
    // The low bit's number: "0" of CKSEL0, "11" of BLB11.
    const std::string_view strLow = pLow->pszName;
    const std::size_t nDigits = strLow.find_last_not_of("0123456789") + 1;
    return std::string(pHigh->pszName) + ".." + std::string(strLow.substr(nDigits));
}

std::vector<CFieldValue> DecodeByte(const CPart& part, ConfigByte which, std::uint8_t byValue)
{
    std::vector<CFieldValue> fields;
    const CConfigLayout& layout = ConfigLayout(part, which);
    for (const CConfigField& field : layout.fields)
    {
        const std::uint8_t byField = FieldValue(field, byValue);
        std::string strMeaning;
        if ((field.byMask & layout.byReadsOne) == field.byMask)
            strMeaning = "reads 1 over the cable and cannot be changed by it";
        else
        {
            strMeaning = FieldMeaning(part, field, byField, byValue);
            // Writing it unprogrammed leaves it as it is.
            if ((field.byMask & layout.bySerialFixed) == field.byMask && byField != 0)
                strMeaning += " (cannot be changed over the cable)";
        }
        fields.push_back({field.pszName, Binary(byField, std::popcount(field.byMask)), byField,
                          std::move(strMeaning), FieldLabel(part, which, field)});
    }
    return fields;
}

std::string DescribeByte(const CPart& part, ConfigByte which, std::uint8_t byValue)
{
    std::string str;
    for (const CFieldValue& field : DecodeByte(part, which, byValue))
        str += field.strLabel + "=" + field.strBits + " " + field.strMeaning + "\n";
    return str;
}

std::vector<CFuseHazard> FuseHazards(const CPart& part, ConfigByte which, std::uint8_t byValue)
{
    std::vector<CFuseHazard> hazards;
    if (which == ConfigByte::Lock)
        return hazards;
    const CConfigLayout& layout = ConfigLayout(part, which);
    if (const CConfigBit* pSpien = FindBit(part, which, "SPIEN");
        pSpien && !((layout.bySerialFixed >> pSpien->nBit) & 1) && ((byValue >> pSpien->nBit) & 1))
        hazards.push_back({"SPIEN unprogrammed",
                           std::string("serial programming is switched off at the next reset") + kHighVoltage});
    if (Programmed(part, which, byValue, "RSTDISBL"))
        hazards.push_back({"RSTDISBL programmed", std::string("the RESET pin becomes an I/O pin and the chip no "
                                                              "longer enters serial programming") +
                                                      kHighVoltage});
    if (Programmed(part, which, byValue, "DWEN"))
        hazards.push_back({"DWEN programmed", std::string("the RESET pin becomes the debugWIRE line and the chip "
                                                          "no longer enters serial programming") +
                                                  kHighVoltage});
    if (which == ConfigByte::Low && FindBit(part, which, "CKSEL0"))
    {
        const CClockSource* pClock = ClockSource(part, byValue);
        const char* pszNeeds = pClock ? NeedsOnBoard(pClock->kind) : "a reserved clock selection";
        if (pszNeeds)
            hazards.push_back({"CKSEL3..0=" + Binary(byValue & 0x0F, 4) + " (" +
                                   (pClock ? pClock->pszMeaning : "reserved") + ")",
                               std::string(pszNeeds) +
                                   (pClock && pClock->kind != ClockKind::Reserved ? kNoAnswer : "")});
    }
    return hazards;
}

std::optional<unsigned> InternalClockKhz(const CPart& part, std::uint8_t byLow, std::uint8_t /*byHigh*/,
                                         std::uint8_t /*byExt*/)
{
    const CClockSource* pClock = ClockSource(part, byLow);
    if (!pClock || pClock->nKhz == 0)
        return std::nullopt;
    return Programmed(part, ConfigByte::Low, byLow, "CKDIV8") ? pClock->nKhz / 8 : pClock->nKhz;
}

unsigned SlowestInternalClockKhz(const CPart& part)
{
    unsigned nKhz = 0;
    for (const CClockSource& clock : PartConfig(part).clocks)
        if (clock.nKhz != 0 && (nKhz == 0 || clock.nKhz < nKhz))
            nKhz = clock.nKhz;
    return FindBit(part, ConfigByte::Low, "CKDIV8") ? nKhz / 8 : nKhz;
}
