#pragma once

#include <cstdint>
#include <vector>

using BYTE = std::uint8_t;

class CMemoryImage;
class COperationFrame;
class CMemoryPath;

// The EEPROM operations, each in the frame of the flash operations, composed
// from the memory path.
class CEepromOperations
{
public:
    CEepromOperations(COperationFrame& frame, CMemoryPath& path) : m_frame(frame), m_path(path) {}

    // The whole EEPROM into abyEeprom (the part's size). 1 on success; 0 after
    // a failure was reported, a chip whose lock bits forbid reading included.
    int Read(std::vector<BYTE>& abyEeprom);
    // Refuses, before any port access, an image with no byte or with bytes
    // past the part's EEPROM; reads the chip's bytes where the image gives
    // one, writes only those that differ and reads them back. The datasheet
    // timing polls the part's way and, on a part with an EEPROM page, writes
    // a page at a time where that saves a write. BytesWritten says how many
    // bytes were written.
    void Write(const CMemoryImage& image);
    // Compares the image's bytes only. 0 when one differs or the image is refused.
    int Verify(const CMemoryImage& image);
    unsigned BytesWritten() const { return m_nBytesWritten; }

private:
    bool CheckImage(const CMemoryImage& image);
    // Both lock bits programmed: every EEPROM read gives 0xFF. LB1 alone:
    // writes do nothing. Said before anything is read or written; the target
    // is then released.
    bool Locked(bool bWrite);
    // Reads nAddresses back against image; reports the first difference and
    // the count under pszError. True when all agree.
    bool Compare(const CMemoryImage& image, const std::vector<std::uint32_t>& nAddresses, const char* pszStatus,
                 const char* pszError);

    COperationFrame& m_frame;
    CMemoryPath& m_path;
    unsigned m_nBytesWritten = 0;
};
