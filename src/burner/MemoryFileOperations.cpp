#include "Burner.h"

#include "ChipReader.h"
#include "FirmwareFile.h"
#include "OutputFile.h"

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
