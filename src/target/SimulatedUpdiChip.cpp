#include "SimulatedUpdiChip.h"

#include <algorithm>
#include <cstring>

// The UPDI as the tinyAVR, megaAVR 0 and AVR Dx datasheets describe it
// ("UPDI - Unified Program and Debug Interface"), decoded here on its own and
// not from any table of the programmer's, so that the two check each other.
namespace
{
constexpr std::uint8_t kSync = 0x55;
constexpr std::uint8_t kAck = 0x40;

// The opcode is bits 7..5 of the byte after SYNC.
enum Opcode : std::uint8_t
{
    kLds = 0x00,
    kLd = 0x20,
    kSts = 0x40,
    kSt = 0x60,
    kLdcs = 0x80,
    kRepeat = 0xA0,
    kStcs = 0xC0,
    kKey = 0xE0,
};
constexpr std::uint8_t kKeySib = 0x04;
constexpr unsigned kPointerSet = 2;  // LD/ST bits 3..2: 0 *ptr, 1 *ptr++, 2 ptr

// Control and status registers.
constexpr unsigned kStatusA = 0x0;
constexpr unsigned kStatusB = 0x1;
constexpr unsigned kCtrlA = 0x2;
constexpr unsigned kCtrlB = 0x3;
constexpr unsigned kAsiKeyStatus = 0x7;
constexpr unsigned kAsiResetReq = 0x8;
constexpr unsigned kAsiCtrlA = 0x9;
constexpr unsigned kAsiSysCtrlA = 0xA;
constexpr unsigned kAsiSysStatus = 0xB;
constexpr std::uint8_t kCtrlAIbdly = 0x80;
constexpr std::uint8_t kCtrlARsd = 0x08;
constexpr std::uint8_t kCtrlAGtval = 0x07;
constexpr std::uint8_t kCtrlBUpdiDis = 0x04;
constexpr std::uint8_t kResetSignature = 0x59;
constexpr std::uint8_t kSysCtrlAUserRowFinal = 0x02;
// ASI_KEY_STATUS bits, and ASI_SYS_STATUS bits.
constexpr std::uint8_t kKeyChipErase = 0x08;
constexpr std::uint8_t kKeyNvmProg = 0x10;
constexpr std::uint8_t kKeyUserRow = 0x20;
constexpr std::uint8_t kSysLockStatus = 0x01;
constexpr std::uint8_t kSysUserRowProg = 0x04;
constexpr std::uint8_t kSysNvmProg = 0x08;
constexpr std::uint8_t kSysRstSys = 0x20;
// The UPDI revision in STATUSA bits 7..4.
constexpr std::uint8_t kStatusARevision = 0x10;

// The keys as their strings; the wire carries them last byte first.
struct CKey
{
    const char* pszKey;
    std::uint8_t byStatus;
};
constexpr CKey kKeys[] = {{"NVMProg ", kKeyNvmProg}, {"NVMErase", kKeyChipErase}, {"NVMUs&te", kKeyUserRow}};

// GTVAL: the idle bits before the UPDI answers after receiving.
constexpr unsigned kGuardBits[8] = {128, 64, 32, 16, 8, 4, 2, 2};
// IBDLY: the idle bits between the bytes of an answer.
constexpr unsigned kInterByteBits = 2;
}  // namespace

CSimulatedUpdiChip::CSimulatedUpdiChip(const CUpdiPart& part)
    : m_part(part),
      m_flash(part.nFlashBytes, 0xFF),
      m_eeprom(part.nEepromBytes, 0xFF),
      m_userRow(part.nUserRowBytes, 0xFF),
      m_fuses(part.nFuseBytes, 0xFF),
      m_lock(part.nLockBytes, 0xFF),
      m_abyUserRowBuffer(part.nUserRowBytes, 0xFF),
      m_abUserRowLoaded(part.nUserRowBytes, false),
      m_abyPageBuffer(std::max(part.nFlashPageBytes, part.nEepromPageBytes), 0xFF),
      m_abLoaded(m_abyPageBuffer.size(), false)
{
    MakeNew();
    PowerCycle();
}

