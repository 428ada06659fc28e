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

// The part's row for that byte.
const CConfigLayout& ConfigLayout(const CPart& part, ConfigByte which);
// The bits the part uses in that byte; the others read as 1 and ignore writes.
std::uint8_t UsedBits(const CPart& part, ConfigByte which);
// The used bits serial programming can change: what a read-back compares.
std::uint8_t WritableBits(const CPart& part, ConfigByte which);
// The named bit of `which`, or nullptr.
const CConfigBit* FindBit(const CPart& part, ConfigByte which, std::string_view strName);

// Where a fuse bit sits: its byte and its bit. Parts keep the same bit in
// different bytes (EESAVE is in the ATtiny13A's low fuse, the ATmega328P's
// high one), so a bit is looked up by name in all three.
struct CFuseBitPlace
{
    ConfigByte which;
    int nBit;
};
// The named bit in the low, high or extended fuse, or std::nullopt.
std::optional<CFuseBitPlace> FindFuseBit(const CPart& part, std::string_view strName);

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
