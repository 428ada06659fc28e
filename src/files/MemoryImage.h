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
    bool IsDefined(std::uint32_t nAddress) const { return nAddress < Size() && m_defined[nAddress]; }
    // 0xFF where the file gave none.
    std::uint8_t Byte(std::uint32_t nAddress) const { return IsDefined(nAddress) ? m_bytes[nAddress] : 0xFF; }
    // One past the highest defined byte, 0 when none is.
    std::uint32_t DefinedEnd() const { return m_nDefinedEnd; }
    bool Empty() const { return m_nDefinedEnd == 0; }
    // Every byte undefined again.
    void Clear();

private:
    std::vector<std::uint8_t> m_bytes;
    std::vector<bool> m_defined;
    std::uint32_t m_nDefinedEnd = 0;
};
