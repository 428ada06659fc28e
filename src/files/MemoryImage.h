#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One memory's bytes as a file gives them: a byte the file gave is defined,
// any other reads as 0xFF, as erased flash and EEPROM do.
class CMemoryImage
{
public:
    explicit CMemoryImage(std::uint32_t nSize = 0);

    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    // Copies nCount bytes to nAddress and marks them defined; false, storing
    // nothing, when they would run past Size().
    bool Store(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nCount);
    bool IsDefined(std::uint32_t nAddress) const
    {
        return nAddress < Size() && (m_defined[nAddress / kWordBits] >> (nAddress % kWordBits) & 1) != 0;
    }
    // 0xFF where the file gave none.
    std::uint8_t Byte(std::uint32_t nAddress) const { return IsDefined(nAddress) ? m_bytes[nAddress] : 0xFF; }
    // One past the highest defined byte, 0 when none is.
    std::uint32_t DefinedEnd() const { return m_nDefinedEnd; }
    bool Empty() const { return m_nDefinedEnd == 0; }
    // The first defined byte at or above nAddress, DefinedEnd() when none is.
    std::uint32_t NextDefined(std::uint32_t nAddress) const { return NextWithBit(nAddress, 0); }
    // The first undefined byte at or above nAddress, at most DefinedEnd():
    // with NextDefined, the runs of defined bytes a word of marks at a time.
    std::uint32_t NextUndefined(std::uint32_t nAddress) const { return NextWithBit(nAddress, ~std::uint64_t{0}); }
    // The bytes from nAddress on, as stored; only a defined run's are the file's.
    const std::uint8_t* Bytes(std::uint32_t nAddress) const { return m_bytes.data() + nAddress; }
    // Every byte undefined again.
    void Clear();

private:
    static constexpr std::uint32_t kWordBits = 64;
    // The first address from nAddress below DefinedEnd() whose mark, flipped
    // by nFlip, is set; DefinedEnd() when none is.
    std::uint32_t NextWithBit(std::uint32_t nAddress, std::uint64_t nFlip) const;
    void Mark(std::uint32_t nFirst, std::uint32_t nEnd, bool bDefined);

    std::vector<std::uint8_t> m_bytes;
    // One bit a byte, address a in bit a % 64 of word a / 64.
    std::vector<std::uint64_t> m_defined;
    std::uint32_t m_nDefinedEnd = 0;
};
