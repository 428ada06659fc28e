#include "UpdiLink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

// The UPDI instructions, registers and NVM P:0 commands (tinyAVR and
// megaAVR 0 datasheets, "UPDI" and "NVMCTRL").
namespace
{
constexpr std::uint8_t kSync = 0x55;
constexpr std::uint8_t kAck = 0x40;
constexpr std::uint8_t kLds = 0x00;
constexpr std::uint8_t kSts = 0x40;
constexpr std::uint8_t kLd = 0x20;
constexpr std::uint8_t kSt = 0x60;
constexpr std::uint8_t kLdcs = 0x80;
constexpr std::uint8_t kStcs = 0xC0;
constexpr std::uint8_t kRepeat = 0xA0;
constexpr std::uint8_t kKey = 0xE0;
constexpr std::uint8_t kSib32 = 0x04 | 0x02;
constexpr std::uint8_t kKey64 = 0x00;
constexpr std::uint8_t kAddress16 = 0x04;
constexpr std::uint8_t kAddress24 = 0x08;
constexpr std::uint8_t kData8 = 0x00;
constexpr std::uint8_t kData16 = 0x01;
constexpr std::uint8_t kData24 = 0x02;
constexpr std::uint8_t kPointerIncrement = 0x04;
constexpr std::uint8_t kPointerSet = 0x08;

constexpr unsigned kStatusA = 0x0;
constexpr unsigned kCtrlA = 0x2;
constexpr unsigned kCtrlB = 0x3;
constexpr unsigned kAsiKeyStatus = 0x7;
constexpr unsigned kAsiResetReq = 0x8;
constexpr unsigned kAsiSysCtrlA = 0xA;
constexpr unsigned kAsiSysStatus = 0xB;
constexpr std::uint8_t kCtrlAIbdly = 0x80;
constexpr std::uint8_t kCtrlARsd = 0x08;
// GTVAL 0x4: 8 idle bits before the chip answers, for the 128 it waits after
// power-on or a break. The guard time gives a half-duplex host the time to
// turn its driver round; a SerialUPDI adapter has none to turn (its TX idles
// high through the resistor and its RX listens all along), and the host
// sends nothing until the answer is in. The datasheets ask for at least 2
// bits (0x6) and advise against 0x7; 8 leaves a margin at no cost that counts.
constexpr std::uint8_t kCtrlAGuard8 = 0x04;
// IBDLY's two idle bits between the bytes of a block the chip sends relax the
// sampling of a debugger that handles each byte as it comes. A CH340's or an
// FT232's UART takes back-to-back frames (two stop bits each) into its FIFO
// at any baud they run; above this baud the delay is kept, for adapters and
// chip clocks (UPDICLKSEL's 4 MHz is rated to 225 kbps) pushed past it.
constexpr unsigned kIbdlyAboveBaud = 230400;
constexpr std::uint8_t kCtrlBCcdetdis = 0x08;
constexpr std::uint8_t kCtrlBUpdiDis = 0x04;
constexpr std::uint8_t kResetSignature = 0x59;
constexpr std::uint8_t kKeyStatusChipErase = 0x08;
constexpr std::uint8_t kKeyStatusNvmProg = 0x10;
constexpr std::uint8_t kKeyStatusUserRow = 0x20;
constexpr std::uint8_t kSysCtrlAUserRowFinal = 0x02;
constexpr std::uint8_t kSysUserRowProg = 0x04;
constexpr std::uint8_t kSysLockStatus = 0x01;
constexpr std::uint8_t kSysNvmProg = 0x08;
constexpr const char* kKeyNvmProg = "NVMProg ";
constexpr const char* kKeyChipErase = "NVMErase";
constexpr const char* kKeyUserRow = "NVMUs&te";

constexpr unsigned kNvmCtrlA = 0x0;
constexpr unsigned kNvmStatus = 0x2;
constexpr unsigned kNvmData = 0x6;
constexpr unsigned kNvmAddr = 0x8;
constexpr std::uint8_t kNvmStatusBusy = 0x03;
constexpr std::uint8_t kNvmStatusWriteError = 0x04;
constexpr std::uint8_t kWritePage = 0x01;
constexpr std::uint8_t kEraseWritePage = 0x03;
constexpr std::uint8_t kPageBufferClear = 0x04;
constexpr std::uint8_t kChipErase = 0x05;
constexpr std::uint8_t kWriteFuse = 0x07;
constexpr std::uint8_t kP2NoCommand = 0x00;
constexpr std::uint8_t kP2FlashWrite = 0x02;
constexpr std::uint8_t kP2FlashPageErase = 0x08;
constexpr std::uint8_t kP2EepromEraseWrite = 0x13;
constexpr std::uint8_t kP2ChipErase = 0x20;

// Waits: the echo and an answer come within a frame or two at any baud; a
// chip that has not answered in this long will not.
constexpr unsigned kAnswerMs = 100;
// NVMPROG after the reset: at most 100 ms; the NVM's longest write: 10 ms,
// polled for at most a second.
constexpr unsigned kProgrammingMs = 100;
constexpr unsigned kEraseMs = 500;
constexpr unsigned kNvmReadyMs = 1000;
constexpr unsigned kMaxRepeat = 256;
// A poll of STATUS reads it once its LDS's four frames are in (12 bits a
// frame: start, 8 data, parity, 2 stop); the guard time and the answer's
// frame follow.
constexpr unsigned kPollBits = 4 * 12;

constexpr const char* kNoAnswer =
    "The adapter echoes what it sends, but no chip answers on the UPDI wire. Check that the chip has power and "
    "shares ground with the adapter, that the wire reaches its UPDI pin, and whether a fuse gave that pin away "
    "(RSTPINCFG on a tinyAVR makes it a GPIO or RESET pin; only a 12 V pulse on it brings UPDI back).";
constexpr const char* kLocked =
    "The chip is locked: it reads its signature as 00 00 00 and keeps its memories from any programmer. Only a chip "
    "erase unlocks it, and that erases everything: the flash, the EEPROM and the lock.";

std::uint64_t NowMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}
}  // namespace

