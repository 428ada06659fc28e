#include "FuseBits.h"

#include "Names.h"

#include "HexText.h"

#include <bit>
#include <cstdlib>

// Reading a part's configuration bytes through its rows. A fuse bit is
// programmed when it reads 0.
namespace
{
bool Programmed(const CPart& part, ConfigByte which, std::uint8_t byValue, std::string_view strBit)
{
    const CConfigBit* pBit = FindBit(part, which, strBit);
    return pBit && !((byValue >> pBit->nBit) & 1);
}

const char* NeedsOnBoard(ClockKind kind)
{
    switch (kind)
    {
    case ClockKind::ExternalClock:
        return "the chip runs only while a clock signal drives its XTAL1 (CLKI) pin";
    case ClockKind::ExternalRc:
        return "the chip runs only with a resistor and a capacitor on its XTAL1 pin";
    case ClockKind::Crystal:
        return "the chip runs only with a crystal or ceramic resonator on XTAL1 and XTAL2";
    case ClockKind::LowFreqCrystal:
        return "the chip runs only with a 32.768 kHz crystal on XTAL1 and XTAL2";
    case ClockKind::Reserved:
        return "a reserved clock selection: the chip may not run at all";
    case ClockKind::InternalRc:
    case ClockKind::Internal128k:
    case ClockKind::Pll:
        break;
    }
    return nullptr;
}

constexpr const char* kNoAnswer = "; without it the chip no longer answers the programmer";
constexpr const char* kHighVoltage = "; only a high-voltage programmer can undo it";
}  // namespace

const char* ConfigByteName(ConfigByte which)
{
    switch (which)
    {
    case ConfigByte::Low:
        return "low fuse";
    case ConfigByte::High:
        return "high fuse";
    case ConfigByte::Ext:
        return "extended fuse";
    case ConfigByte::Lock:
        return "lock byte";
    }
    return "";
}

const CConfigLayout& ConfigLayout(const CPart& part, ConfigByte which)
{
    switch (which)
    {
    case ConfigByte::Low:
        return part.low;
    case ConfigByte::High:
        return part.high;
    case ConfigByte::Ext:
        return part.ext;
    case ConfigByte::Lock:
        return part.lock;
    }
    return part.low;
}

std::uint8_t UsedBits(const CPart& part, ConfigByte which)
{
    return ConfigLayout(part, which).Used();
}

std::uint8_t WritableBits(const CPart& part, ConfigByte which)
{
    return static_cast<std::uint8_t>(UsedBits(part, which) & ~ConfigLayout(part, which).bySerialFixed);
}

const CConfigBit* FindBit(const CPart& part, ConfigByte which, std::string_view strName)
{
    for (const CConfigBit& bit : ConfigLayout(part, which).bits)
        if (Names::Same(bit.pszName, strName))
            return &bit;
    return nullptr;
}

std::optional<CFuseBitPlace> FindFuseBit(const CPart& part, std::string_view strName)
{
    for (const ConfigByte which : {ConfigByte::Low, ConfigByte::High, ConfigByte::Ext})
        if (const CConfigBit* pBit = FindBit(part, which, strName))
            return CFuseBitPlace{which, pBit->nBit};
    return std::nullopt;
}

std::uint8_t FieldValue(const CConfigField& field, std::uint8_t byByte)
{
    return static_cast<std::uint8_t>((byByte & field.byMask) >> std::countr_zero(field.byMask));
}

std::uint8_t WithFieldValue(const CConfigField& field, std::uint8_t byByte, std::uint8_t byFieldValue)
{
    const auto byShifted = static_cast<std::uint8_t>(byFieldValue << std::countr_zero(field.byMask));
    return static_cast<std::uint8_t>((byByte & ~field.byMask) | (byShifted & field.byMask));
}

const CClockSource* ClockSource(const CPart& part, std::uint8_t byLow)
{
    const std::uint8_t byCksel = byLow & 0x0F;
    for (const CClockSource& clock : part.clocks)
        if (byCksel >= clock.byFrom && byCksel <= clock.byTo)
            return &clock;
    return nullptr;
}

std::string FieldMeaning(const CPart& part, const CConfigField& field, std::uint8_t byFieldValue,
                         std::uint8_t byByte)
{
    const std::string_view strName = field.pszName;
    if (strName == "CKSEL")
    {
        const CClockSource* pClock = ClockSource(part, byFieldValue);
        return pClock ? pClock->pszMeaning : "reserved";
    }
    if (strName == "SUT")
    {
        // The rows are the internal oscillators'; with a clock from outside,
        // SUT and CKSEL0 together pick from that source's own table.
        const CClockSource* pClock = ClockSource(part, byByte);
        if (!pClock || pClock->nKhz == 0)
            return "start-up time " + std::to_string(byFieldValue) + " of the clock source";
    }
    for (const CFieldMeaning& meaning : field.meanings)
        if (byFieldValue >= meaning.byFrom && byFieldValue <= meaning.byTo)
        {
            if (strName == "BOOTSZ")
            {
                const unsigned nWords = static_cast<unsigned>(std::strtoul(meaning.pszMeaning, nullptr, 10));
                return std::string("boot section ") + meaning.pszMeaning + " from word " +
                       HexValue(part.FlashWords() - nWords, 4);
            }
            return meaning.pszMeaning;
        }
    if (field.meanings.empty() && std::popcount(field.byMask) == 1)
        return byFieldValue ? "unprogrammed" : "programmed";
    return "reserved";
}

