#pragma once

#include "PartRow.h"
#include "PartsMega.h"
#include "PartsTiny.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The parts, the ATmega163 first: it is the default. A family's parts follow
// each other, the families in the order of the Part menu.
inline constexpr CPart kParts[] = {
    PartTable::kAtmega163,   PartTable::kAtmega8,     PartTable::kAtmega16,    PartTable::kAtmega32,
    PartTable::kAtmega64A,   PartTable::kAtmega128A,  PartTable::kAtmega8515,  PartTable::kAtmega8535,
    PartTable::kAtmega162,   PartTable::kAtmega48PA,  PartTable::kAtmega88PA,  PartTable::kAtmega168PA,
    PartTable::kAtmega328P,  PartTable::kAtmega48,    PartTable::kAtmega88,    PartTable::kAtmega168,
    PartTable::kAtmega328,   PartTable::kLgt8f88p,    PartTable::kLgt8f168p,   PartTable::kLgt8f328p,
    PartTable::kAtmega48PB,  PartTable::kAtmega88PB,  PartTable::kAtmega168PB,
    PartTable::kAtmega328PB, PartTable::kAtmega164PA, PartTable::kAtmega324PA, PartTable::kAtmega644PA,
    PartTable::kAtmega1284P, PartTable::kAtmega164A,  PartTable::kAtmega324A,  PartTable::kAtmega324P,
    PartTable::kAtmega644,   PartTable::kAtmega1284,  PartTable::kAtmega324PB,  PartTable::kAtmega640,   PartTable::kAtmega1280,  PartTable::kAtmega1281,
    PartTable::kAtmega2560,  PartTable::kAtmega2561,  PartTable::kAtmega128RFA1, PartTable::kAtmega64RFR2, PartTable::kAtmega128RFR2,
    PartTable::kAtmega256RFR2, PartTable::kAtmega644RFR2, PartTable::kAtmega1284RFR2, PartTable::kAtmega2564RFR2,
    PartTable::kAtmega32U4,  PartTable::kAtmega16U4,  PartTable::kAtmega8U2,
    PartTable::kAtmega16U2,  PartTable::kAtmega32U2,  PartTable::kAt90usb82,   PartTable::kAt90usb162,
    PartTable::kAt90usb646,  PartTable::kAt90usb1286, PartTable::kAt90can32,   PartTable::kAt90can64,
    PartTable::kAt90can128,  PartTable::kAtmega32M1,  PartTable::kAtmega64M1,  PartTable::kAt90pwm2,    PartTable::kAt90pwm2b,
    PartTable::kAt90pwm216,  PartTable::kAtmega165,
    PartTable::kAtmega165P,  PartTable::kAtmega169,   PartTable::kAtmega169A,  PartTable::kAtmega325,
    PartTable::kAtmega325P,  PartTable::kAtmega3250,  PartTable::kAtmega3250P, PartTable::kAtmega329,
    PartTable::kAtmega329P,  PartTable::kAtmega3290,  PartTable::kAtmega3290P, PartTable::kAtmega645,
    PartTable::kAtmega645P,  PartTable::kAtmega6450,  PartTable::kAtmega6450P, PartTable::kAtmega649,
    PartTable::kAtmega649P,  PartTable::kAtmega6490,  PartTable::kAtmega6490P,
    PartTable::kAttiny13A,   PartTable::kAttiny25,    PartTable::kAttiny45,    PartTable::kAttiny85,
    PartTable::kAttiny24A,   PartTable::kAttiny44A,   PartTable::kAttiny84A,   PartTable::kAttiny43U,   PartTable::kAttiny261A,
    PartTable::kAttiny461A,  PartTable::kAttiny861A,  PartTable::kAttiny26,  PartTable::kAttiny2313,  PartTable::kAttiny4313,
    PartTable::kAttiny441,   PartTable::kAttiny841,   PartTable::kAttiny1634,  PartTable::kAttiny828,   PartTable::kAttiny48,
    PartTable::kAttiny88,    PartTable::kAttiny87,    PartTable::kAttiny167,
};

// Every row gives what no parent can: a name, a signature, its sizes, its
// write times, its fuse bytes and clock sources.
static_assert(std::ranges::all_of(kParts, [](const CPart& part) {
    return part.pszName[0] != '\0' && part.abySignature[0] == 0x1E && part.nFlashBytes % part.nPageBytes == 0 &&
           part.nEepromBytes != 0 && part.timing.nWritePageUs != 0 && part.timing.nChipEraseUs != 0 &&
           part.timing.nWriteEepromUs != 0 && part.timing.nWriteFuseUs != 0 && part.timing.nWriteLockUs != 0 &&
           !part.low.bits.empty() && !part.high.bits.empty() && !part.clocks.empty();
}));

inline constexpr const CPart& kAtmega163Part = kParts[0];
// The clock and write times the programmer and the simulated chip start from
// before a part is chosen.
inline constexpr const CChipTiming& kAtmega163Timing = kAtmega163Part.timing;

// The most EEPROM any part has: what a file is held against while the part is
// not known yet.
inline constexpr unsigned kMaxEepromBytes = [] {
    unsigned nBytes = 0;
    for (const CPart& part : kParts)
        nBytes = std::max(nBytes, part.nEepromBytes);
    return nBytes;
}();

// The most flash any part has: room enough for a read of any of them.
inline constexpr unsigned kMaxFlashBytes = [] {
    unsigned nBytes = 0;
    for (const CPart& part : kParts)
        nBytes = std::max(nBytes, part.nFlashBytes);
    return nBytes;
}();

// The part named strName or one of its aliases (any case), or nullptr.
const CPart* FindPart(std::string_view strName);
// The parts of `parts` whose signature is aby, in the table's order: more than
// one where two chips answer alike (a clone, a chip inside a module), which
// the signature cannot tell apart.
std::vector<const CPart*> PartsWithSignature(std::span<const std::uint8_t, 3> aby,
                                             std::span<const CPart> parts = kParts);
// The same over ISP: the parts of `parts` with that signature that answer the
// serial programming instructions. A clone reached through its bootloader
// alone (Logic Green's) gives no answer there, so the chip that did is its
// original.
std::vector<const CPart*> PartsAnsweringIsp(std::span<const std::uint8_t, 3> aby,
                                            std::span<const CPart> parts = kParts);
// The part whose signature is aby, or nullptr where no part has it, or more
// than one: a shared signature is never taken for one of them.
const CPart* FindPartBySignature(std::span<const std::uint8_t, 3> aby);
// The parts' names for a message: "ATmega328P", "ATmega328P or LGT8F328P",
// "A, B or C".
std::string PartNames(const std::vector<const CPart*>& parts);
