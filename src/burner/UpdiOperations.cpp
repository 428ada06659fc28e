#include "UpdiOperations.h"

#include "FirmwareFile.h"
#include "HexText.h"
#include "MemoryImage.h"
#include "OutputFile.h"
#include "Texts.h"
#include "UpdiFuseWords.h"
#include "UpdiParts.h"

#include <algorithm>

// The words of the UPDI operations, in one place; the status texts the
// operations share with the ISP parts are the system's own (Texts.h).
namespace
{
constexpr const char* kLocked =
    "The chip is locked: it reads its signature as 00 00 00 and keeps its memories from any programmer. Only a chip "
    "erase opens it, and that erases everything: the flash, the EEPROM and the lock. Give erase to do it, or "
    "--force with this command to erase the chip first.";
constexpr const char* kLockedInfo =
    "The chip is locked: it reads its signature as 00 00 00 and keeps its memories from any programmer. Only a chip "
    "erase opens it, and that erases everything: the flash, the EEPROM and the lock. Give erase to do it.";
constexpr const char* kErasingLocked =
    "The chip is locked: erasing it with the chip-erase key, which erases everything: the flash, the EEPROM and the "
    "lock.";
constexpr const char* kEraseKeepsEeprom = " EESAVE is set: the EEPROM is kept.";
constexpr const char* kWriteUserRow = "Write User Row";
constexpr const char* kVerifyUserRow = "Verify User Row";
constexpr const char* kReadUserRow = "Read User Row";
constexpr const char* kLockWrite = "Write Lock Byte";
constexpr const char* kFuseWrite = "Write Fuse";

// How many bytes a read or a compare takes at once: one LD with a REPEAT.
constexpr std::uint32_t kReadBlock = 256;

std::string SignatureText(const std::array<BYTE, 3>& aby)
{
    return HexByte(aby[0]) + " " + HexByte(aby[1]) + " " + HexByte(aby[2]);
}

std::string Address(std::uint32_t n)
{
    return "0x" + HexByte(static_cast<std::uint8_t>(n >> 8)) + HexByte(static_cast<std::uint8_t>(n));
}
}  // namespace

// One operation's hold on the programmer, released on every path.
class CUpdiBurner::CFrame
{
public:
    explicit CFrame(CUpdiBurner& burner) : m_burner(burner) {}
    ~CFrame()
    {
        if (!m_bClaimed)
            return;
        m_burner.m_programmer.ReleaseTarget();
        m_burner.m_programmer.Release();
        // The reset that ends the session failed: what was written may not hold.
        if (!m_burner.m_bFailed && !m_burner.m_programmer.Fault().empty())
            m_burner.ReportFault();
    }
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;
    bool m_bClaimed = false;
    bool m_bErased = false;  // the chip erased in this frame

private:
    CUpdiBurner& m_burner;
};

CUpdiBurner::CUpdiBurner(CProgrammer& programmer, CPanel& panel, const CUpdiPart* pChosen, bool bForce)
    : m_programmer(programmer), m_panel(panel), m_pChosen(pChosen), m_bForce(bForce)
{
}

bool CUpdiBurner::Report(const std::string& strText)
{
    m_bFailed = true;
    m_panel.MessageBox(strText);
    return false;
}

bool CUpdiBurner::ReportFault()
{
    const std::string strFault = m_programmer.Fault();
    return Report(strFault.empty() ? std::string("The SerialUPDI adapter failed without saying why.") : strFault);
}

bool CUpdiBurner::Begin(CFrame& frame, bool bEraseLocked, bool bForceErases)
{
    m_bFailed = false;
    m_pPart = nullptr;
    std::string strWhy;
    if (!m_programmer.Claim(strWhy))
        return Report(strWhy);
    frame.m_bClaimed = true;
    m_programmer.ResetTarget();
    std::array<BYTE, 3> abySignature{};
    if (m_programmer.ProgrammingEnable() == 0 || !m_programmer.ReadMemoryBlock(MappedMemory::Signature, 0, abySignature))
        return ReportFault();
    if (abySignature == std::array<BYTE, 3>{0x00, 0x00, 0x00})
    {
        if (!bEraseLocked && !(m_bForce && bForceErases))
            return Report(bForceErases ? kLocked : kLockedInfo);
        m_panel.Notice(kErasingLocked);
        if (!ChipErase() || !m_programmer.ReadMemoryBlock(MappedMemory::Signature, 0, abySignature))
            return ReportFault();
        frame.m_bErased = true;
    }
    const CUpdiPart* pPart = FindUpdiPartBySignature(abySignature);
    if (!pPart)
        return Report("The chip's signature " + SignatureText(abySignature) +
                      " is no UPDI part's" +
                      (m_pChosen ? std::string(" (the ") + m_pChosen->pszName + " reads " +
                                       SignatureText(m_pChosen->abySignature) + ")"
                                 : std::string()) +
                      ": check the wiring and the chip. Nothing was written.");
    if (m_pChosen && pPart != m_pChosen)
        return Report("The chip's signature " + SignatureText(abySignature) + " is the " + pPart->pszName +
                      "'s, not the " + m_pChosen->pszName + "'s that --part names. Nothing was written.");
    m_pPart = pPart;
    return true;
}