bool CUpdiLink::Fail(Fault fault, std::string strError)
{
    m_fault = fault;
    m_bPointerKnown = false;
    m_strError = std::move(strError);
    return false;
}

bool CUpdiLink::Send(std::span<const std::uint8_t> aby)
{
    std::string strError;
    if (!m_serial.Write(aby.data(), aby.size(), strError))
        return Fail(Fault::Os, strError);
    std::vector<std::uint8_t> abyEcho(aby.size());
    const long nRead = m_serial.Read(abyEcho.data(), abyEcho.size(), kAnswerMs, strError);
    if (nRead < 0)
        return Fail(Fault::Os, strError);
    if (nRead == 0)
        return Fail(Fault::NoEcho,
                    "Nothing came back from the serial adapter: on SerialUPDI every byte sent returns on RX, through "
                    "the resistor (or diode) between TX and RX. Check that it is there and that TX and RX are "
                    "joined to the UPDI wire.");
    if (static_cast<std::size_t>(nRead) != aby.size() || !std::equal(aby.begin(), aby.end(), abyEcho.begin()))
        return Fail(Fault::BadEcho,
                    "The serial adapter's echo differs from what it sent: something else drives the UPDI wire, or "
                    "the adapter does not run at the baud it was given.");
    return true;
}

bool CUpdiLink::Receive(std::span<std::uint8_t> aby)
{
    std::string strError;
    const long nRead = m_serial.Read(aby.data(), aby.size(), kAnswerMs, strError);
    if (nRead < 0)
        return Fail(Fault::Os, strError);
    if (static_cast<std::size_t>(nRead) != aby.size())
        return Fail(Fault::NoAnswer, kNoAnswer);
    return true;
}

bool CUpdiLink::ReceiveAck()
{
    std::uint8_t by = 0;
    if (!Receive({&by, 1}))
        return false;
    if (by != kAck)
        return Fail(Fault::Refused, "The chip did not acknowledge a store (it answered " + std::to_string(by) + ").");
    return true;
}

