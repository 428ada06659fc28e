#include "FuseBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
// What an avr-libc io header says of a part's fuses and lock bits.
struct CHeaderFacts
{
    bool bRead = false;
    int nFuseBytes = 0;
    std::array<std::map<std::string, int>, 3> bits;  // low, high, extended: name -> bit
    std::array<std::optional<std::uint8_t>, 3> defaults;
    bool bLockBits = false;
    bool bBootLock0 = false;
    bool bBootLock1 = false;
};

const std::string kIoDir = KORVEX_AVR_LIBC_IO_DIR;

std::string ReadText(const std::string& strPath)
{
    std::ifstream file(strPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The header lists each byte's FUSE_xxx bits and then its xFUSE_DEFAULT, an
// AND of those bits or a number.
CHeaderFacts ReadHeader(const std::string& strFile)
{
    CHeaderFacts facts;
    std::ifstream file(kIoDir + "/" + strFile);
    if (!file)
        return facts;
    facts.bRead = true;
    const std::regex bit(R"(^\s*#\s*define\s+FUSE_(\w+)\s+\(unsigned char\)\s*~\s*_BV\((\d)\))");
    const std::regex deflt(R"(^\s*#\s*define\s+([LHE])FUSE_DEFAULT\s+(.*)$)");
    const std::regex size(R"(^\s*#\s*define\s+FUSE_MEMORY_SIZE\s+(\d+))");
    const std::regex name(R"(FUSE_(\w+))");
    std::map<std::string, int> pending;
    std::string strLine;
    std::smatch match;
    while (std::getline(file, strLine))
    {
        if (std::regex_search(strLine, match, size))
            facts.nFuseBytes = std::stoi(match[1]);
        else if (std::regex_search(strLine, match, bit))
            pending[match[1]] = std::stoi(match[2]);
        else if (std::regex_search(strLine, match, deflt))
        {
            const int nByte = match[1] == "L" ? 0 : match[1] == "H" ? 1 : 2;
            const std::string strExpr = match[2];
            unsigned nValue = 0xFF;
            if (const auto nHex = strExpr.find("0x"); nHex != std::string::npos)
                nValue = static_cast<unsigned>(std::stoul(strExpr.substr(nHex), nullptr, 16));
            for (auto it = std::sregex_iterator(strExpr.begin(), strExpr.end(), name); it != std::sregex_iterator();
                 ++it)
                nValue &= ~(1u << pending.at((*it)[1]));
            facts.bits[nByte] = pending;
            facts.defaults[nByte] = static_cast<std::uint8_t>(nValue);
            pending.clear();
        }
        else if (strLine.find("#define __LOCK_BITS_EXIST") != std::string::npos)
            facts.bLockBits = true;
        else if (strLine.find("#define __BOOT_LOCK_BITS_0_EXIST") != std::string::npos)
            facts.bBootLock0 = true;
        else if (strLine.find("#define __BOOT_LOCK_BITS_1_EXIST") != std::string::npos)
            facts.bBootLock1 = true;
    }
    EXPECT_TRUE(pending.empty()) << strFile << ": bits after the last default";
    return facts;
}

// avr/lock.h: LB_MODE_n, BLB0_MODE_n, BLB1_MODE_n as whole lock bytes.
std::map<std::string, std::map<int, std::uint8_t>> ReadLockModes()
{
    std::map<std::string, std::map<int, std::uint8_t>> modes;
    const std::string strText = ReadText(kIoDir + "/lock.h");
    const std::regex mode(R"(#define\s+(LB|BLB0|BLB1)_MODE_(\d)\s+\((0x[0-9A-Fa-f]+)\))");
    for (auto it = std::sregex_iterator(strText.begin(), strText.end(), mode); it != std::sregex_iterator(); ++it)
        modes[(*it)[1]][std::stoi((*it)[2])] = static_cast<std::uint8_t>(std::stoul((*it)[3], nullptr, 16));
    return modes;
}

struct CPartHeader
{
    const char* pszPart;
    const char* pszHeader;
};
constexpr CPartHeader kHeaders[] = {
    {"ATmega163", "iom163.h"}, {"ATmega8", "iom8.h"},      {"ATmega16", "iom16.h"},       {"ATmega32", "iom32.h"},
    {"ATmega328P", "iom328p.h"}, {"ATtiny85", "iotn85.h"}, {"ATtiny2313", "iotn2313.h"},
};

std::map<std::string, int> OurBits(const CConfigLayout& layout)
{
    std::map<std::string, int> bits;
    for (const CConfigBit& bit : layout.bits)
        bits[bit.pszName] = bit.nBit;
    return bits;
}

std::uint8_t Named(const CConfigLayout& layout)
{
    std::uint8_t by = 0;
    for (const CConfigBit& bit : layout.bits)
        by = static_cast<std::uint8_t>(by | (1u << bit.nBit));
    return by;
}

const CConfigField* FindField(const CConfigLayout& layout, std::string_view strName)
{
    for (const CConfigField& field : layout.fields)
        if (strName == field.pszName)
            return &field;
    return nullptr;
}

constexpr std::array kFuseBytes{ConfigByte::Low, ConfigByte::High, ConfigByte::Ext};
constexpr std::array kAllBytes{ConfigByte::Low, ConfigByte::High, ConfigByte::Ext, ConfigByte::Lock};
}  // namespace

// Every bit's name and place and every factory value as avr-libc has them; the
// ATmega163's SPIEN, which reads 1 over the cable, is the one bit the factory
// values differ in.
TEST(FuseBitsTest, TablesAgreeWithAvrLibcHeaders)
{
    ASSERT_FALSE(kIoDir.empty()) << "avr-libc's io headers were not found (scripts/install-deps.sh installs avr-libc)";
    // The rows of the other parts are held against the headers in OutsideFactsTest.
    for (const CPartHeader& header : kHeaders)
    {
        SCOPED_TRACE(header.pszHeader);
        const CPart* pPart = FindPart(header.pszPart);
        ASSERT_NE(pPart, nullptr);
        const CHeaderFacts facts = ReadHeader(header.pszHeader);
        ASSERT_TRUE(facts.bRead) << kIoDir << "/" << header.pszHeader;
        EXPECT_EQ(facts.nFuseBytes, pPart->bExtendedFuse ? 3 : 2);
        for (std::size_t n = 0; n < kFuseBytes.size(); ++n)
        {
            const CConfigLayout& layout = ConfigLayout(*pPart, kFuseBytes[n]);
            SCOPED_TRACE(ConfigByteName(kFuseBytes[n]));
            EXPECT_EQ(OurBits(layout), facts.bits[n]);
            if (!facts.defaults[n])
            {
                EXPECT_EQ(layout.byFactory, 0xFF);
                continue;
            }
            EXPECT_EQ(layout.byFactory, *facts.defaults[n] | layout.byReadsOne);
            // SPIEN is the bit the cable cannot change.
            const auto itSpien = facts.bits[n].find("SPIEN");
            EXPECT_EQ(layout.bySerialFixed, itSpien == facts.bits[n].end() ? 0 : 1 << itSpien->second);
        }
        const CConfigLayout& lock = ConfigLayout(*pPart, ConfigByte::Lock);
        EXPECT_EQ(FindField(lock, "LB") != nullptr, facts.bLockBits);
        EXPECT_EQ(FindField(lock, "BLB0") != nullptr, facts.bBootLock0);
        EXPECT_EQ(FindField(lock, "BLB1") != nullptr, facts.bBootLock1);
    }
}

// The lock modes as avr/lock.h writes them decode to the same mode numbers.
TEST(FuseBitsTest, LockModesAgreeWithAvrLibc)
{
    const auto modes = ReadLockModes();
    ASSERT_EQ(modes.size(), 3u) << kIoDir << "/lock.h";
    for (const CPart& part : kParts)
    {
        SCOPED_TRACE(part.pszName);
        for (const CConfigField& field : ConfigLayout(part, ConfigByte::Lock).fields)
        {
            SCOPED_TRACE(field.pszName);
            ASSERT_TRUE(modes.contains(field.pszName));
            for (const auto& [nMode, byLock] : modes.at(field.pszName))
            {
                const std::string strMeaning =
                    FieldMeaning(part, field, FieldValue(field, byLock), byLock);
                EXPECT_EQ(strMeaning.rfind("mode " + std::to_string(nMode) + ":", 0), 0u) << strMeaning;
                if (nMode == 3)  // both bits programmed
                {
                    EXPECT_EQ(static_cast<std::uint8_t>(~byLock), field.byMask);
                }
            }
        }
    }
}

// The used masks are the named bits, a lock byte leaves the factory unlocked,
// and every named bit belongs to one field named after it.
TEST(FuseBitsTest, PartsTableAndFieldsAgreeWithTheBits)
{
    for (const CPart& part : kParts)
    {
        SCOPED_TRACE(part.pszName);
        EXPECT_EQ(ConfigLayout(part, ConfigByte::Ext).bits.empty(), !part.bExtendedFuse);
        for (std::size_t n = 0; n < kAllBytes.size(); ++n)
        {
            const CConfigLayout& layout = ConfigLayout(part, kAllBytes[n]);
            SCOPED_TRACE(ConfigByteName(kAllBytes[n]));
            EXPECT_EQ(UsedBits(part, kAllBytes[n]), Named(layout) & ~layout.byReadsOne);
            if (kAllBytes[n] == ConfigByte::Lock)
            {
                EXPECT_EQ(layout.byFactory, 0xFF);
            }
            std::uint8_t byInFields = 0;
            for (const CConfigField& field : layout.fields)
            {
                EXPECT_EQ(byInFields & field.byMask, 0) << field.pszName << " shares a bit";
                byInFields = static_cast<std::uint8_t>(byInFields | field.byMask);
                for (const CConfigBit& bit : layout.bits)
                {
                    if ((field.byMask >> bit.nBit) & 1)
                    {
                        EXPECT_EQ(std::string_view(bit.pszName).rfind(field.pszName, 0), 0u)
                            << bit.pszName << " in " << field.pszName;
                    }
                }
            }
            EXPECT_EQ(byInFields, Named(layout));
        }
    }
}

// A signature names its part; where two rows share one (a clone, a chip
// inside a module) both are named and neither is taken for the chip. Over
// ISP, where the clones that speak only their maker's interface give no
// answer, every signature names one part at most.
TEST(PartsBySignature, ASharedSignatureNamesEveryCandidateAndFindsNone)
{
    // The clones that answer with their original's signature (through their
    // bootloader only); every other part's signature is its own.
    const std::pair<const char*, const char*> kClones[] = {
        {"LGT8F88P", "ATmega88PA"}, {"LGT8F168P", "ATmega168PA"}, {"LGT8F328P", "ATmega328P"}};
    for (const CPart& part : kParts)
    {
        const std::vector<const CPart*> same = PartsWithSignature(part.abySignature);
        const auto itClone = std::ranges::find_if(kClones, [&](const auto& clone) {
            return same.size() == 2 && std::string_view(same[0]->pszName) == clone.second &&
                   std::string_view(same[1]->pszName) == clone.first;
        });
        const bool bClone = itClone != std::end(kClones);
        if (bClone)
            EXPECT_EQ(FindPartBySignature(part.abySignature), nullptr) << part.pszName;
        else
            EXPECT_EQ(FindPartBySignature(part.abySignature), &part)
                << part.pszName << " shares its signature: " << PartNames(same);
        // The clone alone does not speak ISP.
        EXPECT_EQ(part.bSpeaksIsp, !bClone || std::string_view(part.pszName) == itClone->second) << part.pszName;
        const std::vector<const CPart*> overIsp = PartsAnsweringIsp(part.abySignature);
        ASSERT_EQ(overIsp.size(), 1u) << part.pszName << ": " << PartNames(overIsp);
        EXPECT_STREQ(overIsp[0]->pszName, bClone ? itClone->second : part.pszName);
    }
    const CPart kShared[] = {
        Derive(kAtmega163Part, {.pszName = "ATmega328P", .abySignature = {{0x1E, 0x95, 0x0F}}}),
        Derive(kAtmega163Part, {.pszName = "ATmega8"}),
        Derive(kAtmega163Part, {.pszName = "LGT8F328P", .abySignature = {{0x1E, 0x95, 0x0F}}, .bSpeaksIsp = false}),
        Derive(kAtmega163Part, {.pszName = "ATA6614Q", .abySignature = {{0x1E, 0x95, 0x0F}}}),
    };
    const std::array<std::uint8_t, 3> abyShared{0x1E, 0x95, 0x0F};
    const std::vector<const CPart*> found = PartsWithSignature(abyShared, kShared);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(PartNames(found), "ATmega328P, LGT8F328P or ATA6614Q");
    EXPECT_EQ(PartNames({found[0], found[1]}), "ATmega328P or LGT8F328P");
    EXPECT_EQ(PartNames({found[0]}), "ATmega328P");
    // A chip inside a module speaks ISP as its original does: still both.
    EXPECT_EQ(PartNames(PartsAnsweringIsp(abyShared, kShared)), "ATmega328P or ATA6614Q");
    EXPECT_EQ(PartsWithSignature(kAtmega163Part.abySignature, kShared).size(), 1u);
}

// The values that stop the chip answering, and ordinary ones that do not.
TEST(FuseBitsTest, HazardsNameTheBitsThatEndSerialProgramming)
{
    struct Case
    {
        const char* pszPart;
        ConfigByte which;
        std::uint8_t byValue;
        std::vector<std::string> bits;  // how each hazard's words begin
    };
    const Case kCases[] = {
        {"ATmega163", ConfigByte::Low, 0xF2, {}},
        {"ATmega163", ConfigByte::Low, 0xC0, {"CKSEL3..0=0000 (external clock)"}},
        {"ATmega163", ConfigByte::Low, 0xC5, {"CKSEL3..0=0101 (external RC"}},
        {"ATmega163", ConfigByte::Low, 0xC4, {}},
        {"ATmega8", ConfigByte::Low, 0xE4, {}},
        {"ATmega8", ConfigByte::Low, 0xE9, {"CKSEL3..0=1001 (low-frequency crystal"}},
        {"ATmega8", ConfigByte::Low, 0xEF, {"CKSEL3..0=1111 (crystal"}},
        {"ATmega8", ConfigByte::High, 0x59, {"RSTDISBL programmed"}},
        {"ATmega8", ConfigByte::High, 0xF9, {}},  // SPIEN unprogrammed: the cable cannot do it
        {"ATmega32", ConfigByte::High, 0x19, {}},  // OCDEN, JTAGEN
        {"ATmega328P", ConfigByte::Low, 0xE3, {}},  // 128 kHz is slow but inside
        {"ATmega328P", ConfigByte::Low, 0xFF, {"CKSEL3..0=1111 (low-power crystal"}},
        {"ATmega328P", ConfigByte::Low, 0x61, {"CKSEL3..0=0001 (reserved"}},
        {"ATmega328P", ConfigByte::High, 0x99, {"DWEN programmed"}},
        {"ATmega328P", ConfigByte::High, 0x19, {"RSTDISBL programmed", "DWEN programmed"}},
        {"ATmega328P", ConfigByte::Ext, 0xF8, {}},
        {"ATtiny85", ConfigByte::Low, 0xE1, {}},  // PLL
        {"ATtiny85", ConfigByte::Low, 0x60, {"CKSEL3..0=0000 (external clock"}},
        {"ATtiny85", ConfigByte::High, 0x5F, {"RSTDISBL programmed"}},
        {"ATtiny85", ConfigByte::Ext, 0xFE, {}},
        {"ATtiny2313", ConfigByte::High, 0xDE, {"RSTDISBL programmed"}},
        {"ATtiny2313", ConfigByte::High, 0x5F, {"DWEN programmed"}},
        {"ATtiny2313", ConfigByte::Low, 0x68, {"CKSEL3..0=1000 (crystal"}},
        {"ATtiny2313", ConfigByte::Lock, 0x00, {}},
    };
    for (const Case& c : kCases)
    {
        const CPart& part = *FindPart(c.pszPart);
        const auto hazards = FuseHazards(part, c.which, c.byValue);
        SCOPED_TRACE(std::string(c.pszPart) + " " + ConfigByteName(c.which) + " " + std::to_string(c.byValue));
        ASSERT_EQ(hazards.size(), c.bits.size());
        for (std::size_t n = 0; n < hazards.size(); ++n)
        {
            EXPECT_EQ(hazards[n].strBits.rfind(c.bits[n], 0), 0u) << hazards[n].strBits;
            EXPECT_FALSE(hazards[n].strConsequence.empty());
        }
    }
    // Every part leaves the factory answering; the USB parts on the crystal
    // of their board, which the programmer cannot see.
    for (const CPart& part : kParts)
        for (const ConfigByte which : kAllBytes)
        {
            const auto hazards = FuseHazards(part, which, ConfigLayout(part, which).byFactory);
            const bool bCrystal = ClockSource(part, part.low.byFactory)->kind == ClockKind::Crystal;
            EXPECT_EQ(hazards.size(), bCrystal && which == ConfigByte::Low ? 1u : 0u) << part.pszName;
        }
}

TEST(FuseBitsTest, InternalClockFollowsCkselAndCkdiv8)
{
    struct Case
    {
        const char* pszPart;
        std::uint8_t byLow;
        std::optional<unsigned> nKhz;
    };
    const Case kCases[] = {
        {"ATmega163", 0xF3, 1000},    {"ATmega163", 0xFA, std::nullopt}, {"ATmega8", 0xE3, 4000},
        {"ATmega16", 0xE4, 8000},     {"ATmega32", 0xE0, std::nullopt},  {"ATmega328P", 0xE2, 8000},
        {"ATmega328P", 0x63, 16},     {"ATmega328P", 0xF7, std::nullopt}, {"ATtiny85", 0xE1, 16000},
        {"ATtiny85", 0x61, 2000},     {"ATtiny85", 0xE4, 128},           {"ATtiny85", 0xE3, 1600},
        {"ATtiny2313", 0xE2, 4000},   {"ATtiny2313", 0x67, 16},          {"ATtiny2313", 0xE0, std::nullopt},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(InternalClockKhz(*FindPart(c.pszPart), c.byLow, 0xFF, 0xFF), c.nKhz)
            << c.pszPart << " " << int{c.byLow};
    const std::pair<const char*, unsigned> kSlowest[] = {{"ATmega163", 1000}, {"ATmega8", 1000},
                                                         {"ATmega328P", 16},   {"ATtiny85", 16},
                                                         {"ATtiny2313", 16}};
    for (const auto& [pszPart, nKhz] : kSlowest)
        EXPECT_EQ(SlowestInternalClockKhz(*FindPart(pszPart)), nKhz) << pszPart;
    // Every part leaves the factory on 1 MHz from inside (the ATtiny13A on
    // 9.6 MHz / 8), but the USB ones, on their board's crystal.
    for (const CPart& part : kParts)
    {
        const auto nKhz = InternalClockKhz(part, part.low.byFactory, part.high.byFactory, part.ext.byFactory);
        const bool bCrystal = ClockSource(part, part.low.byFactory)->kind == ClockKind::Crystal;
        EXPECT_EQ(nKhz, bCrystal ? std::nullopt : std::optional<unsigned>(part.abySignature[1] == 0x90 ? 1200 : 1000))
            << part.pszName;
    }
}

TEST(FuseBitsTest, DecodeGivesFieldBitsAndMeaning)
{
    struct Case
    {
        const char* pszPart;
        ConfigByte which;
        std::uint8_t byValue;
        const char* pszField;
        const char* pszBits;
        const char* pszMeaning;
    };
    const Case kCases[] = {
        {"ATmega163", ConfigByte::Low, 0xF2, "CKSEL", "0010", "internal RC oscillator 1 MHz"},
        {"ATmega163", ConfigByte::Low, 0x72, "BODLEVEL", "0", "brown-out at 4.0 V"},
        {"ATmega163", ConfigByte::High, 0xFF, "BOOTSZ", "11", "boot section 128 words from word 0x1F80"},
        {"ATmega32", ConfigByte::High, 0x99, "BOOTSZ", "00", "boot section 2048 words from word 0x3800"},
        {"ATmega8", ConfigByte::Low, 0xE1, "SUT", "10", "start-up 6 CK + 65 ms (slowly rising power)"},
        {"ATmega8", ConfigByte::Low, 0xEF, "SUT", "10", "start-up time 2 of the clock source"},
        {"ATmega328P", ConfigByte::Ext, 0xFD, "BODLEVEL", "101", "brown-out at 2.7 V"},
        {"ATtiny2313", ConfigByte::High, 0xD5, "BODLEVEL", "010", "reserved"},
        {"ATtiny2313", ConfigByte::High, 0xDE, "RSTDISBL", "0", "RESET is an I/O pin: no serial programming"},
        {"ATmega16", ConfigByte::Lock, 0xCE, "BLB1", "00", "mode 3: SPM may not write the boot section, LPM in "
                                                            "the application section may not read it"},
        {"ATtiny85", ConfigByte::Lock, 0xFC, "LB", "00", "mode 3: flash and EEPROM can be neither written nor read"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.pszPart) + " " + c.pszField);
        const auto fields = DecodeByte(*FindPart(c.pszPart), c.which, c.byValue);
        const auto it = std::find_if(fields.begin(), fields.end(),
                                     [&](const CFieldValue& field) { return field.strField == c.pszField; });
        ASSERT_NE(it, fields.end());
        EXPECT_EQ(it->strBits, c.pszBits);
        EXPECT_EQ(it->strMeaning, c.pszMeaning);
    }
}

// A field set by value lands in its bits and leaves the others.
TEST(FuseBitsTest, WithFieldValueChangesOnlyTheField)
{
    const CConfigField& bodlevel = *FindField(ConfigLayout(*FindPart("ATtiny2313"), ConfigByte::High), "BODLEVEL");
    EXPECT_EQ(WithFieldValue(bodlevel, 0xDF, 0x06), 0xDD);
    EXPECT_EQ(FieldValue(bodlevel, 0xDD), 0x06);
    EXPECT_EQ(WithFieldValue(bodlevel, 0x00, 0xFF), 0x0E);
}

// Every part's factory bytes read as something the part knows: no field of
// them falls on a reserved value or on no meaning at all.
TEST(FuseBitsTest, FactoryValuesDecodeWithoutReservedFields)
{
    for (const CPart& part : kParts)
        for (const ConfigByte which : kAllBytes)
        {
            const CConfigLayout& layout = ConfigLayout(part, which);
            const auto fields = DecodeByte(part, which, layout.byFactory);
            EXPECT_EQ(fields.size(), layout.fields.size());
            for (const CFieldValue& field : fields)
            {
                EXPECT_NE(field.strMeaning, "reserved") << part.pszName << " " << field.strLabel;
                EXPECT_FALSE(field.strMeaning.empty()) << part.pszName << " " << field.strLabel;
            }
        }
}