void CSimulatedUpdiChip::MakeNew()
{
    std::ranges::fill(m_flash, 0xFF);
    std::ranges::fill(m_eeprom, 0xFF);
    std::ranges::fill(m_userRow, 0xFF);
    std::ranges::fill(m_fuses, 0xFF);
    for (const CUpdiFuse& fuse : m_part.fuses)
        m_fuses[fuse.nOffset] = fuse.byFactory;
    std::copy_n(m_part.abyUnlocked.begin(), m_part.nLockBytes, m_lock.begin());
    m_bDirty = true;
}

void CSimulatedUpdiChip::PowerCycle()
{
    m_phase = Phase::Idle;
    m_byCtrlA = 0;
    m_byCtrlB = 0;
    m_byKeyStatus = 0;
    m_bResetHeld = false;
    m_bNvmProg = false;
    m_bUserRowProg = false;
    // The UPDI starts disabled: the first low pulse on the pin enables it.
    m_bDisabled = true;
    m_nRepeat = 0;
    m_bRepeating = false;
    ClearPageBuffer();
    ReadConfiguration();
}

void CSimulatedUpdiChip::ReadConfiguration()
{
    m_bLocked = !std::equal(m_lock.begin(), m_lock.end(), m_part.abyUnlocked.begin());
    bool bKeeps = true;
    for (const CUpdiFuse& fuse : m_part.fuses)
        bKeeps = bKeeps && KeepsUpdiPin(m_part, fuse.nOffset, m_fuses[fuse.nOffset]);
    m_bPinGone = !bKeeps;
}

void CSimulatedUpdiChip::Break()
{
    m_nNowNs += FrameNs();
    if (m_bPinGone)
        return;
    // A break resets the UPDI's instruction decoding and registers; the
    // keys and the programming mode it has entered stay.
    m_phase = Phase::Idle;
    m_byCtrlA = 0;
    m_byCtrlB = 0;
    m_bDisabled = false;
    m_nRepeat = 0;
    m_bRepeating = false;
}

void CSimulatedUpdiChip::Answer(std::uint8_t by, std::vector<std::uint8_t>& abyAnswer)
{
    const std::uint64_t nBitNs = 1000000000ull / m_nBaud;
    if (!m_bAnswering)
        m_nNowNs += kGuardBits[m_byCtrlA & kCtrlAGtval] * nBitNs;
    else if (m_byCtrlA & kCtrlAIbdly)
        m_nNowNs += kInterByteBits * nBitNs;
    m_bAnswering = true;
    m_nNowNs += FrameNs();
    abyAnswer.push_back(by);
}

void CSimulatedUpdiChip::Ack(std::vector<std::uint8_t>& abyAnswer)
{
    if (!(m_byCtrlA & kCtrlARsd))
        Answer(kAck, abyAnswer);
}

void CSimulatedUpdiChip::Receive(std::uint8_t by, std::vector<std::uint8_t>& abyAnswer)
{
    m_nNowNs += FrameNs();
    m_bAnswering = false;
    if (m_bPinGone)
        return;
    if (m_bDisabled)
    {
        // The enable pulse: the frame that carried it is lost.
        m_bDisabled = false;
        m_phase = Phase::Idle;
        return;
    }
    const unsigned nDataBytes = (m_byOpcode & 0x03) + 1;
    switch (m_phase)
    {
    case Phase::Idle:
        // Anything but SYNC (the wake-up 00 among them) is not an instruction.
        if (by == kSync)
            m_phase = Phase::Opcode;
        return;
    case Phase::Opcode:
        Decode(by, abyAnswer);
        return;
    case Phase::Address:
        m_nAddress |= static_cast<std::uint32_t>(by) << (8 * m_nData++);
        if (--m_nExpect != 0)
            return;
        if ((m_byOpcode & 0xE0) == kLds)
        {
            for (unsigned n = 0; n < nDataBytes; ++n)
                Answer(LoadData(m_nAddress + n), abyAnswer);
            m_phase = Phase::Idle;
            return;
        }
        Ack(abyAnswer);
        m_phase = Phase::StoreData;
        m_nExpect = nDataBytes;
        m_nData = 0;
        return;
    case Phase::Pointer:
        m_nPointer = m_nData == 0 ? by : m_nPointer | static_cast<std::uint32_t>(by) << (8 * m_nData);
        ++m_nData;
        if (--m_nExpect == 0)
        {
            Ack(abyAnswer);
            m_phase = Phase::Idle;
        }
        return;
    case Phase::StoreData:
        if ((m_byOpcode & 0xE0) == kSts)
        {
            StoreData(m_nAddress + m_nData++, by);
            if (--m_nExpect == 0)
            {
                Ack(abyAnswer);
                m_phase = Phase::Idle;
            }
            return;
        }
        // ST through the pointer, repeated as REPEAT said.
        StoreData(m_nPointer, by);
        if (((m_byOpcode >> 2) & 0x03) == 1)
            ++m_nPointer;
        if (--m_nExpect != 0)
            return;
        Ack(abyAnswer);
        if (m_nRepeat > 0)
        {
            --m_nRepeat;
            m_nExpect = nDataBytes;
            return;
        }
        m_bRepeating = false;
        m_phase = Phase::Idle;
        return;
    case Phase::CsData:
        StoreCs(m_byOpcode & 0x0F, by);
        m_phase = Phase::Idle;
        return;
    case Phase::RepeatCount:
        m_nRepeat |= static_cast<unsigned>(by) << (8 * m_nData++);
        if (--m_nExpect == 0)
        {
            m_bRepeating = true;
            m_phase = Phase::Idle;
        }
        return;
    case Phase::Key:
        m_abyKey[m_nKeyBytes++] = by;
        if (--m_nExpect == 0)
        {
            KeyReceived();
            m_phase = Phase::Idle;
        }
        return;
    }
}

