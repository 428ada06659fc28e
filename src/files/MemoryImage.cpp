#include "MemoryImage.h"

#include <algorithm>

CMemoryImage::CMemoryImage(std::uint32_t nSize) : m_bytes(nSize, 0xFF), m_defined(nSize, false) {}

bool CMemoryImage::Store(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nCount)
{
    if (nAddress > Size() || Size() - nAddress < nCount)
        return false;
    if (nCount == 0)
        return true;
    std::copy(pData, pData + nCount, m_bytes.begin() + nAddress);
    std::fill(m_defined.begin() + nAddress, m_defined.begin() + nAddress + static_cast<std::ptrdiff_t>(nCount), true);
    m_nDefinedEnd = std::max(m_nDefinedEnd, nAddress + static_cast<std::uint32_t>(nCount));
    return true;
}

void CMemoryImage::Clear()
{
    // Store writes nothing at or above the defined end.
    std::fill(m_bytes.begin(), m_bytes.begin() + m_nDefinedEnd, 0xFF);
    std::fill(m_defined.begin(), m_defined.begin() + m_nDefinedEnd, false);
    m_nDefinedEnd = 0;
}
