#pragma once

#include "FirmwareFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The readers of each format, behind ParseFirmwareFile. strPath names the file
// in the messages; each returns false with one message in strError.
namespace FileReaders
{
bool ReadIntelHex(const std::string& strPath, const std::string& strText, CMemoryImage& image,
                  const char* pszMemory, std::string& strError);
bool ReadSRecord(const std::string& strPath, const std::string& strText, CMemoryImage& image,
                 const char* pszMemory, std::string& strError);
bool ReadBinary(const std::string& strPath, const std::string& strContent, CMemoryImage& image,
                const char* pszMemory, std::string& strError);
bool ReadElf(const std::string& strPath, const std::string& strContent, CFirmwareFile& file, std::string& strError);

// Text helpers the line-based readers share.
std::string Hex(std::uint32_t nValue, int nDigits);
// The bytes of hexadecimal digit pairs in strLine from nFirst on, trailing
// blanks and a carriage return left out; false on an odd count or a non-digit.
bool HexBytes(const std::string& strLine, std::size_t nFirst, std::vector<std::uint8_t>& bytes);
bool IsBlank(const std::string& strLine);
// Why nCount bytes at nAddress did not fit the image, for a record's message.
std::string PastImageText(std::size_t nCount, std::uint32_t nAddress, const CMemoryImage& image,
                          const char* pszMemory);
// Calls fn(line, number) for each line, numbered from 1, until fn returns false.
bool ForEachLine(const std::string& strText, const std::function<bool(const std::string&, unsigned)>& fn);
}  // namespace FileReaders
