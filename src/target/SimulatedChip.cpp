#include "SimulatedChip.h"

#include "ChipFacts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Serial programming instructions as the chip decodes them (first byte, and the
// second byte where it selects among instructions of the same first byte).
// Written here on purpose rather than taken from the programmer's table
// (IspInstructions.h): the simulated chip is an independent check of the
// programmer, and a mistake in that table must not be shared by both sides.
namespace Op
{
constexpr std::uint8_t kAccess = 0xAC;  // second byte: enable, erase, fuse or lock write
constexpr std::uint8_t kEnable = 0x53;
constexpr std::uint8_t kErase = 0x80;
constexpr std::uint8_t kWriteFuseLow = 0xA0;
constexpr std::uint8_t kWriteFuseHigh = 0xA8;
constexpr std::uint8_t kWriteLockMask = 0xE0;  // 111x xxxx
constexpr std::uint8_t kWriteLockSecondMask = 0xFC;  // 1111 11ii: the ATtiny26's, its lock bits in the second byte
constexpr std::uint8_t kLockBitsInSecond = 0x03;

constexpr std::uint8_t kReadFlashLow = 0x20;
constexpr std::uint8_t kReadFlashHigh = 0x28;
constexpr std::uint8_t kLoadPageLow = 0x40;
constexpr std::uint8_t kLoadPageHigh = 0x48;
constexpr std::uint8_t kWritePage = 0x4C;
constexpr std::uint8_t kLoadExtendedAddress = 0x4D;  // 4D 00 ee 00: bits 23..16 of the word address
constexpr std::uint8_t kReadEeprom = 0xA0;
constexpr std::uint8_t kWriteEeprom = 0xC0;
constexpr std::uint8_t kLoadEepromPage = 0xC1;
constexpr std::uint8_t kWriteEepromPage = 0xC2;
constexpr std::uint8_t kReadLockOrFuseHigh = 0x58;  // second byte 00: lock, 08: fuse high
constexpr std::uint8_t kSelectLock = 0x00;
constexpr std::uint8_t kSelectFuseHigh = 0x08;
constexpr std::uint8_t kReadFuseLow = 0x50;
constexpr std::uint8_t kReadSignature = 0x30;
constexpr std::uint8_t kReadCalibration = 0x38;
constexpr std::uint8_t kReadFuseExtSelect = 0x08;  // 50 08: the extended fuse
constexpr std::uint8_t kWriteFuseExt = 0xA4;
constexpr std::uint8_t kPollReady = 0xF0;
}  // namespace Op

// Lock bits LB1 and LB2: programmed (0) bits restrict access.
constexpr std::uint8_t kLb1 = 0x01;
constexpr std::uint8_t kLb2 = 0x02;

using ChipFacts::CChipFacts;
using ChipFacts::CFuseBit;
using ChipFacts::kOutside;
using ChipFacts::kReserved;

const CChipFacts* FuseFactsOf(const CPart& part)
{
    return ChipFacts::Find(part.pszName);
}

constexpr std::uint8_t kCksel = 0x0F;
}  // namespace

CSimulatedChip::CSimulatedChip(const CPart& part)
    : m_part(part), m_flash(part.nFlashBytes), m_eeprom(part.nEepromBytes), m_pageBuffer(part.nPageBytes),
      m_eesave(FuseFactsOf(part) ? FuseFactsOf(part)->eesave : CFuseBit{0, 0}),
      m_nEepromPageBytes(FuseFactsOf(part) ? FuseFactsOf(part)->nEepromPage : 0),
      m_eepromPage(m_nEepromPageBytes),
      m_bLockInSecondByte(FuseFactsOf(part) && FuseFactsOf(part)->bLockInSecondByte)
{
    MakeNew();
    // A full program-and-verify of the flash is some 50,000 instructions.
    m_trace.reserve(4096);
}

CSimulatedChip::~CSimulatedChip()
{
    std::string strError;
    if (!Flush(strError))
        std::fprintf(stderr, "%s\n", strError.c_str());
}

void CSimulatedChip::MakeNew()
{
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    std::fill(m_pageBuffer.begin(), m_pageBuffer.end(), 0xFF);
    ClearEepromPage();
    m_byLock = 0xFF;
    m_byFuseLow = m_part.low.byFactory;
    m_byFuseHigh = m_part.high.byFactory;
    m_byFuseExt = m_part.ext.byFactory;
    m_bDirty = !m_strFile.empty();
}

