#include "Burner.h"
#include "Memories.h"

#include "FirmwareFile.h"
#include "MemoryImage.h"
#include "Panel.h"
#include "Sleep.h"
#include "Texts.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace Texts;

// A chip that fell silent reads as all ones: every this many bytes read, and
// at the end of every pass, it must still answer.
constexpr unsigned kBytesPerAnswerCheck = 128;

int Percent(std::size_t nDone, std::size_t nAll)
{
    return nAll == 0 ? 100 : static_cast<int>(nDone * 100 / nAll);
}

using Isp::High;
using Isp::Low;
}  // namespace

bool CBurner::CheckEepromImage(const CMemoryImage& image)
{
    if (image.Empty())
    {
        ReportFailure("Error! The file holds no EEPROM data.");
        return false;
    }
    const CPart* pPart = KnownPart();
    const unsigned nEepromBytes = pPart ? pPart->nEepromBytes : kMaxEepromBytes;
    if (image.DefinedEnd() <= nEepromBytes)
        return true;
    char szText[200];
    std::snprintf(szText, sizeof szText,
                  "Error! The file does not fit the %u-byte EEPROM%s%s: its data reach address 0x%X, the EEPROM "
                  "ends at 0x%X. Nothing was written.",
                  nEepromBytes, pPart ? " of the " : "", pPart ? pPart->pszName : "", image.DefinedEnd() - 1,
                  nEepromBytes - 1);
    ReportFailure(szText);
    return false;
}

// Both lock bits programmed: every EEPROM read gives 0xFF. LB1 alone: writes
// do nothing. Said before anything is read or written; the target is then
// released.
bool CBurner::EepromLocked(bool bWrite)
{
    const BYTE byLock = m_pProgrammer->ReadMemoryByte(ByteMemoryRow(ByteMemory::Lock), 0);
    const BYTE byLockBits = byLock & Isp::kLockBits;
    const bool bReadLocked = byLockBits == Isp::kReadLocked;
    const bool bWriteLocked = byLockBits != Isp::kLockBits;
    if (!bReadLocked && !(bWrite && bWriteLocked))
        return false;
    char szText[200];
    std::snprintf(szText, sizeof szText,
                  bReadLocked ? "The lock bits forbid reading the EEPROM (lock byte %02X): it would read as FF. "
                                "Only a chip erase clears them."
                              : "The lock bits forbid writing the EEPROM (lock byte %02X). Only a chip erase "
                                "clears them.",
                  byLock);
    ReleaseTarget();
    ReportFailure(szText);
    return true;
}

BYTE CBurner::ReadEepromByte(unsigned nAddress)
{
    return m_pProgrammer->ReadMemoryByte(ByteMemoryRow(ByteMemory::Eeprom), nAddress);
}

// The fixed timing waits the part's time; the datasheet timing asks the
// busy flag, or reads the byte back until it reads byValue (0xFF cannot be
// told from the write still running: the full time), or waits the time with
// its margin on a part that gives no sign.
void CBurner::WaitForEepromWrite(unsigned nAddress, BYTE byValue)
{
    if (m_pProgrammer->Caps().bWaitsOutEepromWrites)
        return;
    const unsigned nChipUs = m_link.m_pPart->timing.nWriteEepromUs;
    if (!m_link.m_bDatasheetTiming)
        return m_sleep.Sleep(m_link.m_nDelayByte * ((nChipUs + 999) / 1000));
    if (m_link.m_pPart->poll == PollKind::ReadyBusy)
        return PollWrite(Isp::kEepromMs, 0);
    if (m_link.m_pPart->poll != PollKind::DataPolling || byValue == 0xFF)
        return m_link.Wait(Isp::kEepromMs);
    CTimeSource& time = m_sleep.Time();
    const long long nDeadlineNs = time.NowNs() + CSerialLink::DatasheetWaitNs(nChipUs);
    constexpr int kMaxPolls = 100000;
    for (int nPoll = 0; nPoll < kMaxPolls && time.NowNs() < nDeadlineNs; ++nPoll)
        if (ReadEepromByte(nAddress) == byValue)
            return;
}

