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
    static constexpr std::uint8_t kNotADigit = 0xFF;

    explicit CHexImage(CPanel& panel);
    virtual ~CHexImage() = default;

    // The value of one hexadecimal digit character: '0'..'9', 'A'..'F' and
    // 'a'..'f'; kNotADigit for any other character.
    static std::uint8_t HexDigitValue(char c);

    // Parses the first m_nFileLength bytes of m_buffer into the address window,
    // starting from m_nLastAddress = 0 and no image loaded; the caller clears
    // the image. Reads
    // nothing past the text and nothing after the end record. 1 when an end
    // record was read; 0 after one message box, with the records before the
    // faulty one left in the image.
    int ParseHexFile();

    // Copies one data record into the address window, raises m_nLastAddress
    // to its last byte and marks the image loaded. 1 when stored; 0, storing nothing, when the record is
    // empty or would run past address 0xFFFF.
    int StoreRecord(std::uint32_t nAddress, const std::uint8_t* pData, std::uint8_t nCount);

    // Reads strPath into the text region, clears the image and parses it: the
    // file side of "Open Hex File". Shows its own message boxes; returns the
    // parse result, or 0 when the file could not be read, is not a regular
    // file or is longer than the text region (image and m_nLastAddress
    // unchanged), or when it parsed but held no data record.
    int LoadHexFile(const std::string& strPath);

    // Image byte at byte address A.
    std::uint8_t ImageByte(std::uint32_t nAddress) const { return m_buffer[kWindowOffset + nAddress]; }

    std::uint8_t m_buffer[kBufferSize] = {};
    std::uint8_t* m_pBuffer = nullptr;
    std::uint32_t m_nFileLength = 0;
    // The highest byte address any data record of the loaded file reached.
    std::uint32_t m_nLastAddress = 0;
    // A data record has been stored since the image was cleared: an image of
    // one byte at address 0 has a last address of 0 too.
    bool m_bImageLoaded = false;

protected:
    CPanel& m_hexPanel;
};