void CSimulatedChip::SetMisoFault(MisoFault fault)
{
    m_misoFault = fault;
    if (fault != MisoFault::None)
    {
        m_bInSync = false;
        m_bEnabled = false;
    }
}

bool CSimulatedChip::GetMiso() const
{
    switch (m_misoFault)
    {
    case MisoFault::StuckHigh:
        return true;
    case MisoFault::StuckLow:
        return false;
    case MisoFault::None:
        break;
    }
    // Outside a synchronised reset the pin is not driven and the pull-up wins.
    // A chip that stopped answering has only 0xFF to shift out, from the
    // falling edge after its last instruction on: that instruction's last bit
    // is still read in either timing.
    if (m_bReset || !m_bInSync)
        return true;
    return m_bMisoBit;
}

void CSimulatedChip::SetPins(bool bSck, bool bMosi, bool bReset)
{
    const bool bSckWas = m_bSck;
    const bool bResetWas = m_bReset;
    m_bSck = bSck;
    m_bMosi = bMosi;
    m_bReset = bReset;

    if (bReset != bResetWas)
    {
        if (bReset)
            LeaveReset();
        else if (m_misoFault == MisoFault::None)
            EnterReset(!bSck);
        return;
    }
    if (bReset || !m_bInSync || bSck == bSckWas)
        return;
    if (m_timing.On())
    {
        TimedEdge(bSck);
        return;
    }
    if (bSck)
        OnRisingEdge();
    else
        m_bMisoBit = ((m_byOut >> (7 - m_nBit)) & 1) != 0;  // MISO moves after the falling edge
}

const char* CSimulatedChip::Silence() const
{
    const CChipFacts* pFacts = FuseFactsOf(m_part);
    if (!pFacts)
        return nullptr;
    // RSTDISBL is in the extended fuse of the ATmega325..6490.
    const std::uint8_t abyFuse[3] = {m_byFuseLow, m_byFuseHigh, m_byFuseExt};
    const auto programmed = [&](const CFuseBit& bit) { return bit.byMask && !(abyFuse[bit.nByte] & bit.byMask); };
    if (programmed(pFacts->rstdisbl))
        return "RSTDISBL is programmed: RESET is a port pin";
    if (programmed(pFacts->dwen))
        return "DWEN is programmed: RESET is the debugWIRE line";
    if (pFacts->spien.byMask && (abyFuse[pFacts->spien.nByte] & pFacts->spien.byMask))
        return "SPIEN is unprogrammed: serial programming is off";
    // The clock the chip left the factory on runs it, from inside or from
    // the board it came on.
    if (((m_byFuseLow ^ m_part.low.byFactory) & kCksel) == 0)
        return nullptr;
    const unsigned nCksel = pFacts->anCksel[m_byFuseLow & kCksel];
    if (nCksel == kReserved)
        return "the clock selection is reserved: no clock";
    if (nCksel == kOutside && m_nBoardClockKhz == 0)
        return "the fuses take the clock from the board, which has none";
    return nullptr;
}

unsigned CSimulatedChip::ClockFromFuses() const
{
    const CChipFacts* pFacts = FuseFactsOf(m_part);
    const unsigned nGiven = m_nGivenClockKhz ? m_nGivenClockKhz : m_part.timing.nDefaultClockKhz;
    const std::uint8_t bySelect = static_cast<std::uint8_t>(kCksel | (pFacts ? pFacts->byCkdiv8 : 0));
    if (!pFacts || ((m_byFuseLow ^ m_part.low.byFactory) & bySelect) == 0)
        return nGiven;
    const unsigned nCksel = pFacts->anCksel[m_byFuseLow & kCksel];
    unsigned nKhz = nCksel == kOutside ? m_nBoardClockKhz : nCksel == kReserved ? 0 : nCksel;
    if (pFacts->byCkdiv8 && !(m_byFuseLow & pFacts->byCkdiv8))
        nKhz /= 8;
    return nKhz;
}

