#pragma once

#include <cstdint>
#include <string>

class CPanel;

// The file buffer and the 16 KB flash image, filled from an Intel HEX file.
//
//   m_buffer offset   size       content
//   0x00000           0x30000    the text of the last file read
//   0x30000           0x10000    address window: byte address A at 0x30000 + A
//   0x30000           0x04000    the flash image (first 16 KB of the window)
class CHexImage
{
public:
    static constexpr std::uint32_t kBufferSize = 0x40000;
    static constexpr std::uint32_t kTextSize = 0x30000;
    static constexpr std::uint32_t kWindowOffset = 0x30000;
    static constexpr std::uint32_t kWindowSize = 0x10000;
    static constexpr std::uint32_t kImageSize = 0x4000;

    explicit CHexImage(CPanel& panel);
    virtual ~CHexImage() = default;

    // The value of one hexadecimal digit character: '0'..'9', 'A'..'F' and
    // 'a'..'f'; 0xFF for any other character.
    static std::uint8_t HexDigitValue(char c);

    // Parses the first m_nFileLength bytes of m_buffer into the address window.
    // 1 when an end record was read; 0 after a message box.
    int ParseHexFile();
    int StoreRecord(std::uint32_t nAddress, const std::uint8_t* pData, std::uint8_t nCount);

    // Reads strPath into the text region, clears the image and parses it: the
    // file side of "Open Hex File". Shows its own message boxes; returns the
    // parse result, or 0 when the file could not be read (image unchanged).
    int LoadHexFile(const std::string& strPath);

    // Image byte at byte address A.
    std::uint8_t ImageByte(std::uint32_t nAddress) const { return m_buffer[kWindowOffset + nAddress]; }

    std::uint8_t m_buffer[kBufferSize] = {};
    std::uint8_t* m_pBuffer = nullptr;
    std::uint32_t m_nFileLength = 0;
    std::uint32_t m_nLastAddress = 0;

protected:
    CPanel& m_hexPanel;
};
