#pragma once

#include "Parts.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The four configuration bytes a serial programmer reads and writes.
enum class ConfigByte
{
    Low,
    High,
    Ext,
    Lock
};

// "low fuse", "high fuse", "extended fuse", "lock byte".
const char* ConfigByteName(ConfigByte which);

// One bit of a configuration byte under avr-libc's name: "CKSEL0" is the
// header's FUSE_CKSEL0, "LB1" and "BLB01" are the lock bits.
struct CConfigBit
{
    const char* pszName;
    std::uint8_t nBit;
};

// What the values byFrom..byTo of a field mean. A value holds the field's bits
// packed from its lowest (CKSEL3..0 = 0100 is 4).
struct CFieldMeaning
{
    std::uint8_t byFrom;
    std::uint8_t byTo;
    const char* pszMeaning;
};

// Where a clock selection takes the clock from.
enum class ClockKind : std::uint8_t
{
    ExternalClock,   // a clock signal on XTAL1 / CLKI
    ExternalRc,      // a resistor and capacitor on XTAL1
    Crystal,         // a crystal or ceramic resonator
    LowFreqCrystal,  // a 32.768 kHz watch crystal
    InternalRc,      // the calibrated RC oscillator
    Internal128k,    // the 128 kHz (watchdog) oscillator
    Pll,             // the PLL fed by the RC oscillator
    Reserved,        // not a clock the part knows
};

// The clock sources CKSEL selects: values byFrom..byTo of CKSEL3..0.
struct CClockSource
{
    std::uint8_t byFrom;
    std::uint8_t byTo;
    ClockKind kind;
    unsigned nKhz;  // before CKDIV8, for the sources inside the chip; 0 otherwise
    const char* pszMeaning;
};

// A field: one bit or several that act together (CKSEL, SUT, BOOTSZ,
// BODLEVEL; the lock byte's LB, BLB0 and BLB1).
struct CConfigField
{
    const char* pszName;
    std::uint8_t byMask;  // its bits within the byte
    // What the field is about, for a label: "clock source", "brown-out level".
    const char* pszWhat;
    // What each value means. A one-bit field with no rows reads "programmed"
    // (0) or "unprogrammed" (1); CKSEL's values are the part's clock sources.
    std::span<const CFieldMeaning> meanings = {};
};

// One configuration byte of a part.
struct CConfigLayout
{
    std::span<const CConfigBit> bits;
    std::span<const CConfigField> fields;
    std::uint8_t byFactory;  // as the chip leaves the factory, read over the cable
    // Named bits that serial programming cannot change (SPIEN).
    std::uint8_t bySerialFixed = 0;
    // Named bits that read as 1 over the cable whatever they hold (the
    // ATmega163's SPIEN): outside the part's used mask.
    std::uint8_t byReadsOne = 0;
};

// The configuration bytes of one part.
struct CPartConfig
{
    const char* pszPart;
    CConfigLayout low;
    CConfigLayout high;
    CConfigLayout ext;  // no bits on parts without an extended fuse
    CConfigLayout lock;
    std::span<const CClockSource> clocks;
};

// The table of `part`'s configuration bytes (every part of kParts has one).
const CPartConfig& PartConfig(const CPart& part);
const CConfigLayout& ConfigLayout(const CPart& part, ConfigByte which);
// The bits the part uses in that byte (as the parts table's byFuseLowUsed...).
std::uint8_t UsedBits(const CPart& part, ConfigByte which);
// The used bits serial programming can change: what a read-back compares.
std::uint8_t WritableBits(const CPart& part, ConfigByte which);
// The named bit of `which`, or nullptr.
const CConfigBit* FindBit(const CPart& part, ConfigByte which, std::string_view strName);

// One field of a byte decoded.
struct CFieldValue
{
    std::string strField;    // "CKSEL", "BOOTSZ", "SPIEN", "LB"
    std::string strBits;     // its bits as they stand, highest first: "0010"
    std::uint8_t byValue;    // the same packed from the field's lowest bit
    std::string strMeaning;  // "internal RC oscillator 8 MHz", "boot section 128 words ..."
    std::string strLabel;    // the field's bits by name: "CKSEL3..0", "BLB02..01", "SPIEN"
};

// What the value byFieldValue of `field` means in a byte that reads byByte
// (the start-up time SUT selects depends on the clock source CKSEL selects).
std::string FieldMeaning(const CPart& part, const CConfigField& field, std::uint8_t byFieldValue,
                         std::uint8_t byByte);
// The field's value within byByte, packed from its lowest bit, and back.
std::uint8_t FieldValue(const CConfigField& field, std::uint8_t byByte);
std::uint8_t WithFieldValue(const CConfigField& field, std::uint8_t byByte, std::uint8_t byFieldValue);
// The clock source the low fuse byLow selects.
const CClockSource* ClockSource(const CPart& part, std::uint8_t byLow);

// The field's bits by name, highest first: "CKSEL3..0", "BLB12..11", "EESAVE".
std::string FieldLabel(const CPart& part, ConfigByte which, const CConfigField& field);

// Every field of `which` with the value byValue gives it, in the table's order.
std::vector<CFieldValue> DecodeByte(const CPart& part, ConfigByte which, std::uint8_t byValue);
// The same in one line per field, "CKSEL3..0=0010 internal RC oscillator 8 MHz".
std::string DescribeByte(const CPart& part, ConfigByte which, std::uint8_t byValue);

// A value that would stop the chip answering a serial programmer: the bit(s)
// and what follows, in words for a message.
struct CFuseHazard
{
    std::string strBits;
    std::string strConsequence;
};

// The hazards of writing byValue to `which` on `part` (SPIEN unprogrammed where
// serial programming can change it, RSTDISBL programmed, DWEN programmed, a
// clock source needing a part on the board: external clock, crystal,
// resonator, external RC). Empty for a safe value.
std::vector<CFuseHazard> FuseHazards(const CPart& part, ConfigByte which, std::uint8_t byValue);

// The clock the chip runs on with these fuse values when it comes from inside
// the chip (RC, 128 kHz, PLL; CKDIV8 applied), in kHz; std::nullopt when it
// comes from outside (external clock, crystal, resonator, RC).
std::optional<unsigned> InternalClockKhz(const CPart& part, std::uint8_t byLow, std::uint8_t byHigh,
                                         std::uint8_t byExt);

// The slowest clock the part's own oscillators can give it (CKDIV8 applied
// where the part has it), in kHz: a serial clock safe for it reaches any chip
// that runs from inside.
unsigned SlowestInternalClockKhz(const CPart& part);