bool CUpdiBurner::ChipErase()
{
    m_programmer.ChipErase();
    return m_programmer.Fault().empty();
}

std::uint32_t CUpdiBurner::Size(MappedMemory memory) const
{
    switch (memory)
    {
    case MappedMemory::Flash:
        return m_pPart->nFlashBytes;
    case MappedMemory::Eeprom:
        return m_pPart->nEepromBytes;
    case MappedMemory::UserRow:
        return m_pPart->nUserRowBytes;
    case MappedMemory::Fuses:
        return m_pPart->nFuseBytes;
    case MappedMemory::Lock:
        return m_pPart->nLockBytes;
    case MappedMemory::Signature:
        return 3;
    case MappedMemory::Sib:
        return 32;
    }
    return 0;
}

std::string CUpdiBurner::MemoryWords(MappedMemory memory) const
{
    const std::uint32_t nBytes = Size(memory);
    const std::string strSize = nBytes >= 1024 ? std::to_string(nBytes / 1024) + " KB" : std::to_string(nBytes) + "-byte";
    const char* pszMemory = memory == MappedMemory::Flash ? "flash" : memory == MappedMemory::Eeprom ? "EEPROM" : "user row";
    return "the " + strSize + " " + pszMemory + " of the " + m_pPart->pszName;
}

bool CUpdiBurner::LoadFile(MappedMemory memory, const std::string& strPath, CMemoryImage& image)
{
    CFirmwareFile file;
    std::string strError;
    const Memory fileMemory = memory == MappedMemory::Flash ? Memory::Flash : Memory::Eeprom;
    if (!ReadFirmwareFile(strPath, fileMemory, file, strError))
        return Report(strError);
    image = fileMemory == Memory::Flash ? file.flash : file.eeprom;
    if (image.Empty())
        return Report(strPath + " holds no byte to write.");
    // Held against the part once the chip has named it.
    if (m_pPart)
        if (const std::string strFit = CheckFileFits(strPath, file, fileMemory, Size(memory), MemoryWords(memory));
            !strFit.empty())
            return Report(strFit);
    return true;
}

bool CUpdiBurner::ReadInfo(CUpdiChipInfo& info)
{
    CFrame frame(*this);
    // Reading what the chip holds never erases it, --force or not.
    if (!Begin(frame, false, false))
        return false;
    std::array<BYTE, 32> abySib{};
    info.abyFuses.assign(m_pPart->nFuseBytes, 0xFF);
    info.abyLock.assign(m_pPart->nLockBytes, 0xFF);
    if (!m_programmer.ReadMemoryBlock(MappedMemory::Sib, 0, abySib) ||
        !m_programmer.ReadMemoryBlock(MappedMemory::Signature, 0, info.abySignature) ||
        !m_programmer.ReadMemoryBlock(MappedMemory::Fuses, 0, info.abyFuses) ||
        !m_programmer.ReadMemoryBlock(MappedMemory::Lock, 0, info.abyLock))
        return ReportFault();
    info.strSib.clear();
    for (const BYTE by : abySib)
        if (by >= 0x20 && by < 0x7F)
            info.strSib += static_cast<char>(by);
    info.pPart = m_pPart;
    return true;
}

void CUpdiBurner::Erase()
{
    CFrame frame(*this);
    if (!Begin(frame, true))
        return;
    if (!frame.m_bErased)
    {
        m_panel.SetWindowText(Texts::kErase);
        if (!ChipErase())
        {
            ReportFault();
            return;
        }
    }
    std::array<BYTE, 1> abySyscfg0{0xFF};
    const CUpdiFuse* pSyscfg0 = FindUpdiFuse(*m_pPart, "SYSCFG0");
    if (pSyscfg0 && m_programmer.ReadMemoryBlock(MappedMemory::Fuses, pSyscfg0->nOffset, abySyscfg0) &&
        (abySyscfg0[0] & 0x01) && !frame.m_bErased)
        m_panel.Notice(std::string(Texts::kEraseOk) + "." + kEraseKeepsEeprom);
    m_panel.SetWindowText(Texts::kEraseOk);
}

