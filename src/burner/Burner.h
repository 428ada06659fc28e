#pragma once

#include "FuseBits.h"
#include "FlashImage.h"
#include "Memory.h"
#include "Panel.h"
#include "PinPort.h"
#include "SerialLink.h"

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CMemoryImage;

// The whole programmer without a window: the flash, lock and fuse operations.
// A front end (the Qt window, the command line, a test) gives it the port its
// session chose, a way to wait and a panel, and calls its operations with the
// values it read from its own controls.
//
// The burner has a serial link (the instructions on the cable's lines) and the
// flash image the flash operations write and compare.
//
// Every device operation runs one frame: the port's choice read again, a claim of the port for
// the length of the handler (released on every path when it returns),
// ResetTarget and ProgrammingEnable. When no port can be used the operation
// ends without touching the port.
class CBurner
{
public:
    CBurner(CPinPort& port, CSleep& sleep, CPanel& panel);
    CBurner(const CBurner&) = delete;
    CBurner& operator=(const CBurner&) = delete;

    // The port the operations claim and the link plays on, chosen by the
    // session: the operations never choose one. A new one is handed over
    // whole (the window's Port menu); the burner keeps no other.
    void UsePort(CPinPort& port) { m_link.SetPinPort(port); }
    // The programmer the operations speak through: the bit-bang link on that
    // port, or one handed over whole (nullptr: back to the link). The link's
    // settings (part, cable, timing) are read by the operations either way.
    void UseProgrammer(CProgrammer* pProgrammer) { m_pProgrammer = pProgrammer ? pProgrammer : &m_link; }
    CProgrammer& Programmer() { return *m_pProgrammer; }
    // The clock and the panel the operations use, for a programmer built beside them.
    CSleep& Clock() { return m_sleep; }
    CPanel& Panel() { return m_panel; }

    // The link the operations speak through, and the flash image.
    CSerialLink& Link() { return m_link; }
    const CSerialLink& Link() const { return m_link; }
    CFlashImage& Flash() { return m_flash; }
    const CFlashImage& Flash() const { return m_flash; }

    // Flash operations. Program, Verify and Auto refuse, before any port access,
    // an image that is not loaded or does not fit the flash.
    void OnErase();
    int OnBlank();       // 0 when a byte is not 0xFF; 1 otherwise, no answer included
    // Program writes the pages that hold a byte of the file, the file's bytes
    // and 0xFF for the rest of the page; Verify compares the file's bytes only.
    void OnProgram();
    int ProgramFlash();  // called by OnProgram inside its frame; always 1
    int OnVerify();      // 0 when a byte of the file differs or the image is refused; 1 otherwise, no answer included
    void OnAuto();       // stops after the first step that reported a failure

    // Lock and fuse bits, written from the values a front end read from its
    // controls: the fuse byte `which` (not the lock) set to byValue, the lock
    // bits in `mode`. A fuse write names the byte in the status line, then
    // runs the frame, the guard and the read-back; a lock write runs the frame
    // first, and LockMode::None then refuses, as "Lock Bit" does with no mode
    // chosen.
    void WriteFuse(ConfigByte which, BYTE byValue);
    // A fuse entry as a user types it (the window's edit, the command line's
    // argument): two upper-case hex digits. Nothing else is a value: any other
    // character would write a fuse byte nobody asked for.
    static std::optional<BYTE> FuseEntryValue(const std::string& strEntry);
    // An entry FuseEntryValue did not take, refused where WriteFuse would
    // have written its value: a part without the byte first, then the status
    // line and the message; the port is not touched.
    void RefuseFuseEntry(ConfigByte which);
    enum class LockMode : std::uint8_t
    {
        None,
        Lock1,
        Lock2,
    };
    void WriteLock(LockMode mode);
    // The whole lock byte (LockByte.cpp), boot lock bits included, read back
    // as the lock modes are. Refused, with nothing written, for a byte that
    // programs a lock bit the part does not have, for LB2 without LB1 (no
    // lock mode), and for a byte that would unprogram a lock bit the chip
    // holds programmed: only a chip erase does that.
    void WriteLockByte(BYTE byValue);
    void WriteLock1Bit();  // called by WriteLock inside its frame
    void WriteLock2Bit();

    // "Open Hex File" once its file is chosen: the flash image loaded from strPath.
    void LoadFlashFile(const std::string& strPath);