std::string FieldLabel(const CPart& part, ConfigByte which, const CConfigField& field)
{
    const std::string strName = field.pszName;
    const CConfigBit* pHigh = nullptr;
    const CConfigBit* pLow = nullptr;
    for (const CConfigBit& bit : ConfigLayout(part, which).bits)
        if ((field.byMask >> bit.nBit) & 1)
        {
            if (!pHigh || bit.nBit > pHigh->nBit)
                pHigh = &bit;
            if (!pLow || bit.nBit < pLow->nBit)
                pLow = &bit;
        }
    if (!pHigh || pHigh == pLow)
        return strName;
    // The low bit's number: "0" of CKSEL0, "11" of BLB11.
    const std::string_view strLow = pLow->pszName;
    const std::size_t nDigits = strLow.find_last_not_of("0123456789") + 1;
    return std::string(pHigh->pszName) + ".." + std::string(strLow.substr(nDigits));
}

std::vector<CFieldValue> DecodeByte(const CPart& part, ConfigByte which, std::uint8_t byValue)
{
    std::vector<CFieldValue> fields;
    const CConfigLayout& layout = ConfigLayout(part, which);
    for (const CConfigField& field : layout.fields)
    {
        const std::uint8_t byField = FieldValue(field, byValue);
        std::string strMeaning;
        if ((field.byMask & layout.byReadsOne) == field.byMask)
            strMeaning = "reads 1 over the cable and cannot be changed by it";
        else
        {
            strMeaning = FieldMeaning(part, field, byField, byValue);
            // Writing it unprogrammed leaves it as it is.
            if ((field.byMask & layout.bySerialFixed) == field.byMask && byField != 0)
                strMeaning += " (cannot be changed over the cable)";
        }
        fields.push_back({field.pszName, BitsOf(byField, std::popcount(field.byMask)), byField,
                          std::move(strMeaning), FieldLabel(part, which, field)});
    }
    return fields;
}

std::string DescribeByte(const CPart& part, ConfigByte which, std::uint8_t byValue)
{
    std::string str;
    for (const CFieldValue& field : DecodeByte(part, which, byValue))
        str += field.strLabel + "=" + field.strBits + " " + field.strMeaning + "\n";
    return str;
}

std::vector<CFuseHazard> FuseHazards(const CPart& part, ConfigByte which, std::uint8_t byValue)
{
    std::vector<CFuseHazard> hazards;
    if (which == ConfigByte::Lock)
        return hazards;
    const CConfigLayout& layout = ConfigLayout(part, which);
    if (const CConfigBit* pSpien = FindBit(part, which, "SPIEN");
        pSpien && !((layout.bySerialFixed >> pSpien->nBit) & 1) && ((byValue >> pSpien->nBit) & 1))
        hazards.push_back({"SPIEN unprogrammed",
                           std::string("serial programming is switched off at the next reset") + kHighVoltage});
    if (Programmed(part, which, byValue, "RSTDISBL"))
        hazards.push_back({"RSTDISBL programmed", std::string("the RESET pin becomes an I/O pin and the chip no "
                                                              "longer enters serial programming") +
                                                      kHighVoltage});
    if (Programmed(part, which, byValue, "DWEN"))
        hazards.push_back({"DWEN programmed", std::string("the RESET pin becomes the debugWIRE line and the chip "
                                                          "no longer enters serial programming") +
                                                  kHighVoltage});
    if (which == ConfigByte::Low && FindBit(part, which, "CKSEL0"))
    {
        const CClockSource* pClock = ClockSource(part, byValue);
        const char* pszNeeds = pClock ? NeedsOnBoard(pClock->kind) : "a reserved clock selection";
        if (pszNeeds)
            hazards.push_back({"CKSEL3..0=" + BitsOf(byValue & 0x0F, 4) + " (" +
                                   (pClock ? pClock->pszMeaning : "reserved") + ")",
                               std::string(pszNeeds) +
                                   (pClock && pClock->kind != ClockKind::Reserved ? kNoAnswer : "")});
    }
    return hazards;
}

std::optional<unsigned> InternalClockKhz(const CPart& part, std::uint8_t byLow, std::uint8_t /*byHigh*/,
                                         std::uint8_t /*byExt*/)
{
    const CClockSource* pClock = ClockSource(part, byLow);
    if (!pClock || pClock->nKhz == 0)
        return std::nullopt;
    return Programmed(part, ConfigByte::Low, byLow, "CKDIV8") ? pClock->nKhz / 8 : pClock->nKhz;
}

unsigned SlowestInternalClockKhz(const CPart& part)
{
    unsigned nKhz = 0;
    for (const CClockSource& clock : part.clocks)
        if (clock.nKhz != 0 && (nKhz == 0 || clock.nKhz < nKhz))
            nKhz = clock.nKhz;
    return FindBit(part, ConfigByte::Low, "CKDIV8") ? nKhz / 8 : nKhz;
}