bool CUpdiBurner::WritePages(const CMemoryImage& image, bool bErased)
{
    const std::uint32_t nPage = m_pPart->nFlashPageBytes;
    std::vector<std::uint32_t> pages;
    for (std::uint32_t nAt = image.NextDefined(0); nAt < image.DefinedEnd(); nAt = image.NextDefined(nAt))
    {
        pages.push_back(nAt / nPage * nPage);
        nAt = pages.back() + nPage;
    }
    std::vector<BYTE> aby(nPage);
    for (std::size_t n = 0; n < pages.size(); ++n)
    {
        m_panel.Progress(Texts::kProgramFlash, static_cast<int>(n), static_cast<int>(pages.size()),
                         static_cast<int>(100 * n / pages.size()));
        for (std::uint32_t i = 0; i < nPage; ++i)
            aby[i] = image.Byte(pages[n] + i);
        if (!m_programmer.WriteMemoryBlock(MappedMemory::Flash, pages[n], aby, bErased))
            return ReportFault();
    }
    m_panel.Progress(Texts::kProgramFlash, static_cast<int>(pages.size()), static_cast<int>(pages.size()), 100);
    m_panel.SetWindowText(Texts::kProgramFlashOk);
    return true;
}

bool CUpdiBurner::Compare(MappedMemory memory, const CMemoryImage& image, const char* pszStatus, const char* pszError)
{
    const std::uint32_t nEnd = image.DefinedEnd();
    std::vector<BYTE> aby;
    unsigned nDiffer = 0;
    std::string strFirst;
    for (std::uint32_t nAt = image.NextDefined(0); nAt < nEnd;)
    {
        m_panel.Progress(pszStatus, static_cast<int>(nAt), static_cast<int>(nEnd), static_cast<int>(100ull * nAt / nEnd));
        // From the next defined byte, a block; the gaps of the file inside it cost less than a new pointer.
        aby.resize(std::min(kReadBlock, nEnd - nAt));
        if (!m_programmer.ReadMemoryBlock(memory, nAt, aby))
            return ReportFault();
        for (std::uint32_t i = 0; i < aby.size(); ++i)
            if (image.IsDefined(nAt + i) && image.Byte(nAt + i) != aby[i] && nDiffer++ == 0)
                strFirst = Address(nAt + i) + ": the chip holds " + HexByte(aby[i]) + ", the file " +
                           HexByte(image.Byte(nAt + i));
        nAt = image.NextDefined(nAt + static_cast<std::uint32_t>(aby.size()));
    }
    if (nDiffer > 0)
    {
        m_panel.SetWindowText(pszError);
        return Report(std::string(pszError) + " " + std::to_string(nDiffer) + " byte" + (nDiffer == 1 ? "" : "s") +
                      " of " + MemoryWords(memory) + " differ from the file; the first at " + strFirst + ".");
    }
    m_panel.Progress(pszStatus, static_cast<int>(nEnd), static_cast<int>(nEnd), 100);
    return true;
}

void CUpdiBurner::Program(const std::string& strPath)
{
    CMemoryImage image;
    if (!LoadFile(MappedMemory::Flash, strPath, image))
        return;
    CFrame frame(*this);
    if (Begin(frame, false) && LoadFile(MappedMemory::Flash, strPath, image))
        WritePages(image, frame.m_bErased);
}

void CUpdiBurner::Verify(const std::string& strPath)
{
    CMemoryImage image;
    if (!LoadFile(MappedMemory::Flash, strPath, image))
        return;
    CFrame frame(*this);
    if (Begin(frame, false) && LoadFile(MappedMemory::Flash, strPath, image) &&
        Compare(MappedMemory::Flash, image, Texts::kVerifyFlash, Texts::kVerifyError))
        m_panel.SetWindowText(Texts::kVerifyOk);
}

void CUpdiBurner::Auto(const std::string& strPath)
{
    CMemoryImage image;
    if (!LoadFile(MappedMemory::Flash, strPath, image))
        return;
    CFrame frame(*this);
    if (!Begin(frame, false) || !LoadFile(MappedMemory::Flash, strPath, image))
        return;
    if (!frame.m_bErased)
    {
        m_panel.SetWindowText(Texts::kErase);
        if (!ChipErase())
        {
            ReportFault();
            return;
        }
        m_panel.SetWindowText(Texts::kEraseOk);
    }
    if (WritePages(image, true) && Compare(MappedMemory::Flash, image, Texts::kVerifyFlash, Texts::kVerifyError))
        m_panel.SetWindowText(Texts::kVerifyOk);
}