bool CUpdiLink::Ldcs(unsigned nRegister, std::uint8_t& by)
{
    const std::uint8_t aby[] = {kSync, static_cast<std::uint8_t>(kLdcs | nRegister)};
    return Send(aby) && Receive({&by, 1});
}

bool CUpdiLink::Stcs(unsigned nRegister, std::uint8_t by)
{
    const std::uint8_t aby[] = {kSync, static_cast<std::uint8_t>(kStcs | nRegister), by};
    return Send(aby);
}

bool CUpdiLink::InitSession()
{
    std::uint8_t byStatus = 0;
    // A UPDI just woken or broken off has CTRLA at its defaults (a 128-bit
    // guard time, no IBDLY, the ACKs on) and the pointer unknown.
    m_bRsd = false;
    m_bPointerKnown = false;
    const unsigned nBaud = m_serial.Baud() ? m_serial.Baud() : 115200;
    m_byCtrlA = static_cast<std::uint8_t>(kCtrlAGuard8 | (nBaud > kIbdlyAboveBaud ? kCtrlAIbdly : 0));
    return Stcs(kCtrlB, kCtrlBCcdetdis) && Stcs(kCtrlA, m_byCtrlA) && Ldcs(kStatusA, byStatus) && byStatus != 0;
}

bool CUpdiLink::Connect()
{
    m_fault = Fault::None;
    m_bNvmIdle = false;
    m_bBufferClear = false;
    m_bRsd = false;
    // A pulse that wakes a UPDI that is off; its echo is the adapter's.
    const std::uint8_t byWake = 0x00;
    if (!Send({&byWake, 1}))
        return false;
    if (InitSession())
        return true;
    if (m_fault == Fault::NoEcho || m_fault == Fault::Os || m_fault == Fault::BadEcho)
        return false;
    std::string strError;
    if (!m_serial.DoubleBreak(strError))
        return Fail(Fault::Os, strError);
    if (InitSession())
        return true;
    return m_fault == Fault::None ? Fail(Fault::NoAnswer, kNoAnswer) : false;
}

bool CUpdiLink::ReadSib(std::array<std::uint8_t, 32>& abySib)
{
    const std::uint8_t aby[] = {kSync, static_cast<std::uint8_t>(kKey | kSib32)};
    return Send(aby) && Receive(abySib);
}

bool CUpdiLink::IsLocked(bool& bLocked)
{
    std::uint8_t by = 0;
    if (!Ldcs(kAsiSysStatus, by))
        return false;
    bLocked = (by & kSysLockStatus) != 0;
    return true;
}

bool CUpdiLink::Key(const char* pszKey)
{
    const std::size_t nLength = std::strlen(pszKey);
    std::vector<std::uint8_t> aby = {kSync, static_cast<std::uint8_t>(kKey | kKey64)};
    // The key goes last byte first.
    for (std::size_t n = nLength; n > 0; --n)
        aby.push_back(static_cast<std::uint8_t>(pszKey[n - 1]));
    return Send(aby);
}

bool CUpdiLink::Reset()
{
    m_bPointerKnown = false;
    return Stcs(kAsiResetReq, kResetSignature) && Stcs(kAsiResetReq, 0x00);
}

bool CUpdiLink::EnterProgramming()
{
    std::uint8_t byStatus = 0;
    if (!Ldcs(kAsiSysStatus, byStatus))
        return false;
    if (byStatus & kSysNvmProg)
        return true;
    std::uint8_t byKeys = 0;
    if (!Key(kKeyNvmProg) || !Ldcs(kAsiKeyStatus, byKeys))
        return false;
    if (!(byKeys & kKeyStatusNvmProg))
        return Fail(Fault::Refused, "The chip refused the NVM programming key.");
    if (!Reset())
        return false;
    const std::uint64_t nStart = NowMs();
    do
    {
        if (!Ldcs(kAsiSysStatus, byStatus))
            return false;
        if (byStatus & kSysNvmProg)
            return true;
    } while (NowMs() - nStart < kProgrammingMs);
    if (byStatus & kSysLockStatus)
        return Fail(Fault::Locked, kLocked);
    return Fail(Fault::Refused, "The chip took the NVM programming key but did not enter programming within 100 ms.");
}

