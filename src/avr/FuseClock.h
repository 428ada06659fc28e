#pragma once

#include "FuseBits.h"

#include <cstdint>
#include <optional>

// A low-frequency crystal is a 32.768 kHz watch crystal on every part that can
// run on one. In whole kHz it is rounded down: an SCK timed for 32 kHz has
// phases a little longer than the crystal needs, never shorter.
inline constexpr unsigned kLowFreqCrystalKhz = 32;

// The clock these fuse values give the chip when the fuses alone tell it: its
// own oscillator (InternalClockKhz) or a low-frequency crystal, CKDIV8 applied,
// in kHz; std::nullopt when a part on the board sets it (an external clock, a
// crystal or resonator of any frequency, an external RC).
std::optional<unsigned> FuseClockKhz(const CPart& part, std::uint8_t byLow, std::uint8_t byHigh, std::uint8_t byExt);

// The slowest of those clocks the part can be set to, CKDIV8 applied where the
// part has it: a serial clock safe for it reaches any chip whose clock the
// fuses tell.
unsigned SlowestFuseClockKhz(const CPart& part);