void CUpdiBurner::ReadToFile(MappedMemory memory, const std::string& strPath)
{
    std::string strError;
    COutputFile file;
    if (!file.Create(strPath, strError))
    {
        Report(strError);
        return;
    }
    CFrame frame(*this);
    if (!Begin(frame, false))
        return;
    const char* pszStatus = memory == MappedMemory::Flash    ? Texts::kReadFlash
                            : memory == MappedMemory::Eeprom ? Texts::kReadEeprom
                                                             : kReadUserRow;
    std::vector<BYTE> abyAll(Size(memory), 0xFF);
    for (std::uint32_t nAt = 0; nAt < abyAll.size(); nAt += kReadBlock)
    {
        m_panel.Progress(pszStatus, static_cast<int>(nAt), static_cast<int>(abyAll.size()),
                         static_cast<int>(100ull * nAt / abyAll.size()));
        const std::span<BYTE> block =
            std::span<BYTE>(abyAll).subspan(nAt, std::min<std::size_t>(kReadBlock, abyAll.size() - nAt));
        if (!m_programmer.ReadMemoryBlock(memory, nAt, block))
        {
            ReportFault();
            return;
        }
    }
    // The flash leaves out its erased tail in a text file; the EEPROM and the user row keep every byte.
    const std::string strContent = FormatMemoryFile(strPath, abyAll.data(), abyAll.size(),
                                                    memory == MappedMemory::Flash ? ErasedTail::LeaveOut : ErasedTail::Keep);
    if (!file.Commit(strContent.data(), strContent.size(), strError))
    {
        Report(strError);
        return;
    }
    m_panel.Progress(pszStatus, static_cast<int>(abyAll.size()), static_cast<int>(abyAll.size()), 100);
    m_panel.SetWindowText(memory == MappedMemory::Flash    ? Texts::kReadFlashOk
                          : memory == MappedMemory::Eeprom ? Texts::kReadEepromOk
                                                           : "Read User Row Ok");
}

void CUpdiBurner::WriteFile(MappedMemory memory, const std::string& strPath)
{
    CMemoryImage image;
    if (!LoadFile(memory, strPath, image))
        return;
    CFrame frame(*this);
    if (!Begin(frame, false) || !LoadFile(memory, strPath, image))
        return;
    const bool bEeprom = memory == MappedMemory::Eeprom;
    const char* pszStatus = bEeprom ? Texts::kWriteEeprom : kWriteUserRow;
    // Each run of the file's bytes, erased and written where they fall; the bytes between are kept.
    for (std::uint32_t nAt = image.NextDefined(0); nAt < image.DefinedEnd();)
    {
        m_panel.Progress(pszStatus, static_cast<int>(nAt), static_cast<int>(image.DefinedEnd()), CPanel::kNoPercent);
        const std::uint32_t nRunEnd = image.NextUndefined(nAt);
        if (!m_programmer.WriteMemoryBlock(memory, nAt, {image.Bytes(nAt), nRunEnd - nAt}))
        {
            ReportFault();
            return;
        }
        nAt = image.NextDefined(nRunEnd);
    }
    if (Compare(memory, image, bEeprom ? Texts::kVerifyEeprom : kVerifyUserRow,
                bEeprom ? Texts::kWriteEepromError : "Write User Row Error!"))
        m_panel.SetWindowText(bEeprom ? "Write EEPROM Ok" : "Write User Row Ok");
}

void CUpdiBurner::VerifyFile(MappedMemory memory, const std::string& strPath)
{
    CMemoryImage image;
    if (!LoadFile(memory, strPath, image))
        return;
    CFrame frame(*this);
    const bool bEeprom = memory == MappedMemory::Eeprom;
    if (Begin(frame, false) && LoadFile(memory, strPath, image) &&
        Compare(memory, image, bEeprom ? Texts::kVerifyEeprom : kVerifyUserRow,
                bEeprom ? Texts::kVerifyEepromError : "Verify User Row Error!"))
        m_panel.SetWindowText(bEeprom ? Texts::kVerifyEepromOk : "Verify User Row Ok");
}

