#pragma once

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

// The memory a HEX, S-record or binary file is for; an ELF says it itself.
enum class Memory
{
    Flash,
    Eeprom,
};

// What a firmware file holds for each of the chip's memories.
struct CFirmwareFile
{
    FileFormat format = FileFormat::IntelHex;
    CMemoryImage flash{0x10000}, eeprom{0x10000};
    std::optional<std::uint8_t> fuseLow, fuseHigh, fuseExt, lock;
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

// The format an output file's extension asks for: .srec .s19 .s28 .s37
// S-record, .bin raw binary, anything else Intel HEX.
FileFormat OutputFormatFor(const std::string& strPath);

// Writes nSize bytes from address 0 through the atomic file writer, in the
// format OutputFormatFor gives. False with the system's reason in strError.
bool WriteMemoryFile(const std::string& strPath, const std::uint8_t* pData, std::size_t nSize, std::string& strError);
