#pragma once

#include <cstdint>

// The programming cable between the PC's parallel port and the ATmega163.
//
//   DB-25 pin   port register, bit      signal   direction
//   ---------   ---------------------   ------   -----------------
//       2       data    bit 0 (D0)      SCK      PC -> chip
//       3       data    bit 1 (D1)      RESET    PC -> chip (low = programming)
//       1       control bit 0 (nStrobe) MOSI     PC -> chip
//      10       status  bit 6 (nAck)    MISO     chip -> PC
//   18-25       ground
//
// Bits are pin-level: 1 is a high pin, after CParallelPort has undone the
// inversions of the port hardware.
namespace Cable
{
enum class Register : std::uint8_t { Data, Status, Control };

struct Line
{
    Register reg;
    std::uint8_t mask;  // the one bit of that register
    int nPin;           // DB-25 pin
};

inline constexpr Line Sck{Register::Data, 0x01, 2};
inline constexpr Line Reset{Register::Data, 0x02, 3};
inline constexpr Line Mosi{Register::Control, 0x01, 1};
inline constexpr Line Miso{Register::Status, 0x40, 10};
}  // namespace Cable
