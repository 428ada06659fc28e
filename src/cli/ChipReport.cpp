#include "ChipReport.h"
#include "HexText.h"

#include "FuseBits.h"
#include "LockBits.h"
#include "Parts.h"
#include "UpdiFuseWords.h"
#include "UpdiOperations.h"
#include "UpdiParts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
std::string HexBytes(const std::array<BYTE, 3>& aby)
{
    return HexByte(aby[0]) + " " + HexByte(aby[1]) + " " + HexByte(aby[2]);
}

// How the signature's line names the chip: its part, or the parts that share
// the signature ("ATmega328P or LGT8F328P"), or "no known part".
std::string PartOfSignature(const CChipInfo& info)
{
    if (const CPart* pPart = PartRead(info))
        return pPart->pszName;
    const std::vector<const CPart*> parts = PartsWithSignature(info.abySignature);
    return parts.empty() ? "no known part" : PartNames(parts);
}

std::string Padded(std::string str, std::size_t nWidth)
{
    if (str.size() < nWidth)
        str.resize(nWidth, ' ');
    return str;
}
}  // namespace

namespace ChipReport
{
std::string DecodedBytes(const CPart& part, const CChipInfo& info)
{
    struct Byte
    {
        const char* pszTitle;
        ConfigByte which;
        BYTE by;
    };
    const Byte abyBytes[] = {{"Fuse low byte", ConfigByte::Low, info.byFuseLow},
                             {"Fuse high byte", ConfigByte::High, info.byFuseHigh},
                             {"Fuse extended byte", ConfigByte::Ext, info.byFuseExt},
                             {"Lock byte", ConfigByte::Lock, info.byLock}};
    std::string str;
    for (const Byte& byte : abyBytes)
    {
        const std::vector<CFieldValue> fields = DecodeByte(part, byte.which, byte.by);
        if (fields.empty() || (byte.which == ConfigByte::Ext && !info.bFuseExt))
            continue;
        str += std::string(byte.pszTitle) + " " + HexByte(byte.by) + ":\n";
        for (const CFieldValue& field : fields)
            str += "  " + Padded(field.strLabel, 14) + Padded(field.strBits, 5) + field.strMeaning + "\n";
    }
    return str;
}

std::string LockMode(BYTE byLock)
{
    switch (byLock & 0x03)
    {
    case 0x03:
        return "LB2 LB1 = 11: no lock";
    case 0x02:
        return "LB2 LB1 = 10: further programming disabled";
    case 0x00:
        return "LB2 LB1 = 00: programming and reading disabled";
    default:
        return "LB2 LB1 = 01: not a lock mode of this chip";
    }
}

std::string LockSummary(const CPart* pPart, BYTE byLock)
{
    const std::string strBoot = pPart ? LockBits::BootLockSummary(*pPart, byLock) : std::string();
    // LB2 LB1 unprogrammed lock the memories against no programmer, while a
    // boot lock bit still locks a section against the chip's own code.
    if (!strBoot.empty() && (byLock & Isp::kLockBits) == Isp::kLockBits)
        return "LB2 LB1 = 11: no memory lock" + strBoot;
    return LockMode(byLock) + strBoot;
}

std::string FormatPart(const CChipInfo& info)
{
    const CPart* pPart = PartRead(info);
    return "Signature: " + HexBytes(info.abySignature) + " (" + PartOfSignature(info) + ")\n" +
           "Lock byte: " + HexByte(info.byLock) + " (" + LockSummary(pPart, info.byLock) + ")\n" +
           "Fuse low byte: " + HexByte(info.byFuseLow) + "\n" +
           "Fuse high byte: " + HexByte(info.byFuseHigh) + "\n" +
           (info.bFuseExt ? "Fuse extended byte: " + HexByte(info.byFuseExt) + "\n" : std::string()) +
           "Calibration byte: " + HexByte(info.byCalibration) + "\n" +
           (pPart ? EepromThroughErase(*pPart, info) + "\n" + DecodedBytes(*pPart, info) : std::string());
}

std::string FormatSignatureOnly(const CChipInfo& info, const CProgrammerCaps& caps)
{
    return "Signature: " + HexBytes(info.abySignature) + " (" + PartOfSignature(info) +
           "; the bootloader's answer, which it may give from a constant it was built with)\n" +
           "Lock byte, fuse bytes, calibration byte: not read (" + (caps.pszWho ? caps.pszWho : "The programmer in use") +
           " cannot read them" + (caps.pszInstead ? std::string(": ") + caps.pszInstead : std::string()) + ")\n";
}

std::string EepromThroughErase(const CPart& part, const CChipInfo& info)
{
    // EESAVE programmed (0): the erase keeps the EEPROM; a part without the
    // bit always clears it. The bit is in the high fuse of most parts, in the
    // low one of the ATtiny13A.
    const std::optional<CFuseBitPlace> eesave = FindFuseBit(part, "EESAVE");
    if (!eesave)
        return std::string("EEPROM through a chip erase: cleared (the ") + part.pszName + " has no EESAVE fuse)";
    const BYTE byFuse = eesave->which == ConfigByte::Low    ? info.byFuseLow
                        : eesave->which == ConfigByte::High ? info.byFuseHigh
                                                            : info.byFuseExt;
    return (byFuse >> eesave->nBit & 1) == 0 ? "EEPROM through a chip erase: kept (EESAVE programmed)"
                                                   : "EEPROM through a chip erase: cleared (EESAVE unprogrammed)";
}

std::string UpdiDecodedFuses(const CUpdiPart& part, std::span<const BYTE> abyFuses)
{
    std::string str;
    for (const CUpdiFuse& fuse : part.fuses)
    {
        if (fuse.nOffset >= abyFuses.size())
            continue;
        const BYTE by = abyFuses[fuse.nOffset];
        str += std::string("Fuse ") + fuse.pszName + " (" + std::to_string(fuse.nOffset) + ") " + HexByte(by) + ":\n";
        for (const CUpdiFieldValue& field : DecodeUpdiFuse(part, fuse, by))
            str += "  " + Padded(field.strField, 12) + Padded(field.strBits, 10) + field.strMeaning + "\n";
        for (const CUpdiFuseHazard& hazard : UpdiFuseHazards(part, fuse, by))
            str += std::string("  ") + (hazard.risk == UpdiRisk::Unreachable ? "Danger: " : "Note: ") +
                   hazard.strConsequence +
                   (hazard.strRecovery.empty() ? std::string() : "; only " + hazard.strRecovery + " gives it back") +
                   "\n";
    }
    return str;
}

std::string FormatUpdiInfo(const CUpdiChipInfo& info)
{
    const CUpdiPart& part = *info.pPart;
    std::string strText = std::string("Part: ") + part.pszName + " (" + part.pszFamily + ", NVM P:" +
                          static_cast<char>(part.nvm) + ")\n";
    strText += "SIB: " + info.strSib + "\n";
    strText += "Signature: " + HexByte(info.abySignature[0]) + " " + HexByte(info.abySignature[1]) + " " +
               HexByte(info.abySignature[2]) + "\n";
    // Each fuse by its name as the chip holds it, then field by field in words.
    strText += "Fuses:";
    for (const CUpdiFuse& fuse : part.fuses)
        strText += std::string(" ") + fuse.pszName + " " + HexByte(info.abyFuses[fuse.nOffset]);
    strText += "\n" + UpdiDecodedFuses(part, info.abyFuses);
    const bool bOpen = std::equal(info.abyLock.begin(), info.abyLock.end(), part.abyUnlocked.begin());
    strText += "Lock:";
    for (const BYTE by : info.abyLock)
        strText += " " + HexByte(by);
    strText += bOpen ? " (open)\n" : " (locked from the next reset)\n";
    return strText;
}
}  // namespace ChipReport