std::uint8_t CSimulatedChip::FuseWritten(int nByte, std::uint8_t byOld, std::uint8_t byData, std::uint8_t byUsed) const
{
    std::uint8_t byFixed = 0;
    if (const CChipFacts* pFacts = FuseFactsOf(m_part); pFacts && pFacts->spien.nByte == nByte)
        byFixed = pFacts->spien.byMask;
    const std::uint8_t byValue = byData | static_cast<std::uint8_t>(~byUsed);
    return static_cast<std::uint8_t>((byValue & ~byFixed) | (byOld & byFixed));
}

void CSimulatedChip::ChangeFuseNow()
{
    std::uint8_t* apbyFuse[3] = {&m_byFuseLow, &m_byFuseHigh, &m_byFuseExt};
    Change(*apbyFuse[m_nFuseChangeByte], m_byFuseChange);
    m_nFuseChangeIn = -1;
}

void CSimulatedChip::EnterReset(bool bSckLow)
{
    // Edges are counted from here only when SCK is low; otherwise the chip is
    // out of step until the next RESET pulse. A chip its fuses have taken off
    // the cable, or left without a clock, does not listen at all.
    m_bInSync = bSckLow && Silence() == nullptr;
    if (m_timing.On())
        m_timing.SetClockKhz(std::max(ClockFromFuses(), 1u));
    m_bEnabled = false;
    m_byExtendedAddress = 0;
    m_bPulsePending = false;
    m_bEarly = false;
    m_bBusyHit = false;
    if (m_timing.On() && bSckLow)
        m_timing.OnResetLow();
    m_nBit = 0;
    m_nSlot = 0;
    m_byIn = 0;
    m_byOut = Answering() ? m_byLastReceived : 0xFF;
    m_abySent[0] = m_byOut;
    m_bMisoBit = (m_byOut & 0x80) != 0;
}

void CSimulatedChip::LeaveReset()
{
    if (m_bEnabled && m_nFuseChangeAtExit > 0 && --m_nFuseChangeAtExit == 0)
        ChangeFuseNow();
    m_bInSync = false;
    m_bEnabled = false;
    if (m_strFile.empty() || !m_bDirty)
        return;
    std::string strError;
    if (Flush(strError))
        m_strSaveError.clear();
    else
        m_strSaveError = strError;
}

void CSimulatedChip::KeepTime(CTimeSource* pTime, unsigned nClockKhz)
{
    KeepTime(pTime, nClockKhz, m_part.timing);
}

void CSimulatedChip::KeepTime(CTimeSource* pTime, unsigned nClockKhz, const CChipTiming& timing)
{
    m_nGivenClockKhz = nClockKhz;
    m_timing.Start(pTime, nClockKhz, timing);
    if (pTime)
        m_timing.SetClockKhz(std::max(ClockFromFuses(), 1u));
    m_bPulsePending = false;
}

void CSimulatedChip::OnRisingEdge()
{
    ShiftIn(m_bMosi);
}

void CSimulatedChip::TimedEdge(bool bRising)
{
    const bool bLongEnough = m_timing.OnSckEdge(bRising, m_abyInstr, m_nSlot, m_nBit);
    if (bRising)
    {
        m_bPulsePending = bLongEnough;
        m_bPulseMosi = m_bMosi;
        return;
    }
    if (m_bPulsePending && bLongEnough)
        ShiftIn(m_bPulseMosi);
    m_bPulsePending = false;
    m_bMisoBit = ((m_byOut >> (7 - m_nBit)) & 1) != 0;
}

void CSimulatedChip::ShiftIn(bool bMosi)
{
    if (m_timing.On() && m_nSlot == 0 && m_nBit == 0)
    {
        m_bEarly = m_timing.TooSoonAfterReset();
        m_nEarlyNs = m_timing.SinceResetNs();
        m_bBusyHit = false;
    }
    m_byIn = static_cast<std::uint8_t>((m_byIn << 1) | (bMosi ? 1 : 0));
    if (++m_nBit == 8)
    {
        m_nBit = 0;
        ByteComplete(m_byIn);
    }
}

