/*
 * Sends the extended address byte only when a large part's word lies outside the remembered half:
 * word 0x12345 needs half 1.
 */
#include "SerialLink.h"

void CSerialLink::SelectFlashHalf(unsigned nWord)
{
    // The instructions carry 16 bits of word address: 128 KB.
    if (m_pPart->FlashWords() <= 0x10000 || nWord >> 16 == m_nFlashHalf)
        return;
    m_nFlashHalf = nWord >> 16;
    const Isp::Instruction send = Isp::LoadExtendedAddress(static_cast<BYTE>(m_nFlashHalf));
    BYTE abyReceive[4] = {};
    ExchangeInstruction(send.data(), abyReceive);
    Wait(Isp::kLoadByteMs);
}