    // The EEPROM (EepromOperations.cpp), each in the frame of the flash
    // operations. The ...File operations read or write the file at strPath
    // (HEX, S-record or binary, an ELF's .eeprom section); the others take
    // the bytes.
    void ReadEepromFile(const std::string& strPath);
    void WriteEepromFile(const std::string& strPath);
    void VerifyEepromFile(const std::string& strPath);
    // The whole EEPROM into abyEeprom (the part's size). 1 on success; 0 after
    // a failure was reported, a chip whose lock bits forbid reading included.
    int ReadEeprom(std::vector<BYTE>& abyEeprom);
    // Refuses, before any port access, an image with no byte or with bytes
    // past the part's EEPROM; reads the chip's bytes where the image gives
    // one, writes only those that differ and reads them back. The datasheet
    // timing polls the part's way and, on a part with an EEPROM page, writes
    // a page at a time where that saves a write. m_nEepromBytesWritten says
    // how many bytes were written.
    void WriteEeprom(const CMemoryImage& image);
    // Compares the image's bytes only. 0 when one differs or the image is refused.
    int VerifyEeprom(const CMemoryImage& image);
    unsigned m_nEepromBytesWritten = 0;

    // A whole memory of the chip into the file strPath (MemoryFileOperations.cpp),
    // in the format its extension asks for. The file is made before the chip
    // is read, so that a place that cannot be written is told at once; an
    // existing file stays until the commit. HEX and S-record leave out the
    // flash's erased tail; the EEPROM keeps every byte, so that a backup
    // restores all of it. A failure is told; m_bFailed says so.
    void ReadMemoryToFile(Memory memory, const std::string& strPath);

    // The fuse bytes of an ELF file's .fuse section, then the lock mode of its
    // .lock section (FuseFileOperations.cpp), each through the typed writes.
    // Nothing is written when the file or a value cannot be used: another
    // format, no section, a file that does not fit the part (learnt from the
    // chip with AUTO), a lock byte that programs lock bits the part lacks. The values are shown
    // as status lines first. A value that takes the chip off the cable is
    // asked about once, naming each, before the first byte is written (the
    // panel's Confirm) unless bForce says the user agreed beforehand; then
    // each write confirms it as a single fuse write does. The fuses go first
    // (lock mode 2 would lock them), the extended one before the others, one
    // that takes the chip off the cable last; the lock is then not written.
    void WriteFusesFromFile(const std::string& strPath, bool bForce);

    // The part chosen (m_pPart, in the link) or, with m_bAutoPart, the one the
    // chip's signature names in each frame; source says where the choice came
    // from (None: the profile named no part and none has been chosen since;
    // pPart is then not used and every operation refuses).
    bool m_bAutoPart = false;
    ChoiceSource m_partSource = ChoiceSource::Default;
    // The parts a signature is looked up in: the table, or a test's own rows
    // (two that share a signature, as a clone and its original do).
    std::span<const CPart> m_knownParts = kParts;
    void SetPart(const CPart* pPart, ChoiceSource source);
    // The cable (m_pCable, in the link), in the same way.
    void SetCable(const CCable& cable, ChoiceSource source);
    void SetNoCable() { m_link.m_cableSource = ChoiceSource::None; }

    // Inside a frame after Programming Enable, for every part: the three Read
    // Signature instructions. A signature of another part than the one chosen
    // (or of none, with AUTO) is refused naming both parts and where the choice
    // came from; FF FF FF or 00 00 00 is no chip at all. The target is then
    // released and the user told. False then, and m_bFailed set.
    bool CheckPart();
    // The signature the last CheckPart read.
    std::array<std::uint8_t, 3> m_abySignature{};

    // The fuse bytes (low, high, extended; 0xFF for a byte the part lacks) as
    // the operation's first frame read them after the signature: one baseline
    // for the whole operation, AUTO's steps included. A fuse changes only when
    // it is written: when the end of a frame reads them otherwise, the cable or
    // the power is at fault, and the user is told loudly (both values); nothing
    // is written back.
    std::array<std::uint8_t, 3> m_abyFusesAtStart{};
    bool m_bFusesKnown = false;
    // The link's release, after the fuses have been read again and compared.
    void ReleaseTarget();
    // The fuses read again and compared with m_abyFusesAtStart: false when
    // they changed (or the chip fell silent); the target has then been
    // released and the user told.
    bool FusesUnchanged();
    // The end of a frame that went well, before its success is told: the
    // fuses compared (FusesUnchanged), then Programming Enable once more, as
    // the last instruction: its 0x53 echo is an answer a silent line, all
    // ones or all zeros, cannot give, where a silent chip's fuses, flash and
    // lock byte read as all ones, which an ATmega163 on a crystal (fuses FF FF)
    // or an erased flash holds too. Then the release. False when either
    // failed: the target has been released and the user told, m_bFailed set.
    bool EndFrame();

