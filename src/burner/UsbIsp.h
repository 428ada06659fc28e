#pragma once

#include "Programmer.h"
#include "UsbDevice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CPanel;
class CSerialLink;
class CSleep;

// What the USB programmers that clock the ISP instructions themselves (the
// USBasp, the USBtinyISP) share on the host's side.
namespace UsbIsp
{
// Programming Enable and the read instructions: they change no memory, so
// the blocks read ahead stay good across them.
bool ReadsOnly(const BYTE* pSend);

// An SCK in words ("187.5 kHz", "500 Hz"); pszUnknown for 0 (not known).
std::string SckWords(unsigned long nHz, const char* pszUnknown);

// The target did not echo Programming Enable through the programmer pszName
// at the SCK strSck, chosen for a target clock of nClockKhz; or, with
// bSckRefused, the firmware's own SCK, which it would not change.
std::string NoAnswer(const char* pszName, const std::string& strSck, unsigned nClockKhz, bool bSckRefused = false);
}  // namespace UsbIsp

// The host's side of a USB programmer that clocks the ISP instructions
// itself: the device held open for the outermost hold, the first failing
// transfer kept (it ends every later one and is what the hold gives back),
// and the target clock the SCK is chosen for. Each programmer adds its
// firmware's requests.
class CUsbIspProgrammer : public CProgrammer
{
public:
    const CProgrammerCaps& Caps() const override { return m_caps; }
    bool Claim(std::string& strWhy) override;
    std::string Fault() const override { return m_strFault; }

protected:
    // pfnIds and pszName: the programmer's USB ids and its name for messages;
    // pszStopped: the fault kept when a transfer fails with no reason given.
    CUsbIspProgrammer(std::string strWhich, const CSerialLink& settings, CSleep& sleep, CPanel& panel,
                      std::vector<CUsbId> (*pfnIds)(), const char* pszName, const char* pszStopped);

    // The target clock the SCK is chosen for, in kHz.
    unsigned TargetClockKhz() const;
    // Keeps the first failure; false from then on.
    bool Ok(bool bDone);
    // The EEPROM byte at nAddress, answered from the block read last or from
    // a new block of up to nBlockBytes: fnSpeedUp first, then fnRead(first
    // byte, bytes, count) reads it; 0 past the EEPROM or once a transfer failed.
    BYTE EepromByte(const CByteMemory& memory, unsigned nAddress, std::size_t nBlockBytes,
                    const std::function<void()>& fnSpeedUp,
                    const std::function<bool(unsigned nFirst, BYTE* pBytes, std::size_t nBytes)>& fnRead);
    // The flash bytes nByte..nByte+nBytes-1 into the read-ahead (m_flashRead
    // from m_nFlashReadStart): at least nAheadBytes read with fnRead(first
    // byte, bytes, count), never past nReach, then Programming Enable with
    // fnCheck, whose answer stands for every page those blocks hold. A read
    // that starts within the read-ahead goes on from where it ends, so that
    // a run of pages is read in whole blocks of the firmware's.
    bool FlashAhead(std::uint32_t nByte, std::size_t nBytes, std::uint32_t nReach, std::size_t nAheadBytes,
                    const std::function<bool(std::uint32_t nFirst, BYTE* pBytes, std::size_t nBytes)>& fnRead,
                    const std::function<bool(BYTE* pCheck)>& fnCheck);
    const BYTE* FlashAheadAt(std::uint32_t nByte) const { return m_flashRead.data() + (nByte - m_nFlashReadStart); }
    // A check that the chip answers while the flash read ahead is still
    // fresh: the Programming Enable that followed its blocks answers it.
    bool AnsweredFromReadAhead(const BYTE* pSend, BYTE* pReceive) const;
    // What was read ahead no longer holds (anything but a read was sent).
    void ForgetReads()
    {
        m_eepromBlock.clear();
        m_flashRead.clear();
    }
    // The wait after RESET before Programming Enable: the part's own, with
    // the datasheet timing's margin (the firmware's CONNECT and POWERUP leave
    // RESET low with SCK low, and wait nothing themselves).
    void WaitAfterReset();

    const std::string m_strWhich;
    const CSerialLink& m_settings;
    CSleep& m_sleep;
    CPanel& m_panel;
    // Each waits out the pages it writes: the USBasp's firmware polls them,
    // the USBtinyISP's programmer waits their time after the 4C.
    CProgrammerCaps m_caps{true, true, true, true, true};
    CUsbDevice m_device;
    int m_nClaims = 0;
    std::string m_strFault;
    std::string m_strError;
    bool m_bConnected = false;
    unsigned m_nSckClockKhz = 0;  // the target clock the SCK was set for
    // The EEPROM block read last: reads of its bytes are answered from it.
    std::vector<BYTE> m_eepromBlock;
    unsigned m_nEepromBlockStart = 0;
    // The flash read ahead, and the Programming Enable that followed its blocks.
    std::vector<BYTE> m_flashRead;
    std::uint32_t m_nFlashReadStart = 0;
    BYTE m_abyReadCheck[4] = {};

private:
    std::vector<CUsbId> (*const m_pfnIds)();
    const char* const m_pszName;
    const char* const m_pszStopped;
};
