#pragma once

#include "UpdiParts.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The UPDI parts' fuse bytes in words, and the guard over a fuse write: what
// info, the window's fuse dialog and a fuse write say of a value, all from the
// fuse rows of UpdiFuses.h.

// One field of a fuse byte decoded.
struct CUpdiFieldValue
{
    std::string strField;    // "RSTPINCFG"
    std::string strBits;     // its bits as they stand, highest first: "01"
    std::uint8_t byValue;    // the same packed from the field's lowest bit
    std::string strMeaning;  // "UPDI: PA0 is the UPDI pin"
};

// The field's value within byByte, packed from its lowest bit, and back.
std::uint8_t UpdiFieldValue(const CUpdiFuseField& field, std::uint8_t byByte);
std::uint8_t WithUpdiFieldValue(const CUpdiFuseField& field, std::uint8_t byByte, std::uint8_t byFieldValue);
// What the value byFieldValue of `field` means on `part` (a section's end in
// bytes of its flash).
std::string UpdiFieldMeaning(const CUpdiPart& part, const CUpdiFuseField& field, std::uint8_t byFieldValue);

// Every field of `fuse` with the value byValue gives it, in the table's order.
std::vector<CUpdiFieldValue> DecodeUpdiFuse(const CUpdiPart& part, const CUpdiFuse& fuse, std::uint8_t byValue);
// The same in one line per field: "RSTPINCFG=01 UPDI: PA0 is the UPDI pin".
std::string DescribeUpdiFuse(const CUpdiPart& part, const CUpdiFuse& fuse, std::uint8_t byValue);

// What a field's value risks, in words for a message.
struct CUpdiFuseHazard
{
    UpdiRisk risk;                // Risky or Unreachable
    std::string strBits;          // "RSTPINCFG=00 (GPIO: PA0 is an I/O pin)"
    std::string strConsequence;   // what follows at the next reset
    std::string strRecovery;      // an unreachable one's way back: "a 12 V pulse on the UPDI pin"
};

// The hazards of writing byValue to `fuse` on `part`, field by field; empty
// for a value that risks nothing.
std::vector<CUpdiFuseHazard> UpdiFuseHazards(const CUpdiPart& part, const CUpdiFuse& fuse, std::uint8_t byValue);
// The worst of them: Unreachable is refused without --force, Risky is said.
UpdiRisk UpdiFuseVerdict(std::span<const CUpdiFuseHazard> hazards);
// The guard's words for a write of byValue to `fuse`, one hazard a line, for
// the programmer's message, empty when the value risks nothing: an
// unreachable value says the bit, what it does and how the chip comes back,
// then that it is refused (bForce false) or written as forced; a risky one is
// said as a warning.
std::string UpdiFuseWarning(const CUpdiPart& part, const CUpdiFuse& fuse, std::uint8_t byValue, bool bForce);