bool CUpdiLink::EraseLockedChip()
{
    std::uint8_t byKeys = 0;
    if (!Key(kKeyChipErase) || !Ldcs(kAsiKeyStatus, byKeys))
        return false;
    if (!(byKeys & kKeyStatusChipErase))
        return Fail(Fault::Refused, "The chip refused the chip erase key.");
    if (!Reset())
        return false;
    const std::uint64_t nStart = NowMs();
    bool bLocked = true;
    do
    {
        if (!IsLocked(bLocked))
            return false;
    } while (bLocked && NowMs() - nStart < kEraseMs);
    if (bLocked)
        return Fail(Fault::Refused, "The chip took the chip erase key but stayed locked.");
    return true;
}

bool CUpdiLink::WriteUserRowWithKey(std::uint32_t nAddress, std::span<const std::uint8_t> aby)
{
    std::uint8_t byKeys = 0;
    if (!Key(kKeyUserRow) || !Ldcs(kAsiKeyStatus, byKeys))
        return false;
    if (!(byKeys & kKeyStatusUserRow))
        return Fail(Fault::Refused, "The chip refused the user row key.");
    // Until UROWPROG shows bWanted, at most kEraseMs.
    const auto wait = [&](bool bWanted) {
        const std::uint64_t nStart = NowMs();
        std::uint8_t byStatus = 0;
        do
        {
            if (!Ldcs(kAsiSysStatus, byStatus))
                return false;
            if (((byStatus & kSysUserRowProg) != 0) == bWanted)
                return true;
        } while (NowMs() - nStart < kEraseMs);
        return Fail(Fault::Refused, bWanted ? "The chip took the user row key but did not enter user row programming."
                                            : "The chip did not finish writing its user row.");
    };
    return Reset() && wait(true) && StoreBlock(nAddress, aby) && Stcs(kAsiSysCtrlA, kSysCtrlAUserRowFinal) &&
           wait(false) && Stcs(kAsiKeyStatus, kKeyStatusUserRow) && Reset();
}

bool CUpdiLink::Leave()
{
    return Reset() && Stcs(kCtrlB, kCtrlBUpdiDis | kCtrlBCcdetdis);
}

bool CUpdiLink::Load(std::uint32_t nAddress, std::uint8_t& by)
{
    std::vector<std::uint8_t> aby = {kSync, static_cast<std::uint8_t>(kLds | AddressSize() | kData8)};
    AppendAddress(aby, nAddress);
    return Send(aby) && Receive({&by, 1});
}

std::uint8_t CUpdiLink::AddressSize() const
{
    return m_map.b24BitAddresses ? kAddress24 : kAddress16;
}

std::uint8_t CUpdiLink::PointerSize() const
{
    return m_map.b24BitAddresses ? kData24 : kData16;
}

void CUpdiLink::AppendAddress(std::vector<std::uint8_t>& abyOut, std::uint32_t nAddress) const
{
    abyOut.push_back(static_cast<std::uint8_t>(nAddress));
    abyOut.push_back(static_cast<std::uint8_t>(nAddress >> 8));
    if (m_map.b24BitAddresses)
        abyOut.push_back(static_cast<std::uint8_t>(nAddress >> 16));
}

bool CUpdiLink::AcksOff(std::vector<std::uint8_t>& abyOut)
{
    if (!m_bRsd)
        abyOut.insert(abyOut.end(), {kSync, static_cast<std::uint8_t>(kStcs | kCtrlA),
                                     static_cast<std::uint8_t>(m_byCtrlA | kCtrlARsd)});
    m_bRsd = true;
    return true;
}