    // TARGET CLOCK KHZ=AUTO: each operation reads the signature and the fuses
    // with an SCK slow enough for the slowest clock the part can run on, then
    // goes on at the clock the fuses select when it is the chip's own
    // oscillator or a low-frequency crystal (32.768 kHz), and at
    // m_nStatedClockKhz when another part on the board sets it. Only
    // the datasheet timing times SCK by the target clock.
    bool m_bTargetClockAuto = false;
    unsigned m_nStatedClockKhz = kDefaultTiming.nDefaultClockKhz;
    void SetTargetClockAuto(bool bAuto, unsigned nStatedKhz)
    {
        m_bTargetClockAuto = bAuto;
        m_nStatedClockKhz = nStatedKhz;
        if (bAuto)
            m_link.SetTargetClockKhz(nStatedKhz);
    }
    // The slowest clock pPart can run on from its own oscillators or a
    // low-frequency crystal (any part's with nullptr), never above nStatedKhz;
    // the AUTO clock before the fuses are known.
    static unsigned SlowestClockKhz(const CPart* pPart, unsigned nStatedKhz);
    // The outermost claim's release: the cable's supply pins back to idle.
    void ReleasePort();

    // The port's choice, then its claim, for a front end's own operation
    // (the chip reader). False, after telling the user why, when no port can
    // be used; the caller releases the port after a true.
    bool SelectAndClaimPort();

    // Programming Enable once more, inside an operation: a chip that stopped
    // answering reads as all ones, which looks like an erased flash, while its
    // 0x53 echo is the one answer the chip documents. False when the echo is
    // missing; the target has then been released and the user told, as after a
    // failed enable in the frame, and m_bFailed is set.
    bool ChipAnswers();
    // The same for the answer pReceive to a Programming Enable sent in a
    // batch, so that the check rides in the batch's transfer.
    bool ChipAnswered(const BYTE* pReceive);

    // For a front end that needs the outcome (the command line's exit status):
    // the outermost operation sets it false on entry and it turns true when
    // the operation reported a failure to the user (no port chosen or reachable,
    // no answer, not blank, verify error, bad fuse entry, no or oversized image,
    // no lock mode, a file that did not load). The window ignores it.
    bool m_bFailed = false;
    // Set with m_bFailed when the failure was the refusal of an unknown part
    // or cable, so that the window can offer the choice again.
    bool m_bRefusedForChoice = false;
    // How many operations have begun: a front end whose handler may end
    // before it runs one (a file dialog cancelled) reads the two flags above
    // only when this moved.
    unsigned OperationCount() const { return m_nOperations; }

    // What writing byValue to `which` of `part` does to the chip's link with
    // this programmer: each bit FuseHazards names and what follows, in the
    // words the confirmation uses. Empty for a value that keeps the chip
    // answering.
    static std::string FuseHazardText(const CPart& part, ConfigByte which, BYTE byValue);
private:
    // The chip reader runs in the operations' frame.
    friend class CChipReader;
    friend class CBootloaderBurner;

    CSerialLink m_link;
    // What the operations speak through: the link, unless another was handed over.
    CProgrammer* m_pProgrammer;
    CFlashImage m_flash;
    CSleep& m_sleep;
    CPanel& m_panel;

    // The EEPROM file at strPath, loaded, given to fnOperation inside one
    // operation; a file that does not load is told and ends it.
    void RunWithEepromFile(const std::string& strPath,
                           const std::function<void(const CMemoryImage&)>& fnOperation);
    // One handler's hold on the programmer: marks the outermost handler (which
    // clears m_bFailed) and releases the port claim, if it took one, on return.
    class COperation
    {
    public:
        explicit COperation(CBurner& burner);
        ~COperation();
        COperation(const COperation&) = delete;
        COperation& operator=(const COperation&) = delete;

        // SelectAndClaimPort, released again on return.
        bool ClaimPort();

    private:
        CBurner& m_burner;
        bool m_bClaimed = false;
    };

    // The operation frame: port, ResetTarget, ProgrammingEnable. 1 when the
    // target answered; 0 after the user has been told why not.
    int BeginFrame(COperation& operation);

