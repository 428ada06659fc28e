#pragma once

#include "BurnBootloader.h"
#include "BoardsFile.h"

#include <optional>
#include <string>
#include <vector>

// The boards a bootloader burn knows: those of the installed Arduino cores'
// boards.txt, then those of another file (the command line's --boards FILE).
struct CBoardChoice
{
    std::vector<CBoardsFile> files;

    // False with strError when a file cannot be read.
    bool Load(const std::optional<std::string>& strExtraFile, std::string& strError);
    // The boards a burn can use: a part of ours, a bootloader file installed.
    std::vector<const CBoard*> Usable() const;
    // --board help: each file's boards, with their part and clock.
    std::string List() const;
    // The board strId names, its part and the burn it asks for; false with
    // strError (a board of no file, a part that is not ours, a value that
    // cannot be used).
    bool Resolve(const std::string& strId, const CPart*& pPart, CBootloaderBurn& burn, std::string& strError) const;
    // The board strId names for an upload through its bootloader: its part
    // and the board itself (its protocol and baud); false with strError.
    bool ResolveUpload(const std::string& strId, const CPart*& pPart, const CBoard*& pBoard,
                       std::string& strError) const;

private:
    const CBoard* Find(const std::string& strId, std::string& strError) const;
};
