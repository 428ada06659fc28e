#include "Burner.h"
#include "HexText.h"

#include "LockBits.h"
#include "Memories.h"
#include "Texts.h"

#include <string>

void CBurner::WriteLockByte(BYTE byValue)
{
    COperation operation(*this);
    if (Lacks(Programmer().Caps().bLock, "write the lock bits") || !BeginFrame(operation))
        return;
    const CPart& part = Part();
    const std::string strValue = HexByte(byValue);
    std::string strError;
    if (const BYTE byMissing = LockBits::Missing(part, byValue))
        strError = "Error! The lock byte " + strValue + " programs " + LockBits::BitNames(part, byMissing) +
                   ", which the " + part.pszName + " does not have (its lock bits: " +
                   LockBits::BitNames(part, UsedBits(part, ConfigByte::Lock)) + "). Nothing was written.";
    else if (LockBits::ReservedMode(byValue))
        strError = "Error! The lock byte " + strValue +
                   " programs LB2 without LB1, which is no lock mode: LB2 LB1 = 10 is mode 2, 00 mode 3. Nothing "
                   "was written.";
    else
    {
        const BYTE byNow = Programmer().ReadMemoryByte(ByteMemoryRow(ByteMemory::Lock), 0);
        if (const BYTE byKept = LockBits::ToUnprogram(part, byNow, byValue))
            strError = "Error! The lock byte reads " + HexByte(byNow) + ": writing " + strValue + " would unprogram " +
                       LockBits::BitNames(part, byKept) +
                       ", and a lock bit goes back to 1 only with a chip erase, which clears the flash too. Erase "
                       "the chip first, then write the lock byte. Nothing was written.";
    }
    if (!strError.empty())
    {
        ReleaseTarget();
        ReportFailure(strError);
        return;
    }
    // The bits the part does not use go as 1, as the instruction's format
    // has them (the Arduino cores' 0F is sent as CF).
    const BYTE bySent = static_cast<BYTE>(byValue | ~UsedBits(part, ConfigByte::Lock));
    WriteLockBits(Isp::WriteLockByte(bySent), Texts::kLockByte, Texts::kLockByteOk);
}
