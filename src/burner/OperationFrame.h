#pragma once

#include "FuseBits.h"
#include "Panel.h"
#include "PinPort.h"
#include "SerialLink.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The frame every device operation runs in, and what it knows of the chip:
// the programmer the session handed over, the part and cable chosen, the
// hold on the programmer (the port's choice read again, its claim for the
// length of the handler, released on every path when it returns), ResetTarget
// and ProgrammingEnable, the signature checked against the part, the fuses
// read as a baseline and compared at the end, and the operation's outcome for
// the front end. The operations (flash, EEPROM, fuses and lock) are composed
// on it; when no port can be used an operation ends without touching it.
class COperationFrame
{
public:
    COperationFrame(CPinPort& port, CSleep& sleep, CPanel& panel);
    COperationFrame(const COperationFrame&) = delete;
    COperationFrame& operator=(const COperationFrame&) = delete;

    // The port the operations claim and the link plays on, chosen by the
    // session: the operations never choose one. A new one is handed over
    // whole (the window's Port menu); the frame keeps no other.
    void UsePort(CPinPort& port) { m_link.SetPinPort(port); }
    // The programmer the operations speak through: the bit-bang link on that
    // port, or one handed over whole (nullptr: back to the link). The link's
    // settings (part, cable, timing) are read by the operations either way.
    void UseProgrammer(CProgrammer* pProgrammer) { m_pProgrammer = pProgrammer ? pProgrammer : &m_link; }
    CProgrammer& Programmer() { return *m_pProgrammer; }
    // The clock and the panel the operations use, for a programmer built beside them.
    CSleep& Clock() { return m_sleep; }
    CPanel& Panel() { return m_panel; }

    // The link the operations speak through.
    CSerialLink& Link() { return m_link; }
    const CSerialLink& Link() const { return m_link; }
    // The part in use inside a frame (chosen, or learnt from the chip in AUTO).
    const CPart& Part() const { return *m_link.m_pPart; }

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

    // What the operations composed on the frame use.

    // One handler's hold on the programmer: marks the outermost handler (which
    // clears m_bFailed) and releases the port claim, if it took one, on return.
    class COperation
    {
    public:
        explicit COperation(COperationFrame& frame);
        ~COperation();
        COperation(const COperation&) = delete;
        COperation& operator=(const COperation&) = delete;

        // SelectAndClaimPort, released again on return.
        bool ClaimPort();

    private:
        COperationFrame& m_frame;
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

    // A message box for a failure the user must know of.
    void ReportFailure(const std::string& strText);
    // The bar at nDone of nTotal under pszStatus, with the operation's own
    // percentage where it counts aloud.
    void ShowProgress(const char* pszStatus, int nDone, int nTotal, int nPercent = CPanel::kNoPercent);
    // The bar full with strText in it.
    void ShowFailure(const std::string& strText);

    // Low, high and extended fuse as the chip reads now (0xFF for a byte the part lacks).
    std::array<std::uint8_t, 3> ReadFuseBytes();
    // "Error! The fuses changed without being written ..." with both values.
    void ReportFuseChange(const std::array<std::uint8_t, 3>& abyNow);

    // The part in use when it is known: chosen, or learnt from the chip in AUTO.
    const CPart* KnownPart() const;

    // Values the user agreed to before the operation's first write: not asked again.
    std::vector<std::pair<ConfigByte, BYTE>> m_agreedFuses;

private:
    // "you chose ATmega8", "the profile says ATmega8" or the default's words.
    std::string PartChoiceText() const;
    // In AUTO: the clock the fuses just read select.
    void ClockFromFuses();

    CSerialLink m_link;
    // What the operations speak through: the link, unless another was handed over.
    CProgrammer* m_pProgrammer;
    CSleep& m_sleep;
    CPanel& m_panel;

    // With AUTO, whether a frame of this operation has read the part from the
    // chip: before that an image is held only against the largest flash.
    bool m_bPartFromChip = false;

    int m_nOperationDepth = 0;
    unsigned m_nOperations = 0;
    int m_nPortClaims = 0;  // how deep the operations' claims of the port go
};
