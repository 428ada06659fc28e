#include "ChipReport.h"

#include <gtest/gtest.h>

namespace
{
TEST(ChipReport, Signatures)
{
    struct Case
    {
        std::array<BYTE, 3> abySignature;
        ChipReport::Verdict verdict;
        const char* pszShown;    // in the signature line
        const char* pszProblem;  // in the line for standard error; "" for none
    };
    const Case cases[] = {
        {{0x1E, 0x94, 0x02}, ChipReport::Verdict::Atmega163, "Signature: 1E 94 02 (ATmega163)\n", ""},
        {{0xFF, 0xFF, 0xFF}, ChipReport::Verdict::AllHigh, "FF FF FF (no chip answers: a wiring fault)",
         "MISO stays high"},
        {{0x00, 0x00, 0x00}, ChipReport::Verdict::AllLow, "00 00 00 (no chip answers: a wiring fault)",
         "MISO stays low"},
        // An ATmega16 has the same flash size but is not this chip.
        {{0x1E, 0x94, 0x03}, ChipReport::Verdict::Other, "1E 94 03 (not an ATmega163)",
         "1E 94 03 is not the ATmega163's (1E 94 02)"},
        {{0xFF, 0xFF, 0x00}, ChipReport::Verdict::Other, "FF FF 00 (not an ATmega163)", "not the ATmega163's"},
    };
    for (const Case& c : cases)
    {
        CChipInfo info;
        info.abySignature = c.abySignature;
        EXPECT_EQ(ChipReport::JudgeSignature(c.abySignature), c.verdict);
        EXPECT_NE(ChipReport::Format(info).find(c.pszShown), std::string::npos) << ChipReport::Format(info);
        const std::string strProblem = ChipReport::SignatureProblem(c.abySignature);
        if (*c.pszProblem == '\0')
            EXPECT_EQ(strProblem, "");
        else
            EXPECT_NE(strProblem.find(c.pszProblem), std::string::npos) << strProblem;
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

TEST(ChipReport, AllBytesInHexThenFieldByField)
{
    CChipInfo info;
    info.abySignature = ChipReport::kAtmega163;
    info.byLock = 0xFC;
    info.byFuseLow = 0x0F;
    info.byFuseHigh = 0xFA;
    info.byCalibration = 0x5B;
    const std::string strReport = ChipReport::Format(info);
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

    // Bytes of a chip that is not the ATmega163 are not read as its fields.
    info.abySignature = {0x1E, 0x94, 0x03};
    EXPECT_EQ(ChipReport::Format(info).find("Fuse low byte 0F:"), std::string::npos);
    EXPECT_EQ(ChipReport::Format(info).find("EEPROM through a chip erase"), std::string::npos);
}
}  // namespace