void CUpdiBurner::WriteFuse(const std::string& strFuse, BYTE byValue)
{
    CFrame frame(*this);
    if (!Begin(frame, false))
        return;
    const CUpdiPart& part = *m_pPart;
    // A fuse by name, or by its offset from the fuse base (0 to 8, as the datasheet's FUSE map numbers them).
    const CUpdiFuse* pFuse = FindUpdiFuse(part, strFuse);
    unsigned nOffset = 0;
    if (pFuse)
        nOffset = pFuse->nOffset;
    else if (strFuse.size() == 1 && strFuse[0] >= '0' && strFuse[0] <= '9' &&
             static_cast<unsigned>(strFuse[0] - '0') < part.nFuseBytes)
        nOffset = static_cast<unsigned>(strFuse[0] - '0');
    else
    {
        std::string strNames;
        for (const CUpdiFuse& fuse : part.fuses)
            strNames += (strNames.empty() ? "" : ", ") + std::string(fuse.pszName);
        Report("The " + std::string(part.pszName) + " has no fuse \"" + strFuse + "\": give " + strNames +
               ", or an offset from 0 to " + std::to_string(part.nFuseBytes - 1) + ".");
        return;
    }
    std::string strName = pFuse ? pFuse->pszName : "fuse " + std::to_string(nOffset);
    for (const CUpdiFuse& fuse : part.fuses)
        if (fuse.nOffset == nOffset)
            pFuse = &fuse, strName = fuse.pszName;
    // The guard, field by field (UpdiFuseWords.h): a value that leaves the
    // chip unreachable without high voltage is refused without --force, a
    // risky one said; the pin rule of the part's row besides, for an offset
    // no fuse row names.
    const std::vector<CUpdiFuseHazard> hazards =
        pFuse ? UpdiFuseHazards(part, *pFuse, byValue) : std::vector<CUpdiFuseHazard>{};
    const bool bUnreachable = UpdiFuseVerdict(hazards) == UpdiRisk::Unreachable || !KeepsUpdiPin(part, nOffset, byValue);
    const std::string strWarning = pFuse ? UpdiFuseWarning(part, *pFuse, byValue, m_bForce) : std::string();
    if (bUnreachable && !m_bForce)
    {
        Report(!strWarning.empty() ? strWarning
                                   : strName + " = " + HexByte(byValue) + " takes the UPDI pin away at the next "
                                     "reset; only " + part.pin.pszRecovery + " gives it back. Give --force to write "
                                     "it all the same.");
        return;
    }
    if (!strWarning.empty())
        m_panel.Notice(strWarning);
    m_panel.SetWindowText(std::string(kFuseWrite) + " " + strName + " = " + HexByte(byValue));
    const std::array<BYTE, 1> aby{byValue};
    std::array<BYTE, 1> abyRead{};
    if (!m_programmer.WriteMemoryBlock(MappedMemory::Fuses, nOffset, aby) ||
        !m_programmer.ReadMemoryBlock(MappedMemory::Fuses, nOffset, abyRead))
    {
        ReportFault();
        return;
    }
    if (abyRead[0] != byValue)
    {
        Report(std::string(kFuseWrite) + " " + strName + Texts::kError + " The chip reads " + HexByte(abyRead[0]) +
               " after " + HexByte(byValue) + " was written.");
        return;
    }
    m_panel.SetWindowText(std::string(kFuseWrite) + " " + strName + " = " + HexByte(byValue) + Texts::kPassed);
}

void CUpdiBurner::WriteLock(BYTE byValue)
{
    CFrame frame(*this);
    if (!Begin(frame, false))
        return;
    // The lock byte (P:0), or the first byte of the 4-byte key (P:2): any
    // value but the open one's locks the chip, and only an erase opens it.
    const CUpdiPart& part = *m_pPart;
    m_panel.SetWindowText(kLockWrite);
    const std::array<BYTE, 1> aby{byValue};
    std::array<BYTE, 1> abyRead{};
    if (!m_programmer.WriteMemoryBlock(MappedMemory::Lock, 0, aby) ||
        !m_programmer.ReadMemoryBlock(MappedMemory::Lock, 0, abyRead))
    {
        ReportFault();
        return;
    }
    if (abyRead[0] != byValue)
    {
        Report(std::string(kLockWrite) + Texts::kError + " The chip reads " + HexByte(abyRead[0]) + " after " +
               HexByte(byValue) + " was written.");
        return;
    }
    if (byValue != part.abyUnlocked[0])
        m_panel.Notice("The lock byte " + HexByte(byValue) + " locks the " + part.pszName + " from the next reset: "
                       "its memories read as 00 and only a chip erase, which erases everything, opens it again (" +
                       HexByte(part.abyUnlocked[0]) + (part.nLockBytes > 1 ? " as the key's first byte" : "") +
                       " leaves it open).");
    m_panel.SetWindowText(std::string(kLockWrite) + Texts::kPassed);
}
