#pragma once

#include "Parts.h"
#include "SerialLink.h"

#include <optional>
#include <string>

class CBurner;
class CPanel;

// What a board asks of a bootloader burn: the bytes and the file its core's
// boards.txt gives, the clock the board runs its chip on.
struct CBootloaderBurn
{
    std::string strBoard;  // for the texts: "Arduino UNO"
    std::optional<BYTE> byLowFuse, byHighFuse, byExtFuse, byUnlockBits, byLockBits;
    std::string strHexFile;  // "" with bFusesOnly
    // The board's clock (build.f_cpu). A low fuse that takes the clock from
    // outside the chip is the board's word that this clock is on it.
    unsigned nClockKhz = 0;
    // The EEPROM through the erase: EESAVE programmed for it where the part
    // has the fuse and the lock bits leave the fuses writable, else read
    // before and written back after.
    bool bKeepEeprom = false;
    // The fuses alone: no erase, no bootloader, no lock bits.
    bool bFusesOnly = false;
};

// The Arduino IDE's Burn Bootloader as one operation of the burner, composed
// of its own: the bootloader's file loaded first (a file that cannot be used
// touches no chip), then chip erase, the unlock bits, the extended, high and
// low fuse, the bootloader's program and verify, and the lock bits, each read
// back. It stops at the first step that fails, saying which. The part is the
// burner's (the front end chose the board's).
class CBootloaderBurner
{
public:
    CBootloaderBurner(CBurner& burner, CPanel& panel) : m_burner(burner), m_panel(panel) {}

    // bForce: the fuse guard's questions are answered yes beforehand. A low
    // fuse whose only hazard is a clock from outside passes without a
    // question when the board runs the chip on that clock.
    void Burn(const CBootloaderBurn& burn, bool bForce);

private:
    // The steps inside the burn's operation; false once one has failed.
    bool KeepEepromBefore(const CBootloaderBurn& burn);
    bool ReadEepromToKeep();
    bool WriteFuses(const CBootloaderBurn& burn, bool bForce);
    // After the low fuse: the clock the chip now runs on, for the rest.
    void UseBoardClock(const CBootloaderBurn& burn);
    bool Stopped(const char* pszStep);

    CBurner& m_burner;
    CPanel& m_panel;
    std::vector<BYTE> m_abyEeprom;  // the EEPROM read before the erase
    bool m_bEepromReadBack = false;
    // The clock source the board's low fuse selected outside the chip, once written.
    std::string m_strClockFromBoard;
};