bool CUpdiLink::AcksOn()
{
    if (!m_bRsd)
        return true;
    m_bRsd = false;
    return Stcs(kCtrlA, m_byCtrlA);
}

bool CUpdiLink::Store(std::uint32_t nAddress, std::uint8_t by)
{
    if (!AcksOn())
        return false;
    std::vector<std::uint8_t> aby = {kSync, static_cast<std::uint8_t>(kSts | AddressSize() | kData8)};
    AppendAddress(aby, nAddress);
    return Send(aby) && ReceiveAck() && Send({&by, 1}) && ReceiveAck();
}

bool CUpdiLink::SetPointer(std::uint32_t nAddress)
{
    if (!AcksOn())
        return false;
    std::vector<std::uint8_t> aby = {kSync, static_cast<std::uint8_t>(kSt | kPointerSet | PointerSize())};
    AppendAddress(aby, nAddress);
    if (!(Send(aby) && ReceiveAck()))
        return false;
    m_bPointerKnown = true;
    m_nPointer = nAddress;
    return true;
}

void CUpdiLink::AppendPointer(std::vector<std::uint8_t>& abyOut, std::uint32_t nAddress, std::size_t nBytes)
{
    if (!(m_bPointerKnown && m_nPointer == nAddress))
    {
        abyOut.insert(abyOut.end(), {kSync, static_cast<std::uint8_t>(kSt | kPointerSet | PointerSize())});
        AppendAddress(abyOut, nAddress);
    }
    m_bPointerKnown = true;
    m_nPointer = nAddress + static_cast<std::uint32_t>(nBytes);
}

bool CUpdiLink::LoadBlock(std::uint32_t nAddress, std::span<std::uint8_t> aby)
{
    for (std::size_t nDone = 0; nDone < aby.size();)
    {
        const std::size_t nBlock = std::min<std::size_t>(kMaxRepeat, aby.size() - nDone);
        const std::uint32_t nAt = static_cast<std::uint32_t>(nAddress + nDone);
        // The pointer set without its ACK (RSD), then the loads: one turn of
        // the wire a block, the chip's answer.
        std::vector<std::uint8_t> abyOut;
        AcksOff(abyOut);
        AppendPointer(abyOut, nAt, nBlock);
        if (nBlock > 1)
            abyOut.insert(abyOut.end(), {kSync, kRepeat, static_cast<std::uint8_t>(nBlock - 1)});
        abyOut.insert(abyOut.end(), {kSync, static_cast<std::uint8_t>(kLd | kPointerIncrement | kData8)});
        if (!Send(abyOut) || !Receive(aby.subspan(nDone, nBlock)))
            return false;
        nDone += nBlock;
    }
    return true;
}

bool CUpdiLink::StoreBlock(std::uint32_t nAddress, std::span<const std::uint8_t> aby)
{
    for (std::size_t nDone = 0; nDone < aby.size();)
    {
        const std::size_t nBlock = std::min<std::size_t>(kMaxRepeat, aby.size() - nDone);
        if (!SetPointer(static_cast<std::uint32_t>(nAddress + nDone)))
            return false;
        m_nPointer += static_cast<std::uint32_t>(nBlock);
        // The block without an ACK a byte (RSD): each would cost a turn of the
        // wire and the guard time. The echo still checks every byte, and the
        // NVM command after it is acknowledged.
        std::vector<std::uint8_t> abyStore = {kSync, static_cast<std::uint8_t>(kStcs | kCtrlA),
                                              static_cast<std::uint8_t>(m_byCtrlA | kCtrlARsd)};
        if (nBlock > 1)
            abyStore.insert(abyStore.end(), {kSync, kRepeat, static_cast<std::uint8_t>(nBlock - 1)});
        abyStore.insert(abyStore.end(), {kSync, static_cast<std::uint8_t>(kSt | kPointerIncrement | kData8)});
        abyStore.insert(abyStore.end(), aby.begin() + static_cast<std::ptrdiff_t>(nDone),
                        aby.begin() + static_cast<std::ptrdiff_t>(nDone + nBlock));
        abyStore.insert(abyStore.end(), {kSync, static_cast<std::uint8_t>(kStcs | kCtrlA), m_byCtrlA});
        if (!Send(abyStore))
            return false;
        nDone += nBlock;
    }
    return true;
}

