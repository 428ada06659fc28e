#include "UpdiCommands.h"

#include "ChipReport.h"
#include "CliApp.h"
#include "HexText.h"
#include "Panel.h"
#include "UpdiOperations.h"
#include "UpdiParts.h"

#include <cstring>

namespace
{
// A refusal before the chip is reached: what the UPDI chip has instead.
int Refuse(CPanel& panel, const std::string& strText)
{
    panel.MessageBox(strText);
    return kExitFailure;
}
}  // namespace

std::string FormatUpdiInfo(const CUpdiChipInfo& info)
{
    const CUpdiPart& part = *info.pPart;
    std::string strText = std::string("Part: ") + part.pszName + " (" + part.pszFamily + ", NVM P:" +
                          static_cast<char>(part.nvm) + ")\n";
    strText += "SIB: " + info.strSib + "\n";
    strText += "Signature: " + HexByte(info.abySignature[0]) + " " + HexByte(info.abySignature[1]) + " " +
               HexByte(info.abySignature[2]) + "\n";
    // Each fuse by its name as the chip holds it, then field by field in words.
    strText += "Fuses:";
    for (const CUpdiFuse& fuse : part.fuses)
        strText += std::string(" ") + fuse.pszName + " " + HexByte(info.abyFuses[fuse.nOffset]);
    strText += "\n" + ChipReport::UpdiDecodedFuses(part, info.abyFuses);
    const bool bOpen = std::equal(info.abyLock.begin(), info.abyLock.end(), part.abyUnlocked.begin());
    strText += "Lock:";
    for (const BYTE by : info.abyLock)
        strText += " " + HexByte(by);
    strText += bOpen ? " (open)\n" : " (locked from the next reset)\n";
    return strText;
}

std::string UpdiPartList()
{
    std::string strList = "\nUPDI parts (--port updi:DEVICE):\n";
    const char* pszFamily = nullptr;
    for (const CUpdiPart& part : kUpdiParts)
    {
        if (!pszFamily || std::strcmp(pszFamily, part.pszFamily) != 0)
        {
            pszFamily = part.pszFamily;
            strList += std::string("  ") + pszFamily + ":";
        }
        strList += std::string(" ") + part.pszName;
        if (&part + 1 == std::end(kUpdiParts) || std::strcmp((&part + 1)->pszFamily, pszFamily) != 0)
            strList += "\n";
    }
    return strList;
}

int RunUpdiCommand(const CCliOptions& options, CProgrammer& programmer, CPanel& panel, std::FILE* pOut)
{
    CUpdiBurner burner(programmer, panel, options.updiPart.value_or(nullptr), options.bForce);
    const std::string& strArgument = options.strArgument;
    switch (options.command)
    {
    case CliCommand::Info: {
        CUpdiChipInfo info;
        if (!burner.ReadInfo(info))
            return kExitFailure;
        std::fputs(FormatUpdiInfo(info).c_str(), pOut);
        std::fflush(pOut);
        return kExitSuccess;
    }
    case CliCommand::Erase:
        burner.Erase();
        break;
    case CliCommand::Program:
        burner.Program(strArgument);
        break;
    case CliCommand::Verify:
        burner.Verify(strArgument);
        break;
    case CliCommand::Auto:
        burner.Auto(strArgument);
        break;
    case CliCommand::Read:
        burner.ReadToFile(MappedMemory::Flash, strArgument);
        break;
    case CliCommand::ReadEeprom:
        burner.ReadToFile(MappedMemory::Eeprom, strArgument);
        break;
    case CliCommand::WriteEeprom:
        burner.WriteFile(MappedMemory::Eeprom, strArgument);
        break;
    case CliCommand::VerifyEeprom:
        burner.VerifyFile(MappedMemory::Eeprom, strArgument);
        break;
    case CliCommand::ReadUserRow:
        burner.ReadToFile(MappedMemory::UserRow, strArgument);
        break;
    case CliCommand::WriteUserRow:
        burner.WriteFile(MappedMemory::UserRow, strArgument);
        break;
    case CliCommand::VerifyUserRow:
        burner.VerifyFile(MappedMemory::UserRow, strArgument);
        break;
    case CliCommand::Fuse: {
        const std::size_t nEq = strArgument.find('=');
        burner.WriteFuse(strArgument.substr(0, nEq),
                         static_cast<BYTE>(std::stoul(strArgument.substr(nEq + 1), nullptr, 16)));
        break;
    }
    case CliCommand::Lock:
        if (strArgument == "1" || strArgument == "2")
            return Refuse(panel, "A UPDI chip has no lock modes: give its lock byte (lock C5 leaves it open, any "
                                 "other value locks it).");
        burner.WriteLock(static_cast<BYTE>(std::stoul(strArgument, nullptr, 16)));
        break;
    case CliCommand::Blank:
        return Refuse(panel, "blank is for the ISP parts: on a UPDI chip, verify an image of FF bytes, or give auto, "
                             "which erases, writes and verifies.");
    case CliCommand::FuseLow:
    case CliCommand::FuseHigh:
    case CliCommand::FuseExt:
    case CliCommand::Fuses:
        return Refuse(panel, "A UPDI chip's fuses have names, not low, high and extended: give fuse NAME=HH "
                             "(fuse SYSCFG0=F6, or its offset: fuse 5=F6).");
    case CliCommand::BurnBootloader:
        return Refuse(panel, "burn-bootloader burns an Arduino core's bootloader over ISP; a UPDI chip takes its "
                             "image with program.");
    }
    return burner.Failed() ? kExitFailure : kExitSuccess;
}
