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

// What one value of a field means. byValue holds the field's bits packed from
// its lowest (CKSEL3..0 = 0b0100 is 4).
struct CFieldMeaning
{
    std::uint8_t byValue;
    const char* pszMeaning;
};

// A field: one bit or several that act together (CKSEL, SUT, BOOTSZ,
// BODLEVEL; the lock byte's LB, BLB0 and BLB1).
struct CConfigField
{
    const char* pszName;
    std::uint8_t byMask;  // its bits within the byte
    // What each value means. A one-bit field with no rows reads "programmed"
    // (0) or "unprogrammed" (1) followed by pszWhat.
    std::span<const CFieldMeaning> meanings;
    // What the field is about, for a label: "Clock source", "Brown-out level".
    const char* pszWhat;
};

// One configuration byte of a part.
struct CConfigLayout
{
    std::span<const CConfigBit> bits;
    std::span<const CConfigField> fields;
    std::uint8_t byFactory;  // as the chip leaves the factory, read over the cable
    // Named bits that serial programming cannot change (SPIEN). Among them, those
    // that read as 1 over the cable (the ATmega163's SPIEN) are outside the
    // part's used mask.
    std::uint8_t bySerialFixed;
};

// The configuration bytes of one part.
struct CPartConfig
{
    const char* pszPart;
    CConfigLayout low;
    CConfigLayout high;
    CConfigLayout ext;  // no bits on parts without an extended fuse
    CConfigLayout lock;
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
    std::string strMeaning;  // "internal RC oscillator 8 MHz", "programmed: ..."
};

// Every field of `which` with the value byValue gives it, in the table's order.
std::vector<CFieldValue> DecodeByte(const CPart& part, ConfigByte which, std::uint8_t byValue);
// The same in one line per field, "CKSEL=0010 internal RC oscillator 8 MHz".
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