bool CBurner::CompareEeprom(const CMemoryImage& image, const std::vector<unsigned>& nAddresses,
                            const char* pszStatus, const char* pszError)
{
    m_panel.SetWindowText(pszStatus);
    const int nTotal = static_cast<int>(nAddresses.size());
    ShowProgress(pszStatus, 0, nTotal);
    unsigned nDiffering = 0;
    unsigned nFirst = 0;
    BYTE byFile = 0;
    BYTE byChip = 0;
    for (std::size_t i = 0; i < nAddresses.size(); ++i)
    {
        const unsigned nAddress = nAddresses[i];
        const BYTE byRead = ReadEepromByte(nAddress);
        if (byRead != image.Byte(nAddress) && nDiffering++ == 0)
        {
            nFirst = nAddress;
            byFile = image.Byte(nAddress);
            byChip = byRead;
        }
        ShowProgress(pszStatus, static_cast<int>(i + 1), nTotal, Percent(i, nAddresses.size()));
        if ((i + 1) % kBytesPerAnswerCheck == 0 && !ChipAnswers())
            return false;
    }
    if (!ChipAnswers())
        return false;
    if (nDiffering == 0)
        return true;
    char szText[200];
    std::snprintf(szText, sizeof szText, "%s\n\nFirst difference at 0x%04X: the file says %02X, the chip has %02X. %u %s.",
                  pszError, nFirst, byFile, byChip, nDiffering, nDiffering == 1 ? "byte differs" : "bytes differ");
    // The box comes while the target is still in programming mode, as the flash's.
    ReportFailure(szText);
    ReleaseTarget();
    ShowFailure(pszError);
    return false;
}

int CBurner::ReadEeprom(std::vector<BYTE>& abyEeprom)
{
    COperation operation(*this);
    if (Lacks(m_pProgrammer->Caps().bEeprom, "reach the EEPROM") || !BeginFrame(operation) || EepromLocked(false))
        return 0;
    const unsigned nBytes = m_link.m_pPart->nEepromBytes;
    abyEeprom.assign(nBytes, 0xFF);
    m_panel.SetWindowText(kReadEeprom);
    ShowProgress(kReadEeprom, 0, static_cast<int>(nBytes));
    for (unsigned nAddress = 0; nAddress < nBytes; ++nAddress)
    {
        abyEeprom[nAddress] = ReadEepromByte(nAddress);
        ShowProgress(kReadEeprom, static_cast<int>(nAddress + 1), static_cast<int>(nBytes), Percent(nAddress, nBytes));
        if ((nAddress + 1) % kBytesPerAnswerCheck == 0 && !ChipAnswers())
            return 0;
    }
    if (!EndFrame())
        return 0;
    m_panel.SetWindowText(kReadEepromOk);
    return 1;
}

