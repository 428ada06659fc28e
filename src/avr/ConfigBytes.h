#pragma once

#include <cstdint>
#include <span>

// What a part's configuration bytes (the fuse bytes and the lock byte) are
// made of: their bits, the fields the bits form, what each field's values
// mean, and the clock sources CKSEL selects. A fuse bit is programmed when it
// reads 0.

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

    // The bits the part uses: the named ones but those that read as 1. The
    // others read as 1 and ignore writes.
    constexpr std::uint8_t Used() const
    {
        unsigned nNamed = 0;
        for (const CConfigBit& bit : bits)
            nNamed |= 1u << bit.nBit;
        return static_cast<std::uint8_t>(nNamed & ~unsigned{byReadsOne});
    }
};
