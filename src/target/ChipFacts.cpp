#include "ChipFacts.h"

namespace ChipFacts
{
namespace
{
constexpr unsigned X = kOutside;
constexpr unsigned R = kReserved;
constexpr CFuseBit kNone{0, 0};
constexpr CFuseBit kHigh08{1, 0x08};  // EESAVE of most
constexpr CFuseBit kSpien{1, 0x20};

// The clock selections shared by several chips.
#define KORVEX_M8_CKSEL {X, 1000, 2000, 4000, 8000, X, X, X, X, X, X, X, X, X, X, X}
#define KORVEX_M328_CKSEL {X, R, 8000, 128, X, X, X, X, X, X, X, X, X, X, X, X}
#define KORVEX_T84_CKSEL {X, R, 8000, R, 128, R, X, R, X, X, X, X, X, X, X, X}
#define KORVEX_T861_CKSEL {X, 16000, 8000, 128, X, X, X, X, X, X, X, X, X, X, X, X}
#define KORVEX_T841_CKSEL {X, R, 8000, R, 32, R, X, R, X, X, X, X, X, X, X, X}
#define KORVEX_USB_CKSEL {X, R, 8000, R, R, R, R, R, X, X, X, X, X, X, X, X}
// The PB parts have no full-swing oscillator (011x reserved); the ATtiny48/88
// run on their own oscillators or a clock from the board, CKSEL3..2 = 11.
#define KORVEX_M328PB_CKSEL {X, R, 8000, 128, X, X, R, R, X, X, X, X, X, X, X, X}
#define KORVEX_T88_CKSEL {R, R, R, R, R, R, R, R, R, R, R, R, X, R, 8000, 128}
#define KORVEX_USB128_CKSEL {X, R, 8000, R, X, X, R, R, X, X, X, X, X, X, X, X}
#define KORVEX_CAN_CKSEL {X, R, 8000, R, X, X, X, X, X, X, X, X, X, X, X, X}
// The PLL runs from a clock on the board (0001) or the RC oscillator (0011).
#define KORVEX_M1_CKSEL {X, X, 8000, 16000, R, R, R, R, X, X, X, X, X, X, X, X}
#define KORVEX_T167_CKSEL {X, R, 8000, 128, X, X, X, X, X, X, X, X, X, X, X, X}
#define KORVEX_LCD_CKSEL {X, R, 8000, R, R, R, X, X, X, X, X, X, X, X, X, X}
// The transceiver's crystal (011x) is on the board: its clock is the board's.
#define KORVEX_RF_CKSEL {X, R, 8000, 128, R, R, X, X, R, R, R, R, R, R, R, R}
// The ATtiny828's CKSEL is two bits: its low fuse's bits 3..2 are unused.
#define KORVEX_T828_CKSEL {X, R, 8000, 32, X, R, 8000, 32, X, R, 8000, 32, X, R, 8000, 32}
#define KORVEX_T2313_CKSEL {X, R, 4000, 4000, 8000, 8000, 128, 128, X, X, X, X, X, X, X, X}

constexpr CChipFacts kChips[] = {
    // The ATmega163's SPIEN reads as 1 over the cable: it cannot be seen there.
    {"ATmega163", kNone, 0, kNone, kNone, {1, 0}, 0, {X, X, 1000, 1000, 1000, X, X, X, X, X, X, X, X, X, X, X}},
    {"ATmega8", kHigh08, 0, {1, 0x80}, kNone, kSpien, 0, KORVEX_M8_CKSEL},
    {"ATmega16", kHigh08, 0, kNone, kNone, kSpien, 0, KORVEX_M8_CKSEL},
    {"ATmega32", kHigh08, 0, kNone, kNone, kSpien, 0, KORVEX_M8_CKSEL},
    {"ATmega64A", kHigh08, 0, kNone, kNone, kSpien, 0, KORVEX_M8_CKSEL},
    {"ATmega128A", kHigh08, 0, kNone, kNone, kSpien, 0, KORVEX_M8_CKSEL},
    {"ATmega8515", kHigh08, 0, kNone, kNone, kSpien, 0, KORVEX_M8_CKSEL},
    {"ATmega8535", kHigh08, 0, kNone, kNone, kSpien, 0, KORVEX_M8_CKSEL},
    {"ATmega162", kHigh08, 4, kNone, kNone, kSpien, 0x80, {X, R, 8000, R, X, X, R, R, X, X, X, X, X, X, X, X}},
    {"ATmega48PA", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega88PA", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega168PA", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega328P", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega48", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega88", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega168", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega328", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"LGT8F88P", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"LGT8F168P", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"LGT8F328P", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega48PB", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328PB_CKSEL},
    {"ATmega88PB", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328PB_CKSEL},
    {"ATmega168PB", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328PB_CKSEL},
    {"ATmega328PB", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M328PB_CKSEL},
    {"ATmega164PA", kHigh08, 4, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega324PA", kHigh08, 4, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega644PA", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega1284P", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega164A", kHigh08, 4, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega324A", kHigh08, 4, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega324P", kHigh08, 4, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega644", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega1284", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega324PB", kHigh08, 4, kNone, kNone, kSpien, 0x80, KORVEX_M328PB_CKSEL},
    {"ATmega640", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega1280", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega1281", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega2560", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega2561", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_M328_CKSEL},
    {"ATmega128RFA1", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_RF_CKSEL},
    {"ATmega64RFR2", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_RF_CKSEL},
    {"ATmega128RFR2", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_RF_CKSEL},
    {"ATmega256RFR2", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_RF_CKSEL},
    {"ATmega644RFR2", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_RF_CKSEL},
    {"ATmega1284RFR2", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_RF_CKSEL},
    {"ATmega2564RFR2", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_RF_CKSEL},
    {"ATmega32U4", kHigh08, 4, kNone, kNone, kSpien, 0x80, KORVEX_USB_CKSEL},
    {"ATmega16U2", kHigh08, 4, {1, 0x40}, {1, 0x80}, kSpien, 0x80, KORVEX_USB_CKSEL},
    {"ATmega16U4", kHigh08, 4, kNone, kNone, kSpien, 0x80, KORVEX_USB_CKSEL},
    {"ATmega8U2", kHigh08, 4, {1, 0x40}, {1, 0x80}, kSpien, 0x80, KORVEX_USB_CKSEL},
    {"ATmega32U2", kHigh08, 4, {1, 0x40}, {1, 0x80}, kSpien, 0x80, KORVEX_USB_CKSEL},
    {"AT90USB82", kHigh08, 4, {1, 0x40}, {1, 0x80}, kSpien, 0x80, KORVEX_USB_CKSEL},
    {"AT90USB162", kHigh08, 4, {1, 0x40}, {1, 0x80}, kSpien, 0x80, KORVEX_USB_CKSEL},
    {"AT90USB646", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_USB128_CKSEL},
    {"AT90USB1286", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_USB128_CKSEL},
    // CKSEL1..0 sit below SUT1..0: the four bits repeat the two's clocks.
    {"ATtiny13A", {0, 0x40}, 4, {1, 0x01}, {1, 0x08}, {0, 0x80}, 0x10,
     {X, 4800, 9600, 128, X, 4800, 9600, 128, X, 4800, 9600, 128, X, 4800, 9600, 128}},
    // ATtiny15 compatibility mode (0011) keeps the ATtiny15's clocks: the RC
    // oscillator, calibrated to 6.4 MHz, runs the PLL (x4, the 25.6 MHz
    // peripheral clock) and, divided by 4, the core at 1.6 MHz.
    {"ATtiny25", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, {X, 16000, 8000, 1600, 128, R, X, R, X, X, X, X, X, X, X, X}},
    {"ATtiny45", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, {X, 16000, 8000, 1600, 128, R, X, R, X, X, X, X, X, X, X, X}},
    {"ATtiny85", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, {X, 16000, 8000, 1600, 128, R, X, R, X, X, X, X, X, X, X, X}},
    {"ATtiny24A", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T84_CKSEL},
    {"ATtiny44A", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T84_CKSEL},
    {"ATtiny84A", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T84_CKSEL},
    {"ATtiny43U", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T84_CKSEL},
    {"ATtiny261A", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T861_CKSEL},
    {"ATtiny461A", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T861_CKSEL},
    {"ATtiny861A", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T861_CKSEL},
    // PLLCK with CKSEL 0001 (the PLL) is left to the 1 MHz RC oscillator's entry.
    {"ATtiny26", {1, 0x04}, 0, {1, 0x10}, kNone, {1, 0x08}, 0, KORVEX_M8_CKSEL, true},
    {"ATtiny2313", {1, 0x40}, 4, {1, 0x01}, {1, 0x80}, kSpien, 0x80, KORVEX_T2313_CKSEL},
    {"ATtiny4313", {1, 0x40}, 4, {1, 0x01}, {1, 0x80}, kSpien, 0x80, KORVEX_T2313_CKSEL},
    {"ATtiny441", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T841_CKSEL},
    {"ATtiny841", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T841_CKSEL},
    {"ATtiny1634", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T841_CKSEL},
    {"ATtiny828", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T828_CKSEL},
    {"AT90CAN32", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_CAN_CKSEL},
    {"AT90CAN64", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_CAN_CKSEL},
    {"AT90CAN128", kHigh08, 8, kNone, kNone, kSpien, 0x80, KORVEX_CAN_CKSEL},
    {"ATmega32M1", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M1_CKSEL},
    {"ATmega64M1", kHigh08, 8, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M1_CKSEL},
    {"ATtiny87", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T167_CKSEL},
    {"ATtiny167", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T167_CKSEL},
    {"AT90PWM2", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M1_CKSEL},
    {"AT90PWM2B", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M1_CKSEL},
    {"AT90PWM216", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_M1_CKSEL},
    {"ATmega165", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega165P", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega169", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega169A", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    // RSTDISBL is bit 0 of the extended fuse.
    {"ATmega325", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega325P", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega3250", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega3250P", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega329", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega329P", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega3290", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega3290P", kHigh08, 4, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega645", kHigh08, 8, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega645P", kHigh08, 8, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega6450", kHigh08, 8, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega6450P", kHigh08, 8, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega649", kHigh08, 8, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega649P", kHigh08, 8, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega6490", kHigh08, 8, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATmega6490P", kHigh08, 8, {2, 0x01}, kNone, kSpien, 0x80, KORVEX_LCD_CKSEL},
    {"ATtiny48", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T88_CKSEL},
    {"ATtiny88", kHigh08, 4, {1, 0x80}, {1, 0x40}, kSpien, 0x80, KORVEX_T88_CKSEL},
};
}  // namespace

const CChipFacts* Find(std::string_view strPart)
{
    for (const CChipFacts& facts : kChips)
        if (strPart == facts.pszPart)
            return &facts;
    return nullptr;
}
}  // namespace ChipFacts
