#include "ChipReport.h"
#include "Parts.h"
#include "UpdiParts.h"

#include <gtest/gtest.h>

namespace
{
// The signature line names the part the chip was taken for, else the part the
// signature belongs to, or every part that shares it.
TEST(ChipReport, SignatureNamesItsPart)
{
    // The part the frame took the chip for, where the reader gives it: the
    // one chosen among parts that share the signature.
    const struct
    {
        std::array<BYTE, 3> abySignature;
        const char* pszTakenFor;
        const char* pszLine;
    } cases[] = {
        {{0x1E, 0x94, 0x02}, nullptr, "Signature: 1E 94 02 (ATmega163)\n"},
        {{0x1E, 0x94, 0x03}, nullptr, "Signature: 1E 94 03 (ATmega16)\n"},
        {{0x1E, 0x95, 0x0F}, nullptr, "Signature: 1E 95 0F (ATmega328P or LGT8F328P)\n"},
        {{0x1E, 0x95, 0x0F}, "ATmega328P", "Signature: 1E 95 0F (ATmega328P)\n"},
        {{0x1E, 0x95, 0x0F}, "LGT8F328P", "Signature: 1E 95 0F (LGT8F328P)\n"},
        {{0x1E, 0x00, 0x00}, nullptr, "Signature: 1E 00 00 (no known part)\n"},
    };
    for (const auto& [abySignature, pszTakenFor, pszLine] : cases)
    {
        CChipInfo info;
        info.abySignature = abySignature;
        info.pPart = pszTakenFor ? FindPart(pszTakenFor) : nullptr;
        EXPECT_EQ(ChipReport::FormatPart(info).rfind(pszLine, 0), 0u) << ChipReport::FormatPart(info);
    }
}

TEST(ChipReport, LockModesFromTheTwoLowBits)
{
    // Boot lock bits and the unused high bits do not change the mode.
    EXPECT_EQ(ChipReport::LockMode(0xFF), "LB2 LB1 = 11: no lock");
    EXPECT_EQ(ChipReport::LockMode(0xC3), "LB2 LB1 = 11: no lock");
    EXPECT_EQ(ChipReport::LockMode(0xFE), "LB2 LB1 = 10: further programming disabled");
    EXPECT_EQ(ChipReport::LockMode(0xFC), "LB2 LB1 = 00: programming and reading disabled");
    EXPECT_EQ(ChipReport::LockMode(0xFD), "LB2 LB1 = 01: not a lock mode of this chip");
}

// The summary adds the boot lock fields a byte programs, on a part with a
// boot section; an ATtiny has none to name.
TEST(ChipReport, LockSummaryNamesTheLockedSections)
{
    const CPart& m328p = *FindPart("ATmega328P");
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0xFF, "LB2 LB1 = 11: no lock"},
        {0xCF, "LB2 LB1 = 11: no memory lock; BLB12..11 = 00: boot section locked (mode 3)"},
        {0x2F, "LB2 LB1 = 11: no memory lock; BLB12..11 = 10: boot section locked (mode 2)"},
        {0xF3, "LB2 LB1 = 11: no memory lock; BLB02..01 = 00: application section locked (mode 3)"},
        {0xCC, "LB2 LB1 = 00: programming and reading disabled; BLB12..11 = 00: boot section locked (mode 3)"},
    };
    for (const auto& [byLock, pszSummary] : cases)
        EXPECT_EQ(ChipReport::LockSummary(&m328p, byLock), pszSummary) << int{byLock};
    EXPECT_EQ(ChipReport::LockSummary(FindPart("ATtiny85"), 0xCF), "LB2 LB1 = 11: no lock");
    EXPECT_EQ(ChipReport::LockSummary(nullptr, 0xCF), "LB2 LB1 = 11: no lock");
}

// The EESAVE line reads the bit from the byte it is in on the part: the low
// fuse of the ATtiny13A, bit 6 of the ATtiny2313's high fuse, bit 3 of most.
TEST(ChipReport, EesaveIsReadFromItsOwnByte)
{
    struct Case
    {
        const char* pszPart;
        BYTE byLow;
        BYTE byHigh;
        const char* pszLine;
    };
    const Case cases[] = {
        {"ATtiny13A", 0x2A, 0xFF, "EEPROM through a chip erase: kept (EESAVE programmed)"},
        {"ATtiny13A", 0x6A, 0x00, "EEPROM through a chip erase: cleared (EESAVE unprogrammed)"},
        {"ATtiny2313", 0xFF, 0x9F, "EEPROM through a chip erase: kept (EESAVE programmed)"},
        {"ATtiny2313", 0x00, 0xDF, "EEPROM through a chip erase: cleared (EESAVE unprogrammed)"},
        {"ATmega328P", 0xFF, 0xD1, "EEPROM through a chip erase: kept (EESAVE programmed)"},
        {"ATmega328P", 0x00, 0xD9, "EEPROM through a chip erase: cleared (EESAVE unprogrammed)"},
        {"ATmega163", 0x00, 0x00, "EEPROM through a chip erase: cleared (the ATmega163 has no EESAVE fuse)"},
    };
    for (const Case& c : cases)
    {
        const CPart* pPart = FindPart(c.pszPart);
        ASSERT_NE(pPart, nullptr) << c.pszPart;
        CChipInfo info;
        info.byFuseLow = c.byLow;
        info.byFuseHigh = c.byHigh;
        info.byFuseExt = 0xFF;
        EXPECT_EQ(ChipReport::EepromThroughErase(*pPart, info), c.pszLine) << c.pszPart;
    }
}