void CSimulatedChip::ByteComplete(std::uint8_t byByte)
{
    m_abyInstr[m_nSlot] = byByte;
    m_byLastReceived = byByte;
    std::uint8_t byNext = byByte;  // the shift register echoes what came in
    if (m_nSlot == 2)
    {
        byNext = Answer();
        if (m_timing.On() && m_timing.Busy())
            m_bBusyHit = true;
        ++m_nSlot;
    }
    else if (m_nSlot == 3)
    {
        if (Answering() && HeardInTime())
            Execute();
        Record();
        if (m_nAnswersLeft > 0)
            --m_nAnswersLeft;
        if (m_nFuseChangeIn > 0 && --m_nFuseChangeIn == 0)
            ChangeFuseNow();
        m_nSlot = 0;
    }
    else
    {
        ++m_nSlot;
    }
    // A chip that did not hear the instruction shifts nothing out.
    const bool bDeaf = m_bEarly || (m_bBusyHit && !IsEnable() && !IsPoll());
    m_byOut = Answering() && !bDeaf ? byNext : 0xFF;
    m_abySent[m_nSlot] = m_byOut;
}

bool CSimulatedChip::IsEnable() const
{
    return m_abyInstr[0] == Op::kAccess && m_abyInstr[1] == Op::kEnable;
}

bool CSimulatedChip::IsPoll() const
{
    if (m_part.poll == PollKind::ReadyBusy)
        return m_abyInstr[0] == Op::kPollReady;
    if (m_part.poll != PollKind::DataPolling)
        return false;
    // An EEPROM write is polled at the address being written.
    if (m_abyInstr[0] == Op::kReadEeprom)
        return m_nEepromWriting >= 0 && EepromAddress() == m_nEepromWriting;
    return m_abyInstr[0] == Op::kReadFlashLow || m_abyInstr[0] == Op::kReadFlashHigh;
}

bool CSimulatedChip::HeardInTime()
{
    if (!m_timing.On())
        return true;
    if (m_bEarly)
    {
        m_timing.Record(CTimingViolation::Kind::EnableTooEarly, m_abyInstr, 4, 0, m_nEarlyNs,
                        m_timing.Timing().nResetToEnableUs * 1000LL);
        return false;
    }
    // Programming Enable does not use the memory, and the poll is how the
    // programmer asks: a write may go on meanwhile.
    if (!IsEnable() && !IsPoll() && (m_bBusyHit || m_timing.Busy()))
    {
        m_timing.Record(CTimingViolation::Kind::Busy, m_abyInstr, 4, 0, m_timing.SinceWriteNs(),
                        m_timing.WriteLengthNs());
        return false;
    }
    return true;
}

std::uint8_t CSimulatedChip::Answer() const
{
    const std::uint8_t byEcho = m_abyInstr[2];
    if (!m_bEnabled || !Answering())
        return byEcho;
    const std::uint8_t byOp = m_abyInstr[0];
    const std::uint8_t bySelect = m_abyInstr[1];
    switch (byOp)
    {
    case Op::kReadFlashLow:
    case Op::kReadFlashHigh: {
        // Data polling: the flash reads 0xFF while a write runs.
        if (ReadLocked() || (m_part.poll == PollKind::DataPolling && m_timing.On() && m_timing.Busy()))
            return 0xFF;
        const int nWord = WordAddress();
        return ReadFlashByte(nWord * 2 + (byOp == Op::kReadFlashHigh ? 1 : 0));
    }
    case Op::kReadEeprom:
        // Data polling: the EEPROM reads 0xFF while its write runs.
        if (ReadLocked() || (m_part.poll == PollKind::DataPolling && m_timing.On() && m_timing.Busy()))
            return 0xFF;
        return m_eeprom[EepromAddress()];
    case Op::kReadLockOrFuseHigh:
        if (bySelect == Op::kSelectLock)
            return m_byLock | static_cast<std::uint8_t>(~m_part.lock.Used());
        if (bySelect == Op::kSelectFuseHigh)
            return m_byFuseHigh | static_cast<std::uint8_t>(~m_part.high.Used());
        return byEcho;
    case Op::kReadFuseLow:
        if (bySelect == Op::kSelectLock)
            return m_byFuseLow | static_cast<std::uint8_t>(~m_part.low.Used());
        if (bySelect == Op::kReadFuseExtSelect && m_part.bExtendedFuse)
            return m_byFuseExt | static_cast<std::uint8_t>(~m_part.ext.Used());
        return byEcho;
    case Op::kReadSignature: {
        const int nIndex = m_abyInstr[2] & 0x03;
        return nIndex < 3 ? m_part.abySignature[nIndex] : 0xFF;  // there is no fourth signature byte
    }
    case Op::kPollReady:
        if (m_part.poll != PollKind::ReadyBusy)
            return byEcho;
        return m_timing.On() && m_timing.Busy() ? 0xFF : 0xFE;
    case Op::kReadCalibration:
        return kCalibration;
    default:
        return byEcho;
    }
}

