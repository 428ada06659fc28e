#include "MemoryImage.h"

#include <algorithm>
#include <bit>

CMemoryImage::CMemoryImage(std::uint32_t nSize)
    : m_bytes(nSize, 0xFF), m_defined((std::size_t{nSize} + kWordBits - 1) / kWordBits, 0)
{
}

bool CMemoryImage::Store(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nCount)
{
    if (nAddress > Size() || Size() - nAddress < nCount)
        return false;
    if (nCount == 0)
        return true;
    std::copy(pData, pData + nCount, m_bytes.begin() + nAddress);
    const std::uint32_t nEnd = nAddress + static_cast<std::uint32_t>(nCount);
    Mark(nAddress, nEnd, true);
    m_nDefinedEnd = std::max(m_nDefinedEnd, nEnd);
    return true;
}

void CMemoryImage::Clear()
{
    // Store writes nothing at or above the defined end.
    std::fill(m_bytes.begin(), m_bytes.begin() + m_nDefinedEnd, 0xFF);
    Mark(0, m_nDefinedEnd, false);
    m_nDefinedEnd = 0;
}

void CMemoryImage::Mark(std::uint32_t nFirst, std::uint32_t nEnd, bool bDefined)
{
    while (nFirst < nEnd)
    {
        const std::uint32_t nBit = nFirst % kWordBits;
        const std::uint32_t nCount = std::min(kWordBits - nBit, nEnd - nFirst);
        const std::uint64_t nMask = (nCount == kWordBits ? ~std::uint64_t{0} : (std::uint64_t{1} << nCount) - 1) << nBit;
        std::uint64_t& nWord = m_defined[nFirst / kWordBits];
        nWord = bDefined ? nWord | nMask : nWord & ~nMask;
        nFirst += nCount;
    }
}

std::uint32_t CMemoryImage::NextWithBit(std::uint32_t nAddress, std::uint64_t nFlip) const
{
    if (nAddress >= m_nDefinedEnd)
        return m_nDefinedEnd;
    std::uint32_t nWord = nAddress / kWordBits;
    // The marks below nAddress in its word do not count.
    std::uint64_t nBits = (m_defined[nWord] ^ nFlip) & (~std::uint64_t{0} << (nAddress % kWordBits));
    const std::uint32_t nLastWord = (m_nDefinedEnd - 1) / kWordBits;
    while (nBits == 0 && nWord < nLastWord)
        nBits = m_defined[++nWord] ^ nFlip;
    if (nBits == 0)
        return m_nDefinedEnd;
    return std::min(m_nDefinedEnd, nWord * kWordBits + static_cast<std::uint32_t>(std::countr_zero(nBits)));
}