bool CUpdiLink::NvmCommand(std::uint8_t byCommand)
{
    m_bNvmIdle = false;
    return Store(m_map.nNvmCtrlBase + kNvmCtrlA, byCommand);
}

bool CUpdiLink::WaitNvmReady()
{
    const std::uint64_t nStart = NowMs();
    std::uint8_t byStatus = 0;
    do
    {
        if (!Load(m_map.nNvmCtrlBase + kNvmStatus, byStatus))
            return false;
        if (byStatus & kNvmStatusWriteError)
            return Fail(Fault::Refused, "The chip's NVM controller reported a write error.");
        if (!(byStatus & kNvmStatusBusy))
        {
            m_bNvmIdle = true;
            return true;
        }
    } while (NowMs() - nStart < kNvmReadyMs);
    return Fail(Fault::Refused, "The chip's NVM controller stayed busy for a second.");
}

bool CUpdiLink::WritePage(std::uint32_t nAddress, std::span<const std::uint8_t> aby, std::uint8_t byCommand,
                          unsigned nWriteUs)
{
    // One block on the wire with the acknowledgements off (RSD): the page
    // buffer cleared (at once, no busy time), the pointer, the bytes, the
    // page command. Every ACK would cost a turn of the wire and the guard
    // time, some 1 ms at 115200 baud; the echo still checks every byte, and
    // the controller's STATUS, polled after, reports a command it refused.
    if (aby.size() > kMaxRepeat)
        return Fail(Fault::Refused, "A page of more than 256 bytes was asked for.");
    const std::uint32_t nCtrlA = m_map.nNvmCtrlBase + kNvmCtrlA;
    const auto sts = [&](std::vector<std::uint8_t>& abyOut, std::uint32_t nAt, std::uint8_t by) {
        abyOut.insert(abyOut.end(), {kSync, static_cast<std::uint8_t>(kSts | kAddress16 | kData8),
                                     static_cast<std::uint8_t>(nAt), static_cast<std::uint8_t>(nAt >> 8), by});
    };
    std::vector<std::uint8_t> abyOut;
    AcksOff(abyOut);
    // After a page command the controller has cleared the buffer itself.
    if (!m_bBufferClear)
        sts(abyOut, nCtrlA, kPageBufferClear);
    AppendPointer(abyOut, nAddress, aby.size());
    if (aby.size() > 1)
        abyOut.insert(abyOut.end(), {kSync, kRepeat, static_cast<std::uint8_t>(aby.size() - 1)});
    abyOut.insert(abyOut.end(), {kSync, static_cast<std::uint8_t>(kSt | kPointerIncrement | kData8)});
    abyOut.insert(abyOut.end(), aby.begin(), aby.end());
    sts(abyOut, nCtrlA, byCommand);
    if (!(m_bNvmIdle || WaitNvmReady()))
        return false;
    m_bNvmIdle = false;
    m_bBufferClear = false;
    if (!Send(abyOut))
        return false;
    // The write runs from the command's last byte, which the echo has just
    // brought back: a poll sent at once reads busy, and each more costs its
    // frames and the guard time (128 bits) again. Waited out so that the
    // first poll reads STATUS as the write ends.
    const unsigned nBaud = m_serial.Baud() ? m_serial.Baud() : 115200;
    const unsigned nPollUs = static_cast<unsigned>((kPollBits * 1000000ull) / nBaud);
    if (nWriteUs > nPollUs)
        m_serial.Sleep(nWriteUs - nPollUs);
    if (!WaitNvmReady())
        return false;
    m_bBufferClear = true;
    return true;
}