void CSimulatedChip::Execute()
{
    const std::uint8_t byOp = m_abyInstr[0];
    const std::uint8_t bySelect = m_abyInstr[1];
    const std::uint8_t byData = m_abyInstr[3];

    if (byOp == Op::kAccess && bySelect == Op::kEnable)
    {
        m_bEnabled = true;
        return;
    }
    if (!m_bEnabled)
        return;

    switch (byOp)
    {
    case Op::kAccess:
        if (bySelect == Op::kErase)
        {
            m_timing.BeginWrite(m_timing.Timing().nChipEraseUs);
            for (int i = 0; i < static_cast<int>(m_flash.size()); ++i)
                if (!m_stuckFlash.contains(i))
                    Change(m_flash[i], 0xFF);
            m_nEepromWriting = -1;
            // EESAVE programmed keeps the EEPROM.
            const std::uint8_t abyFuse[3] = {m_byFuseLow, m_byFuseHigh, m_byFuseExt};
            if (m_eesave.byMask == 0 || (abyFuse[m_eesave.nByte] & m_eesave.byMask) != 0)
                for (std::uint8_t& byCell : m_eeprom)
                    Change(byCell, 0xFF);
            Change(m_byLock, 0xFF);
        }
        else if (m_bLockInSecondByte ? (bySelect & Op::kWriteLockSecondMask) == Op::kWriteLockSecondMask
                                     : (bySelect & Op::kWriteLockMask) == Op::kWriteLockMask)
        {
            // Lock bits can only be programmed; only an erase clears them. A
            // chip whose lock bits ride in the second byte takes no other
            // form: AC E0 xx ii leaves its lock bits as they are.
            const std::uint8_t byBits =
                m_bLockInSecondByte ? static_cast<std::uint8_t>(bySelect | ~Op::kLockBitsInSecond) : byData;
            m_timing.BeginWrite(m_timing.Timing().nWriteLockUs);
            if (!m_bLockWritesIgnored)
                Change(m_byLock, m_byLock & (byBits | static_cast<std::uint8_t>(~m_part.lock.Used())));
        }
        else if (bySelect == Op::kWriteFuseLow && !WriteLocked())
        {
            m_timing.BeginWrite(m_timing.Timing().nWriteFuseUs);
            if (!m_bFuseWritesIgnored)
                Change(m_byFuseLow, FuseWritten(0, m_byFuseLow, byData, m_part.low.Used()));
        }
        else if (bySelect == Op::kWriteFuseHigh && !WriteLocked())
        {
            m_timing.BeginWrite(m_timing.Timing().nWriteFuseUs);
            if (!m_bFuseWritesIgnored)
                Change(m_byFuseHigh, FuseWritten(1, m_byFuseHigh, byData, m_part.high.Used()));
        }
        else if (bySelect == Op::kWriteFuseExt && m_part.bExtendedFuse && !WriteLocked())
        {
            m_timing.BeginWrite(m_timing.Timing().nWriteFuseUs);
            if (!m_bFuseWritesIgnored)
                Change(m_byFuseExt, FuseWritten(2, m_byFuseExt, byData, m_part.ext.Used()));
        }
        break;
    case Op::kLoadPageLow:
    case Op::kLoadPageHigh:
        m_pageBuffer[(m_abyInstr[2] & (m_part.PageWords() - 1)) * 2 + (byOp == Op::kLoadPageHigh ? 1 : 0)] = byData;
        break;
    case Op::kLoadExtendedAddress:
        m_byExtendedAddress = m_abyInstr[2];
        break;
    case Op::kWritePage:
        m_timing.BeginWrite(m_timing.Timing().nWritePageUs);
        m_nEepromWriting = -1;
        WritePage(WordAddress());
        break;
    case Op::kWriteEeprom:
        // The cell is erased and written in one go: any value, not only 1 to 0.
        m_timing.BeginWrite(m_timing.Timing().nWriteEepromUs);
        m_nEepromWriting = EepromAddress();
        if (!WriteLocked())
            Change(m_eeprom[EepromAddress()], byData);
        break;
    case Op::kLoadEepromPage:
        if (m_nEepromPageBytes > 0)
        {
            const unsigned nByte = m_abyInstr[2] & (m_nEepromPageBytes - 1);
            m_eepromPage[nByte] = byData;
            m_eepromLoaded |= 1u << nByte;
        }
        break;
    case Op::kWriteEepromPage:
        if (m_nEepromPageBytes > 0)
            WriteEepromPage();
        break;
    default:
        break;
    }
}

