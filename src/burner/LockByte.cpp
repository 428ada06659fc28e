#include "FuseLockOperations.h"
#include "HexText.h"

#include "LockBits.h"
#include "MemoryPath.h"
#include "Texts.h"

#include <string>

void CFuseLockOperations::WriteLockByte(BYTE byValue)
{
    COperationFrame::COperation operation(m_frame);
    if (m_frame.Lacks(m_frame.Programmer().Caps().bLock, "write the lock bits") || !m_frame.BeginFrame(operation))
        return;
    const CPart& part = m_frame.Part();
    const std::string strValue = HexByte(byValue);
    std::string strError;
    if (const BYTE byMissing = LockBits::Missing(part, byValue))
        strError = "Error! The lock byte " + strValue + " programs " + LockBits::BitNames(part, byMissing) +
                   ", which the " + part.pszName +
                   " does not have (its lock bits: " + LockBits::BitNames(part, UsedBits(part, ConfigByte::Lock)) +
                   "). Nothing was written.";
    else if (LockBits::ReservedMode(byValue))
        strError = "Error! The lock byte " + strValue +
                   " programs LB2 without LB1, which is no lock mode: LB2 LB1 = 10 is mode 2, 00 mode 3. Nothing "
                   "was written.";
    else
    {
        const BYTE byNow = m_path.ReadByte(ByteMemoryOf(ByteMemory::Lock, part), 0);
        if (const BYTE byKept = LockBits::ToUnprogram(part, byNow, byValue))
            strError = "Error! The lock byte reads " + HexByte(byNow) + ": writing " + strValue + " would unprogram " +
                       LockBits::BitNames(part, byKept) +
                       ", and a lock bit goes back to 1 only with a chip erase, which clears the flash too. Erase "
                       "the chip first, then write the lock byte. Nothing was written.";
    }
    if (!strError.empty())
    {
        m_frame.ReleaseTarget();
        m_frame.ReportFailure(strError);
        return;
    }
    // The bits the part does not use go as 1, as the instruction's format
    // has them (the Arduino cores' 0F is sent as CF).
    const BYTE bySent = static_cast<BYTE>(byValue | ~UsedBits(part, ConfigByte::Lock));
    WriteLockBits(Isp::WriteLockByte(bySent), Texts::kLockByte, Texts::kLockByteOk);
}
