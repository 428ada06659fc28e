#include "SimulatedAtmega163.h"

#include "AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Serial programming instructions as the chip decodes them (first byte, and the
// second byte where it selects among instructions of the same first byte).
namespace Op
{
constexpr std::uint8_t kAccess = 0xAC;  // second byte: enable, erase, fuse or lock write
constexpr std::uint8_t kEnable = 0x53;
constexpr std::uint8_t kErase = 0x80;
constexpr std::uint8_t kWriteFuseLow = 0xA0;
constexpr std::uint8_t kWriteFuseHigh = 0xA8;
constexpr std::uint8_t kWriteLockMask = 0xE0;  // 111x xxxx

constexpr std::uint8_t kReadFlashLow = 0x20;
constexpr std::uint8_t kReadFlashHigh = 0x28;
constexpr std::uint8_t kLoadPageLow = 0x40;
constexpr std::uint8_t kLoadPageHigh = 0x48;
constexpr std::uint8_t kWritePage = 0x4C;
constexpr std::uint8_t kReadEeprom = 0xA0;
constexpr std::uint8_t kWriteEeprom = 0xC0;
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


std::string Errno(const std::string& strWhat, const std::string& strPath)
{
    return strWhat + " " + strPath + ": " + std::strerror(errno) + ".";
}

// A folder, FIFO or device where the chip file should be.
std::string NotRegular(const std::string& strPath, const CFileFault& fault)
{
    return "The simulated chip file " + strPath + " is " + fault.pszKind +
           ", not a regular file. It was left as it is: give the path of a file, or move it away to start "
           "with a new chip.";
}
}  // namespace

CSimulatedAtmega163::CSimulatedAtmega163(const CPart& part)
    : m_part(part), m_flash(part.nFlashBytes), m_eeprom(part.nEepromBytes), m_pageBuffer(part.nPageBytes)
{
    MakeNew();
    // A full program-and-verify of the flash is some 50,000 instructions.
    m_trace.reserve(4096);
}

CSimulatedAtmega163::~CSimulatedAtmega163()
{
    std::string strError;
    if (!Flush(strError))
        std::fprintf(stderr, "%s\n", strError.c_str());
}

void CSimulatedAtmega163::MakeNew()
{
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    std::fill(m_pageBuffer.begin(), m_pageBuffer.end(), 0xFF);
    m_byLock = 0xFF;
    m_byFuseLow = m_part.byFactoryLow;
    m_byFuseHigh = m_part.byFactoryHigh;
    m_byFuseExt = m_part.byFactoryExt;
    m_bDirty = !m_strFile.empty();
}

void CSimulatedAtmega163::SetMisoFault(MisoFault fault)
{
    m_misoFault = fault;
    if (fault != MisoFault::None)
    {
        m_bInSync = false;
        m_bEnabled = false;
    }
}

bool CSimulatedAtmega163::GetMiso() const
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
    if (m_bReset || !m_bInSync || !Answering())
        return true;
    return m_bMisoBit;
}

void CSimulatedAtmega163::SetPins(bool bSck, bool bMosi, bool bReset)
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

