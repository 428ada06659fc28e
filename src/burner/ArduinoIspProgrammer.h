#pragma once

#include "Programmer.h"
#include "SerialDevice.h"
#include "Stk500v1Link.h"

#include <cstdint>
#include <string>
#include <vector>

class CPanel;
struct CPart;
class CSerialLink;
class CSleep;

// An Arduino running the ArduinoISP sketch as the programmer: STK500 version
// 1 on the Arduino's serial port, the sketch clocking each ISP instruction
// to the target itself. Single instructions (fuses, lock, signature, an
// EEPROM byte, chip erase) go whole through UNIVERSAL, the flash and the
// EEPROM's reads in PROG_PAGE and READ_PAGE blocks. The port is opened for
// the outermost hold (which resets the Arduino: the sync waits for its
// sketch) and closed when it ends; the first failure is kept, ends every
// later exchange, and is what the hold gives back.
//
// UNIVERSAL answers only the instruction's fourth byte, so the echo of
// Programming Enable (its third) never reaches the host. The sketch's
// ENTER_PROGMODE pulses RESET and sends Programming Enable without looking
// at the echo; the check that the chip answers is the first byte of its
// signature, the maker's code every AVR has, read as a plain instruction: a
// chip that is not in programming mode, or not there, gives 00 or FF.
class CArduinoIspProgrammer : public CProgrammer
{
public:
    // strDevice at nBaud. The part, the target clock and the waits come from
    // settings (the burner's link).
    CArduinoIspProgrammer(std::string strDevice, unsigned nBaud, const CSerialLink& settings, CSleep& sleep,
                          CPanel& panel);

    const CProgrammerCaps& Caps() const override { return m_caps; }
    bool Claim(std::string& strWhy) override;
    std::string Release() override;
    std::string Fault() const override { return m_strFault; }
    void ResetTarget() override;
    int ProgrammingEnable() override;
    void ReleaseTarget() override;
    void PulseReset() override;
    BYTE ReadMemoryByte(const CByteMemory& memory, unsigned nAddress) override;
    void WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue) override;
    int ExchangeInstruction(const BYTE* pSend, BYTE* pReceive) override;
    bool ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                        const std::function<bool(unsigned nWord)>& fnWanted = {}, BYTE* pCheck = nullptr) override;
    BYTE ReadFlashByte(std::uint32_t nByte) override;
    void WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes) override;
    void ChipErase() override;

    // The message of a target that does not answer through the sketch.
    // The message of a target that does not answer through the sketch on
    // strPort, its signature's first byte read as byRead.
    static std::string NoAnswerText(const std::string& strPort, BYTE byRead);

    CStk500v1Link& Link() { return m_link; }

private:
    // Keeps the first failure (the link's); false from then on.
    bool Ok(bool bDone);
    bool Universal(const BYTE* pSend, BYTE& byAnswer);
    // Keeps the failure of a board that answers as a bootloader (byMode: its programming mode); true.
    bool NotTheSketch(std::uint8_t byMode);
    // SET_DEVICE for the part in use, unless the sketch has it already.
    bool DeviceSet();
    // Whether the chip answers: its signature's first byte (byRead) is the
    // part's, the maker's code. False, and nothing kept, when the chip is silent.
    bool ChipAnswers(BYTE& byRead);
    // The check as the answer of a Programming Enable (the echo where the
    // chip answers) into pReceive; a silent chip is kept as the failure.
    bool CheckAnswer(BYTE* pReceive);
    // The chip's extended address for nWord, on a part past 128 KB.
    bool FlashHalf(unsigned long nWord);
    // The sketch's flash address at nWord: the extended address on a part
    // past 128 KB when the 64 K-word half changes, LOAD_ADDRESS unless the
    // sketch's own address (it counts on a word per word read or written)
    // is there already.
    bool FlashAt(unsigned long nWord);
    // The flash from nByte on in READ_PAGE blocks, and the check that the
    // chip answers after them; false once a frame failed.
    bool ReadFlash(std::uint32_t nByte, std::size_t nBytes);
    void Forget();

    const std::string m_strDevice;
    const unsigned m_nBaud;
    const CSerialLink& m_settings;
    CSleep& m_sleep;
    CPanel& m_panel;
    // The sketch waits out each page it writes (its 30 ms after the 4C)
    // before it answers the PROG_PAGE.
    CProgrammerCaps m_caps{true, true, true, true, true};
    CSerialDevice m_device;
    CStk500v1Link m_link;
    int m_nClaims = 0;
    std::string m_strFault;
    bool m_bLinkFailed = false;
    bool m_bSlowToldOnce = false;  // a frame failed: nothing more is sent
    bool m_bProgramming = false;
    const CPart* m_pDevicePart = nullptr;  // the part SET_DEVICE told the sketch
    // The sketch's word address and the chip's extended address, -1: not known.
    long m_nHere = -1;
    int m_nExtended = -1;
    // The flash read ahead, from m_nFlashReadStart, and the check that followed it.
    std::vector<BYTE> m_flashRead;
    std::uint32_t m_nFlashReadStart = 0;
    BYTE m_abyReadCheck[4] = {};
    // The EEPROM block read last (its reads are answered from it), and the
    // byte written last (its polls read it alone).
    std::vector<BYTE> m_eepromBlock;
    unsigned m_nEepromBlockStart = 0;
    long m_nEepromWritten = -1;
};
