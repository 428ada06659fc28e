#pragma once

#include "DefaultPart.h"
#include "IntelHexReader.h"
#include "Parts.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class CPanel;
struct CFirmwareFile;

// The file buffer and the flash image, filled from a firmware file: Intel HEX
// through the one HEX reader (IntelHexReader.h) straight from the text
// region, S-record, ELF or raw binary through the firmware reader.
//
//   m_buffer offset   size       content
//   0x000000          0x100000   the text of the last file read
//   0x100000          0x40000    address window: byte address A at 0x100000 + A;
//                                the flash image is its first part's flash bytes
//
// The window holds the largest flash of any part (256 KB); a HEX text that
// fills it, 16 data bytes a line with CR LF, takes some 720 KB.
//
// Beside the window, one bit per byte address says whether a data record of
// the file gave that byte. A byte no record gave reads as 0xFF, as erased flash
// does: Program leaves it erased and Verify does not compare it.
class CFlashImage
{
public:
    static constexpr std::uint32_t kTextSize = 0x100000;
    static constexpr std::uint32_t kWindowOffset = kTextSize;
    static constexpr std::uint32_t kWindowSize = kMaxFlashBytes;
    static constexpr std::uint32_t kBufferSize = kWindowOffset + kWindowSize;
    static constexpr std::uint8_t kNotADigit = IntelHex::kNotADigit;

    explicit CFlashImage(CPanel& panel);
    virtual ~CFlashImage() = default;

    // The value of one hexadecimal digit character: '0'..'9', 'A'..'F' and
    // 'a'..'f'; kNotADigit for any other character.
    static std::uint8_t HexDigitValue(char c);

    // Parses the first m_nFileLength bytes of m_buffer into the address window,
    // starting from m_nLastAddress = 0 and no image loaded; the caller clears
    // the image (ClearImage). What it takes and refuses is the HEX reader's
    // (IntelHexReader.h). Reads nothing past the text and nothing after the
    // end record. 1 when an end record was read; 0 after one message box,
    // with the records before the faulty one left in the image.
    int ParseHexFile();

    // Copies one data record into the address window, marks its bytes as
    // given by the file, raises m_nLastAddress to its last byte and marks the
    // image loaded. 1 when stored; 0, storing nothing, when the record is
    // empty or would run past the window.
    int StoreRecord(std::uint32_t nAddress, const std::uint8_t* pData, std::uint8_t nCount);
    // StoreRecord for any number of bytes: a test's or a benchmark's image.
    int StoreBytes(std::uint32_t nAddress, const std::uint8_t* pData, std::uint32_t nCount);

    // No byte given, every byte 0xFF, no image loaded, last address 0.
    void ClearImage();

    // Reads strPath into the text region, clears the image and parses it: the
    // file side of "Open Hex File". Shows its own message boxes; returns the
    // parse result, or 0 when the file could not be read, is not a regular
    // file or is longer than the text region (image and m_nLastAddress
    // unchanged), or when it parsed but held no data record or, with the part
    // known, reaches past its flash (nothing loaded then).
    // An S-record, ELF or raw binary (*.bin) file fills the image with its
    // flash bytes instead (an ELF's EEPROM, fuse and lock parts are not
    // written by the flash operations); it is refused whole, the image
    // unchanged, when it does not read or, with a part known, reaches past its
    // flash or EEPROM.
    int LoadHexFile(const std::string& strPath);
    // The refusal of an image whose data reach nLastAddress, past a flash of nFlashBytes.
    static std::string DoesNotFitText(std::uint32_t nFlashBytes, std::uint32_t nLastAddress);
    // The image from a firmware file read: 1, or 0 after one message box.
    int LoadFirmware(const std::string& strPath, const CFirmwareFile& firmware);

    // Whether the file gave the byte at byte address A.
    bool IsDefined(std::uint32_t nAddress) const { return nAddress < kWindowSize && m_defined[nAddress]; }
    // Whether the file gave any byte from nFirst up to, not including, nEnd.
    bool AnyDefined(std::uint32_t nFirst, std::uint32_t nEnd) const;
    // Image byte at byte address A: 0xFF where the file gave none.
    std::uint8_t ImageByte(std::uint32_t nAddress) const
    {
        return IsDefined(nAddress) ? m_buffer[kWindowOffset + nAddress] : 0xFF;
    }

    // Where the loader learns the part the file is for (the burner's part in
    // use, nullptr while it is not known yet).
    void SetPartSource(std::function<const CPart*()> fnPart) { m_fnPart = std::move(fnPart); }

    // On the heap: 1.3 MB would not belong inside the burner, a test fixture or a stack frame.
    std::unique_ptr<std::uint8_t[]> m_pStorage{new std::uint8_t[kBufferSize]()};
    std::uint8_t* const m_buffer = m_pStorage.get();
    std::uint8_t* m_pBuffer = nullptr;
    std::uint32_t m_nFileLength = 0;
    // The highest byte address any data record of the loaded file reached.
    std::uint32_t m_nLastAddress = 0;
    // A data record has been stored since the image was cleared: an image of
    // one byte at address 0 has a last address of 0 too.
    bool m_bImageLoaded = false;

protected:
    // The part whose flash the file is for, named in the loader's messages;
    // nullptr while no part is known yet (AUTO before a chip has answered).
    // Without a source of the part: the default part.
    virtual const CPart* HexPart() const { return m_fnPart ? m_fnPart() : kDefaultPart; }

    // Bit A set: the file gave byte address A (32 KB for the 256 KB window).
    std::bitset<kWindowSize> m_defined;

    CPanel& m_hexPanel;

private:
    std::function<const CPart*()> m_fnPart;
};