TEST(ChipReport, AllBytesInHexThenFieldByField)
{
    CChipInfo info;
    info.abySignature = kAtmega163Part.abySignature;
    info.byLock = 0xFC;
    info.byFuseLow = 0x0F;
    info.byFuseHigh = 0xFA;
    info.byCalibration = 0x5B;
    const std::string strReport = ChipReport::FormatPart(info);
    EXPECT_EQ(strReport.rfind("Signature: 1E 94 02 (ATmega163)\n"
                              "Lock byte: FC (LB2 LB1 = 00: programming and reading disabled)\n"
                              "Fuse low byte: 0F\n"
                              "Fuse high byte: FA\n"
                              "Calibration byte: 5B\n"
                              "EEPROM through a chip erase: cleared (the ATmega163 has no EESAVE fuse)\n"
                              "Fuse low byte 0F:\n"
                              "  BODLEVEL      0    brown-out at 4.0 V\n"
                              "  BODEN         0    brown-out detection on\n",
                              0),
              0u)
        << strReport;
    for (const char* pszLine : {"  CKSEL3..0     1111 crystal or ceramic resonator\n",
                                "Fuse high byte FA:\n  BOOTSZ1..0    01   boot section 512 words from word 0x1E00\n",
                                "Lock byte FC:\n", "  LB2..1        00   mode 3: "})
        EXPECT_NE(strReport.find(pszLine), std::string::npos) << pszLine << strReport;

    // Bytes of a chip whose signature names no part are not read as any part's fields.
    info.abySignature = {0x1E, 0x00, 0x00};
    EXPECT_EQ(ChipReport::FormatPart(info).find("Fuse low byte 0F:"), std::string::npos);
    EXPECT_EQ(ChipReport::FormatPart(info).find("EEPROM through a chip erase"), std::string::npos);
}

// A UPDI chip's fuses as info shows them: each named fuse with its offset,
// field by field, and under a value that risks something what it risks.
TEST(ChipReport, UpdiFusesFieldByField)
{
    const CUpdiPart& part = *FindUpdiPart("ATtiny1614");
    std::vector<BYTE> abyFuses(part.nFuseBytes, 0x00);
    abyFuses[2] = 0x02;
    abyFuses[5] = 0xF7;  // EESAVE set
    abyFuses[6] = 0x07;
    const std::string str = ChipReport::UpdiDecodedFuses(part, abyFuses);
    EXPECT_EQ(str.rfind("Fuse WDTCFG (0) 00:\n"
                        "  WINDOW      0000      window mode off\n"
                        "  PERIOD      0000      off\n"
                        "Fuse BODCFG (1) 00:\n",
                        0),
              0u)
        << str;
    EXPECT_NE(str.find("Fuse SYSCFG0 (5) F7:\n"
                       "  CRCSRC      11        no CRC\n"
                       "  RSTPINCFG   01        UPDI: PA0 is the UPDI pin\n"
                       "  EESAVE      1         EEPROM kept through a chip erase\n"
                       "  Note: a chip erase leaves the EEPROM as it is (the erase of a locked chip still clears it)\n"
                       "Fuse SYSCFG1 (6) 07:\n"
                       "  SUT         111       64 ms\n"),
              std::string::npos)
        << str;
    // A pin given away, as a chip read after --force would show it.
    abyFuses[5] = 0xF2;
    EXPECT_NE(ChipReport::UpdiDecodedFuses(part, abyFuses)
                  .find("  Danger: PA0, the UPDI pin, becomes an I/O pin at the next reset and no longer answers "
                        "UPDI; only a 12 V pulse on the UPDI pin gives it back\n"),
              std::string::npos);
    // A short read names only the fuses it holds.
    EXPECT_EQ(ChipReport::UpdiDecodedFuses(part, std::span<const BYTE>(abyFuses).first(1)).find("BODCFG"),
              std::string::npos);
}
}  // namespace