void CSimulatedUpdiChip::Decode(std::uint8_t byOpcode, std::vector<std::uint8_t>& abyAnswer)
{
    m_byOpcode = byOpcode;
    m_nData = 0;
    m_phase = Phase::Idle;
    const unsigned nSizeCode = byOpcode & 0x03;
    const unsigned nPointerMode = (byOpcode >> 2) & 0x03;
    switch (byOpcode & 0xE0)
    {
    case kLds:
    case kSts:
        m_phase = Phase::Address;
        m_nExpect = ((byOpcode >> 2) & 0x03) + 1;
        m_nAddress = 0;
        m_nRepeat = 0;
        m_bRepeating = false;
        return;
    case kLd:
        if (nPointerMode == kPointerSet)
        {
            for (unsigned n = 0; n <= nSizeCode; ++n)
                Answer(static_cast<std::uint8_t>(m_nPointer >> (8 * n)), abyAnswer);
            return;
        }
        AnswerLoads(abyAnswer);
        return;
    case kSt:
        if (nPointerMode == kPointerSet)
        {
            m_phase = Phase::Pointer;
            m_nExpect = nSizeCode + 1;
            return;
        }
        m_phase = Phase::StoreData;
        m_nExpect = nSizeCode + 1;
        return;
    case kLdcs:
        Answer(LoadCs(byOpcode & 0x0F), abyAnswer);
        return;
    case kStcs:
        m_phase = Phase::CsData;
        return;
    case kRepeat:
        m_phase = Phase::RepeatCount;
        m_nExpect = nSizeCode + 1;
        m_nRepeat = 0;
        return;
    case kKey:
        if (byOpcode & kKeySib)
        {
            const std::array<std::uint8_t, 32> abySib = UpdiSib(m_part);
            for (unsigned n = 0; n < (8u << nSizeCode) && n < abySib.size(); ++n)
                Answer(abySib[n], abyAnswer);
            return;
        }
        m_phase = Phase::Key;
        m_nExpect = 8u << nSizeCode;
        m_nKeyBytes = 0;
        return;
    }
}

void CSimulatedUpdiChip::AnswerLoads(std::vector<std::uint8_t>& abyAnswer)
{
    const unsigned nDataBytes = (m_byOpcode & 0x03) + 1;
    const bool bIncrement = ((m_byOpcode >> 2) & 0x03) == 1;
    for (unsigned nTimes = m_nRepeat + 1; nTimes > 0; --nTimes)
        for (unsigned n = 0; n < nDataBytes; ++n)
        {
            Answer(LoadData(m_nPointer + (bIncrement ? 0 : n)), abyAnswer);
            if (bIncrement)
                ++m_nPointer;
        }
    m_nRepeat = 0;
    m_bRepeating = false;
}