void CSimulatedChip::WritePage(int nWordAddress)
{
    if (!WriteLocked())
    {
        const int nPageWords = static_cast<int>(m_part.PageWords());
        const int nFirst = (nWordAddress / nPageWords) * nPageWords * 2;
        for (int i = 0; i < nPageWords * 2; ++i)
        {
            // Without an erase a cell can only go from 1 to 0.
            if (m_pageBuffer[i] != 0xFF && !m_stuckFlash.contains(nFirst + i))
                Change(m_flash[nFirst + i], m_flash[nFirst + i] & m_pageBuffer[i]);
        }
    }
    std::fill(m_pageBuffer.begin(), m_pageBuffer.end(), 0xFF);
}

// Only the bytes loaded since the last page write are written; the others
// keep their value.
void CSimulatedChip::WriteEepromPage()
{
    m_timing.BeginWrite(m_timing.Timing().nWriteEepromUs);
    const int nFirst = EepromAddress() & ~static_cast<int>(m_nEepromPageBytes - 1);
    m_nEepromWriting = -1;
    for (unsigned nByte = 0; nByte < m_nEepromPageBytes; ++nByte)
        if (m_eepromLoaded & (1u << nByte))
        {
            if (!WriteLocked())
                Change(m_eeprom[nFirst + static_cast<int>(nByte)], m_eepromPage[nByte]);
            m_nEepromWriting = nFirst + static_cast<int>(nByte);
        }
    ClearEepromPage();
}

void CSimulatedChip::ClearEepromPage()
{
    std::fill(m_eepromPage.begin(), m_eepromPage.end(), 0xFF);
    m_eepromLoaded = 0;
}

// Address bits above the part's memory are ignored; past 128 KB the extended
// address byte gives bits 23..16.
int CSimulatedChip::WordAddress() const
{
    return ((m_byExtendedAddress << 16) | (m_abyInstr[1] << 8) | m_abyInstr[2]) &
           static_cast<int>(m_part.FlashWords() - 1);
}

int CSimulatedChip::EepromAddress() const
{
    return ((m_abyInstr[1] << 8) | m_abyInstr[2]) & static_cast<int>(m_part.nEepromBytes - 1);
}

void CSimulatedChip::Record()
{
    if (!m_bTrace)
        return;
    if (m_trace.size() >= m_nTraceLimit)
    {
        const std::size_t nDrop = m_nTraceLimit / 2;
        m_trace.erase(m_trace.begin(), m_trace.begin() + static_cast<std::ptrdiff_t>(nDrop));
        m_nTraceDropped += nDrop;
    }
    m_trace.push_back({m_abyInstr, m_abySent});
}

void CSimulatedChip::Change(std::uint8_t& byCell, std::uint8_t byValue)
{
    if (byCell != byValue)
    {
        byCell = byValue;
        m_bDirty = true;
    }
}

std::uint8_t CSimulatedChip::ReadFlashByte(int nAddress) const
{
    if (!m_stuckFlash.empty())
        if (const auto it = m_stuckFlash.find(nAddress); it != m_stuckFlash.end())
            return it->second;
    return m_flash[nAddress];
}

// LB2 adds the verification lock to the programming lock of LB1. The
// combination LB2 programmed, LB1 not is no documented mode: it locks both.
bool CSimulatedChip::ReadLocked() const
{
    return (m_byLock & kLb2) == 0;
}

bool CSimulatedChip::WriteLocked() const
{
    return (m_byLock & (kLb1 | kLb2)) != (kLb1 | kLb2);
}
