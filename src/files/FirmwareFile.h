#pragma once

#include "ErasedTail.h"
#include "Memory.h"
#include "MemoryImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class FileFormat
{
    IntelHex,
    SRecord,
    Binary,
    Elf,
};

// The largest flash (the ATmega2560's and ATmega2561's 256 KB) and a bound
// on any EEPROM: what a file may give for each memory.
inline constexpr std::uint32_t kFlashFileBytes = 0x40000;
inline constexpr std::uint32_t kEepromFileBytes = 0x10000;

// What a firmware file holds for each of the chip's memories.
struct CFirmwareFile
{
    FileFormat format = FileFormat::IntelHex;
    CMemoryImage flash{kFlashFileBytes}, eeprom{kEepromFileBytes};
    std::optional<std::uint8_t> fuseLow, fuseHigh, fuseExt, lock;
    // An ELF's section that reaches furthest into the flash and the EEPROM
    // (".text", ".eeprom"); "" for the other formats.
    std::string flashEndSection, eepromEndSection;
};

// The format's name for messages: "Intel HEX", "S-record", "raw binary", "ELF".
const char* FileFormatName(FileFormat format);

// Reads strPath whatever its format: ELF by its magic, S-record by an 'S' and
// Intel HEX by a ':' at the start of its content, raw binary by a .bin
// extension; anything else is refused naming what was expected. A HEX,
// S-record or binary file's bytes all go to `memory` from address 0; an ELF's
// loadable contents go where their load addresses say (flash below 0x800000,
// EEPROM at 0x810000, fuses at 0x820000 low/high/extended, lock at 0x830000).
// False with one clear message in strError.
bool ReadFirmwareFile(const std::string& strPath, Memory memory, CFirmwareFile& file, std::string& strError);

// ReadFirmwareFile for a file already read: strContent is the file's content,
// strPath its name (messages, the .bin extension).
bool ParseFirmwareFile(const std::string& strPath, const std::string& strContent, Memory memory, CFirmwareFile& file,
                       std::string& strError);

// The format ReadFirmwareFile would read a file in, from its name and its
// first bytes (16 are plenty); nullopt when it is none of them.
std::optional<FileFormat> DetectFileFormat(const std::string& strPath, const char* pHead, std::size_t nHead);

// "" when the file's bytes for `memory` fit the nBytes the part has; else one
// message naming the file, what lies past the end (the ELF section) and
// strMemory, the part's memory in words ("the 8 KB flash of the ATtiny85").
std::string CheckFileFits(const std::string& strPath, const CFirmwareFile& file, Memory memory, std::uint32_t nBytes,
                          const std::string& strMemory);

// The format an output file's extension asks for: .srec .s19 .s28 .s37
// S-record, .bin raw binary, anything else Intel HEX.
FileFormat OutputFormatFor(const std::string& strPath);

// The content of a file of nSize bytes from address 0 in the format
// OutputFormatFor(strPath) gives: Intel HEX and S-record leave out trailing
// 0xFF bytes when tail says LeaveOut; raw binary keeps all nSize.
std::string FormatMemoryFile(const std::string& strPath, const std::uint8_t* pData, std::size_t nSize,
                             ErasedTail tail);