std::uint8_t CSimulatedUpdiChip::LoadCs(unsigned nRegister) const
{
    switch (nRegister)
    {
    case kStatusA:
        return kStatusARevision;
    case kStatusB:
        return 0;
    case kCtrlA:
        return m_byCtrlA;
    case kCtrlB:
        return m_byCtrlB;
    case kAsiKeyStatus:
        return m_byKeyStatus;
    case kAsiResetReq:
        return m_bResetHeld ? 0x01 : 0x00;
    case kAsiCtrlA:
        return 0x03;
    case kAsiSysCtrlA:
        return 0;
    case kAsiSysStatus:
        return static_cast<std::uint8_t>((m_bLocked ? kSysLockStatus : 0) |
                                         (m_bUserRowProg || m_nNowNs < m_nUserRowReadyNs ? kSysUserRowProg : 0) |
                                         (m_bNvmProg ? kSysNvmProg : 0) | (m_bResetHeld ? kSysRstSys : 0));
    default:
        return 0;
    }
}

void CSimulatedUpdiChip::StoreCs(unsigned nRegister, std::uint8_t by)
{
    switch (nRegister)
    {
    case kCtrlA:
        m_byCtrlA = by;
        return;
    case kCtrlB:
        m_byCtrlB = by;
        // UPDIDIS: the UPDI stops until the next enable pulse or break, and
        // with it the keys and the programming mode.
        if (by & kCtrlBUpdiDis)
        {
            m_bDisabled = true;
            m_byKeyStatus = 0;
            m_bNvmProg = false;
        }
        return;
    case kAsiKeyStatus:
        m_byKeyStatus = static_cast<std::uint8_t>(m_byKeyStatus & ~by);
        return;
    case kAsiResetReq:
        if (by == kResetSignature)
            m_bResetHeld = true;
        else if (m_bResetHeld)
        {
            m_bResetHeld = false;
            ResetReleased();
        }
        return;
    case kAsiSysCtrlA:
        if ((by & kSysCtrlAUserRowFinal) && m_bUserRowProg)
        {
            for (unsigned n = 0; n < m_userRow.size(); ++n)
                m_userRow[n] = m_abUserRowLoaded[n] ? m_abyUserRowBuffer[n] : 0xFF;
            m_bDirty = true;
            m_bUserRowProg = false;
            m_nUserRowReadyNs = m_nNowNs + 1000ull * m_part.timing.nEepromWriteUs;
        }
        return;
    default:
        return;
    }
}

void CSimulatedUpdiChip::KeyReceived()
{
    for (const CKey& key : kKeys)
    {
        const std::size_t nLength = std::strlen(key.pszKey);
        if (m_nKeyBytes != nLength)
            continue;
        bool bSame = true;
        for (std::size_t n = 0; n < nLength; ++n)
            bSame = bSame && m_abyKey[n] == static_cast<std::uint8_t>(key.pszKey[nLength - 1 - n]);
        if (bSame)
            m_byKeyStatus |= key.byStatus;
    }
}

void CSimulatedUpdiChip::ResetReleased()
{
    // The chip-erase key erases everything, a locked chip too, and opens it.
    if (m_byKeyStatus & kKeyChipErase)
    {
        ChipErase();
        std::copy_n(m_part.abyUnlocked.begin(), m_part.nLockBytes, m_lock.begin());
        m_byKeyStatus = static_cast<std::uint8_t>(m_byKeyStatus & ~kKeyChipErase);
        m_nNvmReadyNs = m_nNowNs + 1000ull * m_part.timing.nChipEraseUs;
    }
    // The fuses and the lock are read at reset.
    ReadConfiguration();
    if (m_bPinGone)
        return;
    m_bNvmProg = (m_byKeyStatus & kKeyNvmProg) && !m_bLocked;
    m_byKeyStatus = static_cast<std::uint8_t>(m_byKeyStatus & ~kKeyNvmProg);
    if (m_byKeyStatus & kKeyUserRow)
    {
        m_bUserRowProg = true;
        std::ranges::fill(m_abyUserRowBuffer, 0xFF);
        std::fill(m_abUserRowLoaded.begin(), m_abUserRowLoaded.end(), false);
    }
    ClearPageBuffer();
}