void CSimulatedAtmega163::EnterReset(bool bSckLow)
{
    // Edges are counted from here only when SCK is low; otherwise the chip is
    // out of step until the next RESET pulse.
    m_bInSync = bSckLow;
    m_bEnabled = false;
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

void CSimulatedAtmega163::LeaveReset()
{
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

void CSimulatedAtmega163::KeepTime(CTimeSource* pTime, unsigned nClockKhz)
{
    KeepTime(pTime, nClockKhz, m_part.timing);
}

void CSimulatedAtmega163::KeepTime(CTimeSource* pTime, unsigned nClockKhz, const CChipTiming& timing)
{
    m_timing.Start(pTime, nClockKhz, timing);
    m_bPulsePending = false;
}

void CSimulatedAtmega163::OnRisingEdge()
{
    ShiftIn(m_bMosi);
}

void CSimulatedAtmega163::TimedEdge(bool bRising)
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

void CSimulatedAtmega163::ShiftIn(bool bMosi)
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

void CSimulatedAtmega163::ByteComplete(std::uint8_t byByte)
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

bool CSimulatedAtmega163::IsEnable() const
{
    return m_abyInstr[0] == Op::kAccess && m_abyInstr[1] == Op::kEnable;
}

bool CSimulatedAtmega163::IsPoll() const
{
    if (m_part.poll == PollKind::ReadyBusy)
        return m_abyInstr[0] == Op::kPollReady;
    return m_part.poll == PollKind::DataPolling &&
           (m_abyInstr[0] == Op::kReadFlashLow || m_abyInstr[0] == Op::kReadFlashHigh);
}

bool CSimulatedAtmega163::HeardInTime()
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

std::uint8_t CSimulatedAtmega163::Answer() const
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
        return ReadLocked() ? 0xFF : m_eeprom[EepromAddress()];
    case Op::kReadLockOrFuseHigh:
        if (bySelect == Op::kSelectLock)
            return m_byLock | static_cast<std::uint8_t>(~m_part.byLockUsed);
        if (bySelect == Op::kSelectFuseHigh)
            return m_byFuseHigh | static_cast<std::uint8_t>(~m_part.byFuseHighUsed);
        return byEcho;
    case Op::kReadFuseLow:
        if (bySelect == Op::kSelectLock)
            return m_byFuseLow | static_cast<std::uint8_t>(~m_part.byFuseLowUsed);
        if (bySelect == Op::kReadFuseExtSelect && m_part.bExtendedFuse)
            return m_byFuseExt | static_cast<std::uint8_t>(~m_part.byFuseExtUsed);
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

void CSimulatedAtmega163::Execute()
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
            for (std::uint8_t& byCell : m_eeprom)
                Change(byCell, 0xFF);
            Change(m_byLock, 0xFF);
        }
        else if ((bySelect & Op::kWriteLockMask) == Op::kWriteLockMask)
        {
            // Lock bits can only be programmed; only an erase clears them.
            m_timing.BeginWrite(m_timing.Timing().nWriteLockUs);
            Change(m_byLock, m_byLock & (byData | static_cast<std::uint8_t>(~m_part.byLockUsed)));
        }
        else if (bySelect == Op::kWriteFuseLow && !WriteLocked())
        {
            m_timing.BeginWrite(m_timing.Timing().nWriteFuseUs);
            Change(m_byFuseLow, byData | static_cast<std::uint8_t>(~m_part.byFuseLowUsed));
        }
        else if (bySelect == Op::kWriteFuseHigh && !WriteLocked())
        {
            m_timing.BeginWrite(m_timing.Timing().nWriteFuseUs);
            Change(m_byFuseHigh, byData | static_cast<std::uint8_t>(~m_part.byFuseHighUsed));
        }
        else if (bySelect == Op::kWriteFuseExt && m_part.bExtendedFuse && !WriteLocked())
        {
            m_timing.BeginWrite(m_timing.Timing().nWriteFuseUs);
            Change(m_byFuseExt, byData | static_cast<std::uint8_t>(~m_part.byFuseExtUsed));
        }
        break;
    case Op::kLoadPageLow:
    case Op::kLoadPageHigh:
        m_pageBuffer[(m_abyInstr[2] & (m_part.PageWords() - 1)) * 2 + (byOp == Op::kLoadPageHigh ? 1 : 0)] = byData;
        break;
    case Op::kWritePage:
        m_timing.BeginWrite(m_timing.Timing().nWritePageUs);
        WritePage(WordAddress());
        break;
    case Op::kWriteEeprom:
        m_timing.BeginWrite(m_timing.Timing().nWriteEepromUs);
        if (!WriteLocked())
            Change(m_eeprom[EepromAddress()], byData);
        break;
    default:
        break;
    }
}

void CSimulatedAtmega163::WritePage(int nWordAddress)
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

// Address bits above the part's memory are ignored.
int CSimulatedAtmega163::WordAddress() const
{
    return ((m_abyInstr[1] << 8) | m_abyInstr[2]) & static_cast<int>(m_part.FlashWords() - 1);
}

int CSimulatedAtmega163::EepromAddress() const
{
    return ((m_abyInstr[1] << 8) | m_abyInstr[2]) & static_cast<int>(m_part.nEepromBytes - 1);
}

void CSimulatedAtmega163::Record()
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

void CSimulatedAtmega163::Change(std::uint8_t& byCell, std::uint8_t byValue)
{
    if (byCell != byValue)
    {
        byCell = byValue;
        m_bDirty = true;
    }
}

std::uint8_t CSimulatedAtmega163::ReadFlashByte(int nAddress) const
{
    if (!m_stuckFlash.empty())
        if (const auto it = m_stuckFlash.find(nAddress); it != m_stuckFlash.end())
            return it->second;
    return m_flash[nAddress];
}

// LB2 adds the verification lock to the programming lock of LB1. The
// combination LB2 programmed, LB1 not is no documented mode: it locks both.
bool CSimulatedAtmega163::ReadLocked() const
{
    return (m_byLock & kLb2) == 0;
}

bool CSimulatedAtmega163::WriteLocked() const
{
    return (m_byLock & (kLb1 | kLb2)) != (kLb1 | kLb2);
}

