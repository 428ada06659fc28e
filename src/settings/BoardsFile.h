#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A board of an Arduino core's boards.txt, with one option of a menu where
// the board has one ("nano:cpu=atmega328old"): what the IDE's Burn Bootloader
// takes from it. Nothing of the file is ever executed; a value is text.
struct CBoard
{
    std::string strId;    // "uno", "nano:cpu=atmega328old"
    std::string strName;  // "Arduino Nano (ATmega328P (Old Bootloader))"
    std::string strMcu;   // build.mcu: "atmega328p"
    unsigned nClockKhz = 0;  // build.f_cpu in kHz; 0 when the board gives none
    std::optional<std::uint8_t> byLowFuse, byHighFuse, byExtFuse, byUnlockBits, byLockBits;
    // The bootloader's HEX file under the core's bootloaders/ folder; "" when
    // the board gives none.
    std::string strBootloaderFile;
    // How the IDE uploads a sketch to it: upload.protocol ("arduino",
    // "wiring", "avr109"; "" when it gives none) at upload.speed (0: none).
    std::string strUploadProtocol;
    unsigned nUploadBaud = 0;
    // Why a value of the board cannot be used ("" when all can): a fuse that
    // is no byte, a bootloader path that leaves the bootloaders/ folder.
    std::string strError;
};

// The boards of one boards.txt: `key=value` lines, '#' comments; a board is
// the keys under its id, a menu option's keys (ID.menu.MENU.OPTION.KEY) over
// the board's own. Boards with a menu are listed once per option.
struct CBoardsFile
{
    std::string strPath;
    std::vector<CBoard> boards;

    // False with strError when the file cannot be read.
    bool Load(const std::string& strFile, std::string& strError);
    const CBoard* Find(const std::string& strId) const;
};

// The boards.txt files of the Arduino cores installed from Debian's packages
// (arduino-core-avr, arduino-mighty-1284p) that exist on this machine.
std::vector<std::string> InstalledBoardsFiles();

// A bootloader.file value resolved under strBootloadersDir: "" with strError
// for an absolute path or one with a ".." part.
std::string BootloaderPath(const std::string& strBootloadersDir, const std::string& strFile, std::string& strError);