    // True, after telling the user, while the part or the cable is unknown
    // (ChoiceSource::None).
    bool ChoicesMissing();
    // True, after telling the user, when the programmer in use cannot do
    // pszWhat (bCan false); nothing is sent to the chip then.
    bool Lacks(bool bCan, const char* pszWhat);
    // The programmer in a refusal: "The bootloader", "The programmer in use".
    std::string WhoCannot();
    // "you chose ATmega8", "the profile says ATmega8" or the default's words.
    std::string PartChoiceText() const;

    // A message box for a failure the user must know of.
    void ReportFailure(const std::string& strText);
    // The bar at nDone of nTotal under pszStatus, with the operation's own
    // percentage where it counts aloud.
    void ShowProgress(const char* pszStatus, int nDone, int nTotal, int nPercent = CPanel::kNoPercent);
    // The bar full with strText in it.
    void ShowFailure(const std::string& strText);

    // Program, Verify and Auto need an image that fits the flash; the message
    // for a missing image is each caller's own.
    bool CheckImage(const char* pszNoImage);

    // After the page at word nPageWord (image bytes up to nByteEnd) went to be
    // written: the fixed timing's wait; in the datasheet timing the part's own
    // way to know the write is over, never longer than its write time.
    void WaitForWrite(const Isp::CWaitTime& wait, unsigned nPageWord, std::uint32_t nByteEnd);
    // After an erase, fuse or lock write: in the datasheet timing a part with
    // a busy flag is polled until it is ready, never longer than its write
    // time; any other part, and the fixed timing, waits its time.
    bool PollsReadyBusy() const;
    void WaitReadyBusy(const Isp::CWaitTime& wait);
    // Polls the part's way (the busy flag, or image byte nPolled read back)
    // until the write is over or its datasheet time has passed.
    void PollWrite(const Isp::CWaitTime& wait, std::uint32_t nPolled);
    void SendInstruction(BYTE by0, BYTE by1, BYTE by2, BYTE by3);
    // EEPROM helpers (EepromOperations.cpp).
    bool CheckEepromImage(const CMemoryImage& image);
    bool EepromLocked(bool bWrite);
    BYTE ReadEepromByte(unsigned nAddress);
    void WaitForEepromWrite(unsigned nAddress, BYTE byValue);
    // Reads nAddresses back against image; reports the first difference and
    // the count under pszError. True when all agree.
    bool CompareEeprom(const CMemoryImage& image, const std::vector<unsigned>& nAddresses, const char* pszStatus,
                       const char* pszError);
    void WriteLockBits(const Isp::Instruction& instruction, const char* pszText, const char* pszDone);
    // Inside the handler's operation, after the status text: the frame, the
    // guard, the write and its read-back.
    void WriteFuseInFrame(COperation& operation, ConfigByte which, BYTE byValue);
    // A part without an extended fuse refuses its write before the port is
    // touched; AUTO learns the part in the frame and refuses there.
    bool RefuseMissingExtFuse(ConfigByte which);
    // Low, high and extended fuse as the chip reads now (0xFF for a byte the part lacks).
    std::array<std::uint8_t, 3> ReadFuseBytes();
    // "Error! The fuses changed without being written ..." with both values.
    void ReportFuseChange(const std::array<std::uint8_t, 3>& abyNow);
    // FuseHazards of the value; when there are any, the panel's Confirm names
    // each bit and what follows. True: write it.
    bool ConfirmFuse(ConfigByte which, BYTE byValue);
    // Values the user agreed to before the operation's first write: not asked again.
    std::vector<std::pair<ConfigByte, BYTE>> m_agreedFuses;
    // After a fuse write that moved the chip to a slow clock of its own (the
    // 128 kHz oscillators, CKDIV8): which target clock it needs from now on.
    void TellSlowClock(const std::array<std::uint8_t, 3>& abyBefore, const std::array<std::uint8_t, 3>& abyAfter);
    // In AUTO: the clock the fuses just read select.
    void ClockFromFuses();

    // With AUTO, whether a frame of this operation has read the part from the
    // chip: before that an image is held only against the largest flash.
    bool m_bPartFromChip = false;
    std::uint32_t FlashBytesToFit() const;
    // The part in use when it is known: chosen, or learnt from the chip in AUTO.
    const CPart* KnownPart() const;

    int m_nOperationDepth = 0;
    unsigned m_nOperations = 0;
    int m_nPortClaims = 0;  // how deep the operations' claims of the port go
};