bool CUpdiLink::WriteFlashPage(std::uint32_t nAddress, std::span<const std::uint8_t> aby, bool bErase)
{
    if (m_map.bP2)
        return WriteFlashP2(nAddress, aby, bErase);
    return WritePage(nAddress, aby, bErase ? kEraseWritePage : kWritePage,
                     bErase ? m_map.nPageEraseWriteUs : m_map.nPageWriteUs);
}

bool CUpdiLink::WriteEepromPage(std::uint32_t nAddress, std::span<const std::uint8_t> aby)
{
    if (m_map.bP2)
        return WriteBytesP2(nAddress, aby);
    return WritePage(nAddress, aby, kEraseWritePage, m_map.nEepromWriteUs);
}

bool CUpdiLink::WriteFuse(std::uint32_t nAddress, std::uint8_t by)
{
    if (m_map.bP2)
        return WriteBytesP2(nAddress, {&by, 1});
    return WaitNvmReady() && Store(m_map.nNvmCtrlBase + kNvmAddr, static_cast<std::uint8_t>(nAddress)) &&
           Store(m_map.nNvmCtrlBase + kNvmAddr + 1, static_cast<std::uint8_t>(nAddress >> 8)) &&
           Store(m_map.nNvmCtrlBase + kNvmData, by) && NvmCommand(kWriteFuse) && WaitNvmReady();
}

bool CUpdiLink::ChipErase()
{
    return WaitNvmReady() && NvmCommand(m_map.bP2 ? kP2ChipErase : kChipErase) && WaitNvmReady();
}

// NVM P:2: CTRLA holds a mode that every store after it obeys, until
// NOCMD; the flash is written as it is stored (a word at a time, only
// clearing bits), a page erased by a store into it in FLASH_PAGE_ERASE; the
// EEPROM, the fuses and the lock a byte at a time in EEPROM_ERASE_WRITE.
bool CUpdiLink::WriteFlashP2(std::uint32_t nAddress, std::span<const std::uint8_t> aby, bool bErase)
{
    if (bErase)
    {
        // One store erases the page it falls in.
        if (!(WaitNvmReady() && NvmCommand(kP2FlashPageErase) && Store(nAddress, 0xFF) && WaitNvmReady()))
            return false;
    }
    if (!(WaitNvmReady() && NvmCommand(kP2FlashWrite)))
        return false;
    if (aby.size() % 2 != 0)
        return Fail(Fault::Refused, "The flash of an NVM P:2 chip is written in whole words.");
    // Words through the pointer, at most 256 a REPEAT, without their ACKs.
    for (std::size_t nDone = 0; nDone < aby.size();)
    {
        const std::size_t nBlock = std::min<std::size_t>(2 * kMaxRepeat, aby.size() - nDone);
        std::vector<std::uint8_t> abyOut;
        AcksOff(abyOut);
        AppendPointer(abyOut, nAddress + static_cast<std::uint32_t>(nDone), nBlock);
        if (nBlock > 2)
            abyOut.insert(abyOut.end(), {kSync, kRepeat, static_cast<std::uint8_t>(nBlock / 2 - 1)});
        abyOut.insert(abyOut.end(), {kSync, static_cast<std::uint8_t>(kSt | kPointerIncrement | kData16)});
        abyOut.insert(abyOut.end(), aby.begin() + static_cast<std::ptrdiff_t>(nDone),
                      aby.begin() + static_cast<std::ptrdiff_t>(nDone + nBlock));
        if (!Send(abyOut))
            return false;
        nDone += nBlock;
    }
    return WaitNvmReady() && NvmCommand(kP2NoCommand);
}

bool CUpdiLink::WriteBytesP2(std::uint32_t nAddress, std::span<const std::uint8_t> aby)
{
    if (!(WaitNvmReady() && NvmCommand(kP2EepromEraseWrite)))
        return false;
    for (std::size_t n = 0; n < aby.size(); ++n)
        if (!(Store(nAddress + static_cast<std::uint32_t>(n), aby[n]) && WaitNvmReady()))
            return false;
    return NvmCommand(kP2NoCommand);
}