bool CSimulatedAtmega163::AttachFile(const std::string& strPath, std::string& strError)
{
    // Whatever the file attached so far has not seen yet goes there first.
    if (!Flush(strError))
        return false;
    struct stat st{};
    if (::stat(strPath.c_str(), &st) != 0)
    {
        if (errno != ENOENT)
        {
            strError = Errno("Cannot read the simulated chip file", strPath);
            return false;
        }
        // No file yet: a new chip, written out once something changes.
        m_strFile = strPath;
        MakeNew();
        m_bDirty = false;
        return true;
    }
    if (!LoadFile(strPath, strError))
        return false;
    m_strFile = strPath;
    m_bDirty = false;
    return true;
}

bool CSimulatedAtmega163::Flush(std::string& strError)
{
    if (m_strFile.empty() || !m_bDirty)
        return true;
    if (!SaveFile(m_strFile, strError))
        return false;
    m_bDirty = false;
    return true;
}

bool CSimulatedAtmega163::LoadFile(const std::string& strPath, std::string& strError)
{
    CRegularFile file;
    CFileFault fault;
    if (!file.Open(strPath, fault))
    {
        errno = fault.nErrno;
        strError = fault.pszKind ? NotRegular(strPath, fault) : Errno("Cannot open the simulated chip file", strPath);
        return false;
    }
    std::uint64_t nSize = 0;
    if (!file.Size(nSize))
    {
        strError = Errno("Cannot read the simulated chip file", strPath);
        return false;
    }
    const std::size_t nFileBytes = FileBytes(m_part);
    if (nSize != nFileBytes)
    {
        strError = "The simulated chip file " + strPath + " has " + std::to_string(nSize) +
                   " bytes; it must have " + std::to_string(nFileBytes) +
                   (m_part.bExtendedFuse ? " (flash, EEPROM, lock, fuse low, fuse high, fuse extended)"
                                         : " (flash, EEPROM, lock, fuse low, fuse high)") +
                   (&m_part != &kAtmega163Part ? std::string(" for the ") + m_part.pszName : std::string()) +
                   ". It was left as it is: move it away or delete it to start with a new chip.";
        return false;
    }
    std::vector<std::uint8_t> abyFile(nFileBytes);
    if (const std::ptrdiff_t nRead = file.Read(abyFile.data(), nFileBytes);
        nRead != static_cast<std::ptrdiff_t>(nFileBytes))
    {
        strError = nRead < 0 ? Errno("Cannot read the simulated chip file", strPath)
                             : "The simulated chip file " + strPath + " ended early while being read.";
        return false;
    }

    auto it = abyFile.begin();
    std::copy_n(it, m_flash.size(), m_flash.begin());
    it += static_cast<std::ptrdiff_t>(m_flash.size());
    std::copy_n(it, m_eeprom.size(), m_eeprom.begin());
    it += static_cast<std::ptrdiff_t>(m_eeprom.size());
    m_byLock = *it++;
    m_byFuseLow = *it++;
    m_byFuseHigh = *it++;
    if (m_part.bExtendedFuse)
        m_byFuseExt = *it;
    m_bDirty = !m_strFile.empty() && strPath != m_strFile;
    return true;
}

bool CSimulatedAtmega163::SaveFile(const std::string& strPath, std::string& strError) const
{
    std::vector<std::uint8_t> abyFile(FileBytes(m_part));
    auto it = std::copy(m_flash.begin(), m_flash.end(), abyFile.begin());
    it = std::copy(m_eeprom.begin(), m_eeprom.end(), it);
    *it++ = m_byLock;
    *it++ = m_byFuseLow;
    *it++ = m_byFuseHigh;
    if (m_part.bExtendedFuse)
        *it = m_byFuseExt;

    CAtomicFile file;
    if (file.WriteWhole(strPath, abyFile.data(), abyFile.size(), true))
        return true;
    errno = file.Fault().nErrno;
    switch (file.FailedStep())
    {
    case CAtomicFile::Step::NotRegular:
        strError = NotRegular(strPath, file.Fault());
        break;
    case CAtomicFile::Step::Folder:
        strError = "Cannot create the folder " + file.Folder() + " for the simulated chip file: " +
                   file.Fault().Reason() + ".";
        break;
    case CAtomicFile::Step::Create:
        strError = Errno("Cannot create a new simulated chip file in", file.Folder());
        break;
    case CAtomicFile::Step::Permissions:
        strError = Errno("Cannot set the permissions of", file.Temp());
        break;
    case CAtomicFile::Step::Flush:
        strError = Errno("Cannot flush", file.Temp());
        break;
    case CAtomicFile::Step::FlushFolder:
        strError = Errno("Cannot flush the folder", file.Folder());
        break;
    case CAtomicFile::Step::Write:
        strError = Errno("Cannot write", file.Temp());
        break;
    default:
        strError = Errno("Cannot replace the simulated chip file", strPath);
        break;
    }
    return false;
}
