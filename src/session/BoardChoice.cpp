#include "BoardChoice.h"

#include "Parts.h"

#include <cstdio>
#include <filesystem>

bool CBoardChoice::Load(const std::optional<std::string>& strExtraFile, std::string& strError)
{
    files.clear();
    for (const std::string& strFile : InstalledBoardsFiles())
    {
        CBoardsFile file;
        if (!file.Load(strFile, strError))
            return false;
        files.push_back(std::move(file));
    }
    if (strExtraFile)
    {
        CBoardsFile file;
        if (!file.Load(*strExtraFile, strError))
            return false;
        files.push_back(std::move(file));
    }
    return true;
}

std::string CBoardChoice::List() const
{
    if (files.empty())
        return "No boards.txt found: install arduino-core-avr or arduino-mighty-1284p, or give --boards FILE.\n";
    std::string strList;
    for (const CBoardsFile& file : files)
    {
        strList += std::string(strList.empty() ? "" : "\n") + file.strPath + ":\n";
        for (const CBoard& board : file.boards)
        {
            if (board.strMcu.empty() || board.strBootloaderFile.empty())
                continue;  // no bootloader to burn (a programmer's entry, a board of another kind)
            const CPart* pPart = FindPart(board.strMcu);
            char szLine[400];
            // Debian's cores leave out some of the bootloaders their boards name.
            const bool bInstalled = std::filesystem::exists(board.strBootloaderFile);
            std::snprintf(szLine, sizeof szLine, "  %-34s %s, %s, %u kHz%s%s\n", board.strId.c_str(),
                          board.strName.c_str(), pPart ? pPart->pszName : board.strMcu.c_str(), board.nClockKhz,
                          pPart ? "" : " (not a part of ours)", bInstalled ? "" : " (its bootloader file is not installed)");
            strList += szLine;
        }
    }
    return strList;
}

std::vector<const CBoard*> CBoardChoice::Usable() const
{
    std::vector<const CBoard*> usable;
    for (const CBoardsFile& file : files)
        for (const CBoard& board : file.boards)
            if (board.strError.empty() && FindPart(board.strMcu) && !board.strBootloaderFile.empty() &&
                std::filesystem::exists(board.strBootloaderFile))
                usable.push_back(&board);
    return usable;
}

bool CBoardChoice::Resolve(const std::string& strId, const CPart*& pPart, CBootloaderBurn& burn,
                           std::string& strError) const
{
    const CBoard* pBoard = Find(strId, strError);
    if (!pBoard)
        return false;
    if (!pBoard->strError.empty())
    {
        strError = "--board " + strId + ": " + pBoard->strError;
        return false;
    }
    pPart = FindPart(pBoard->strMcu);
    if (!pPart)
    {
        strError = "--board " + strId + ": its part " + pBoard->strMcu + " is not one of ours (--part help lists them)";
        return false;
    }
    if (pBoard->strBootloaderFile.empty())
    {
        strError = "--board " + strId + " names no bootloader file (bootloader.file)";
        return false;
    }
    burn.strBoard = pBoard->strName;
    burn.byLowFuse = pBoard->byLowFuse;
    burn.byHighFuse = pBoard->byHighFuse;
    burn.byExtFuse = pBoard->byExtFuse;
    burn.byUnlockBits = pBoard->byUnlockBits;
    burn.byLockBits = pBoard->byLockBits;
    burn.strHexFile = pBoard->strBootloaderFile;
    burn.nClockKhz = pBoard->nClockKhz;
    return true;
}

const CBoard* CBoardChoice::Find(const std::string& strId, std::string& strError) const
{
    const CBoard* pBoard = nullptr;
    // A later file's board of the same id stands in for an earlier one.
    for (const CBoardsFile& file : files)
        if (const CBoard* pFound = file.Find(strId))
            pBoard = pFound;
    if (!pBoard)
        strError = "--board: no board \"" + strId + "\" in " +
                   (files.empty() ? std::string("any boards.txt (none is installed; give --boards FILE)")
                                  : "the boards files; --board help lists them");
    return pBoard;
}

bool CBoardChoice::ResolveUpload(const std::string& strId, const CPart*& pPart, const CBoard*& pBoard,
                                 std::string& strError) const
{
    pBoard = Find(strId, strError);
    if (!pBoard)
        return false;
    pPart = FindPart(pBoard->strMcu);
    if (!pPart)
    {
        strError = "--board " + strId + ": its part " + pBoard->strMcu + " is not one of ours (--part help lists them)";
        return false;
    }
    return true;
}