void CBurner::WriteEeprom(const CMemoryImage& image)
{
    COperation operation(*this);
    m_nEepromBytesWritten = 0;
    if (Lacks(m_pProgrammer->Caps().bEeprom, "reach the EEPROM") || !CheckEepromImage(image))
        return;
    if (!BeginFrame(operation))
        return;
    // With AUTO the part, and so the EEPROM the file must fit, is known only now.
    if (m_bAutoPart && !CheckEepromImage(image))
    {
        ReleaseTarget();
        return;
    }
    if (EepromLocked(true))
        return;
    const unsigned nPage = m_link.m_bDatasheetTiming ? m_link.m_pPart->nEepromPageBytes : 0;
    // What the chip holds now, at the file's bytes: those it already holds are
    // not written.
    std::vector<unsigned> nRead;
    for (unsigned nAddress = 0; nAddress < image.DefinedEnd(); ++nAddress)
        if (image.IsDefined(nAddress))
            nRead.push_back(nAddress);
    std::vector<int> nChip(m_link.m_pPart->nEepromBytes, -1);
    m_panel.SetWindowText(kReadEeprom);
    ShowProgress(kReadEeprom, 0, static_cast<int>(nRead.size()));
    for (std::size_t i = 0; i < nRead.size(); ++i)
    {
        nChip[nRead[i]] = ReadEepromByte(nRead[i]);
        ShowProgress(kReadEeprom, static_cast<int>(i + 1), static_cast<int>(nRead.size()), Percent(i, nRead.size()));
        if ((i + 1) % kBytesPerAnswerCheck == 0 && !ChipAnswers())
            return;
    }
    if (!ChipAnswers())
        return;

    std::vector<unsigned> nWrite;
    for (unsigned nAddress = 0; nAddress < image.DefinedEnd(); ++nAddress)
        if (image.IsDefined(nAddress) && nChip[nAddress] != image.Byte(nAddress))
            nWrite.push_back(nAddress);
    m_panel.SetWindowText(kWriteEeprom);
    ShowProgress(kWriteEeprom, 0, static_cast<int>(nWrite.size()));
    for (std::size_t i = 0; i < nWrite.size();)
    {
        const unsigned nAddress = nWrite[i];
        const unsigned nPageFirst = nPage ? nAddress - nAddress % nPage : nAddress;
        std::size_t nInPage = 1;
        while (nPage && i + nInPage < nWrite.size() && nWrite[i + nInPage] < nPageFirst + nPage)
            ++nInPage;
        if (nInPage > 1)
        {
            // One page write for several bytes: the page write programs only
            // the bytes loaded since the last one, so only those that change
            // are loaded and the page's other cells are not written at all.
            for (std::size_t n = i; n < i + nInPage; ++n)
                SendInstruction(Isp::kLoadEepromPage, 0x00, static_cast<BYTE>(nWrite[n] % nPage),
                                image.Byte(nWrite[n]));
            SendInstruction(Isp::kWriteEepromPage, High(nPageFirst), Low(nPageFirst), 0x00);
        }
        else
            m_pProgrammer->WriteMemoryByte(ByteMemoryRow(ByteMemory::Eeprom), nAddress, image.Byte(nAddress));
        WaitForEepromWrite(nAddress, image.Byte(nAddress));
        for (std::size_t n = 0; n < nInPage; ++n)
            ShowProgress(kWriteEeprom, static_cast<int>(i + n + 1), static_cast<int>(nWrite.size()),
                         Percent(i + n, nWrite.size()));
        i += nInPage;
    }
    m_nEepromBytesWritten = static_cast<unsigned>(nWrite.size());
    if (!nWrite.empty() && !CompareEeprom(image, nWrite, kVerifyEeprom, kWriteEepromError))
        return;
    if (!EndFrame())
        return;
    char szText[80];
    std::snprintf(szText, sizeof szText, "Write EEPROM Ok: %u %s written", m_nEepromBytesWritten,
                  m_nEepromBytesWritten == 1 ? "byte" : "bytes");
    m_panel.SetWindowText(szText);
}

int CBurner::VerifyEeprom(const CMemoryImage& image)
{
    COperation operation(*this);
    if (Lacks(m_pProgrammer->Caps().bEeprom, "reach the EEPROM") || !CheckEepromImage(image))
        return 0;
    if (!BeginFrame(operation))
        return 1;
    if (m_bAutoPart && !CheckEepromImage(image))
    {
        ReleaseTarget();
        return 0;
    }
    if (EepromLocked(false))
        return 0;
    std::vector<unsigned> nAddresses;
    for (unsigned nAddress = 0; nAddress < image.DefinedEnd(); ++nAddress)
        if (image.IsDefined(nAddress))
            nAddresses.push_back(nAddress);
    if (!CompareEeprom(image, nAddresses, kVerifyEeprom, kVerifyEepromError))
        return 0;
    if (!EndFrame())
        return 0;
    m_panel.SetWindowText(kVerifyEepromOk);
    return 1;
}

void CBurner::ReadEepromFile(const std::string& strPath)
{
    COperation operation(*this);
    ReadMemoryToFile(Memory::Eeprom, strPath);
}

namespace
{
// The EEPROM bytes of strPath, or false after one message box.
bool LoadEepromFile(CPanel& panel, const std::string& strPath, CFirmwareFile& file)
{
    std::string strError;
    if (ReadFirmwareFile(strPath, Memory::Eeprom, file, strError))
        return true;
    panel.MessageBox(strError);
    return false;
}
}  // namespace

void CBurner::WriteEepromFile(const std::string& strPath)
{
    RunWithEepromFile(strPath, [this](const CMemoryImage& image) { WriteEeprom(image); });
}

void CBurner::VerifyEepromFile(const std::string& strPath)
{
    RunWithEepromFile(strPath, [this](const CMemoryImage& image) { VerifyEeprom(image); });
}

void CBurner::RunWithEepromFile(const std::string& strPath,
                                const std::function<void(const CMemoryImage&)>& fnOperation)
{
    COperation operation(*this);
    CFirmwareFile file;
    if (!LoadEepromFile(m_panel, strPath, file))
    {
        m_bFailed = true;
        return;
    }
    fnOperation(file.eeprom);
}
