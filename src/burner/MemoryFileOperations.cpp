#include "Burner.h"

#include "ChipReader.h"
#include "FirmwareFile.h"
#include "OutputFile.h"
#include "Panel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

void CBurner::ReadMemoryToFile(Memory memory, const std::string& strPath)
{
    COperation operation(*this);
    std::string strError;
    COutputFile file;
    if (!file.Create(strPath, strError))
    {
        ReportFailure(strError);
        return;
    }
    std::string strContent;
    if (memory == Memory::Flash)
    {
        auto pFlash = std::make_unique<CChipReader::FlashImage>();
        CChipReader reader(*this, Panel());
        if (!reader.ReadFlash(*pFlash))
            return;
        strContent = FormatMemoryFile(strPath, pFlash->data(), Part().nFlashBytes, ErasedTail::LeaveOut);
    }
    else
    {
        std::vector<BYTE> abyEeprom;
        if (!ReadEeprom(abyEeprom))
            return;
        strContent = FormatMemoryFile(strPath, abyEeprom.data(), abyEeprom.size(), ErasedTail::Keep);
    }
    // A port that failed on the way (told as the read gave it back) leaves no file of what it read.
    if (m_bFailed)
        return;
    if (!file.Commit(strContent.data(), strContent.size(), strError))
        ReportFailure(strError);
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

void CBurner::RunWithEepromFile(const std::string& strPath, const std::function<void(const CMemoryImage&)>& fnOperation)
{
    COperation operation(*this);
    CFirmwareFile file;
    if (!LoadEepromFile(Panel(), strPath, file))
    {
        m_bFailed = true;
        return;
    }
    fnOperation(file.eeprom);
}
