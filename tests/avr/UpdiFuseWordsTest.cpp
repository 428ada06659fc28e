#include "UpdiFuseWords.h"

#include <gtest/gtest.h>

#include <string>

// The UPDI fuses in words and the guard, a family at a time: what a value
// says field by field and what writing it risks.
namespace
{
const CUpdiPart& Part(const char* pszName)
{
    const CUpdiPart* pPart = FindUpdiPart(pszName);
    EXPECT_NE(pPart, nullptr) << pszName;
    return pPart ? *pPart : kUpdiParts[0];
}

const CUpdiFuse& Fuse(const CUpdiPart& part, const char* pszName)
{
    const CUpdiFuse* pFuse = FindUpdiFuse(part, pszName);
    EXPECT_NE(pFuse, nullptr) << part.pszName << " " << pszName;
    return pFuse ? *pFuse : part.fuses[0];
}

struct CCase
{
    const char* pszPart;
    const char* pszFuse;
    std::uint8_t byValue;
    const char* pszWords;  // DescribeUpdiFuse's lines
    UpdiRisk verdict;
};

// One or more parts of each family, the fuses whose fields differ between
// families, and the values that take the UPDI pin away or are a risk.
const CCase kCases[] = {
    // tinyAVR 0-series: PA0 is UPDI, RESET or GPIO; RESET or GPIO need 12 V.
    {"ATtiny402", "SYSCFG0", 0xF6,
     "CRCSRC=11 no CRC\nRSTPINCFG=01 UPDI: PA0 is the UPDI pin\nEESAVE=0 EEPROM erased with the chip\n", UpdiRisk::None},
    {"ATtiny402", "SYSCFG0", 0xF2,
     "CRCSRC=11 no CRC\nRSTPINCFG=00 GPIO: PA0 is an I/O pin\nEESAVE=0 EEPROM erased with the chip\n",
     UpdiRisk::Unreachable},
    {"ATtiny402", "SYSCFG0", 0xF8,
     "CRCSRC=11 no CRC\nRSTPINCFG=10 RESET: PA0 is the RESET pin\nEESAVE=0 EEPROM erased with the chip\n",
     UpdiRisk::Unreachable},
    {"ATtiny402", "OSCCFG", 0x81, "OSCLOCK=1 calibration locked\nFREQSEL=01 16 MHz\n", UpdiRisk::None},
    // tinyAVR 1-series: TCD0's outputs, a BOD held at 4.2 V, the watchdog locked.
    {"ATtiny1614", "SYSCFG0", 0x37,
     "CRCSRC=00 CRC of the whole flash checked at start\nRSTPINCFG=01 UPDI: PA0 is the UPDI pin\n"
     "EESAVE=1 EEPROM kept through a chip erase\n",
     UpdiRisk::Risky},
    {"ATtiny1614", "SYSCFG0", 0xFE,
     "CRCSRC=11 no CRC\nRSTPINCFG=11 reserved\nEESAVE=0 EEPROM erased with the chip\n", UpdiRisk::Unreachable},
    {"ATtiny1614", "BODCFG", 0xE4,
     "LVL=111 BODLEVEL7, 4.2 V\nSAMPFREQ=0 1 kHz\nACTIVE=01 enabled\nSLEEP=00 disabled\n", UpdiRisk::Risky},
    {"ATtiny1614", "BODCFG", 0x50,
     "LVL=010 BODLEVEL2, 2.6 V\nSAMPFREQ=1 125 Hz\nACTIVE=00 disabled\nSLEEP=00 disabled\n", UpdiRisk::None},
    {"ATtiny1614", "WDTCFG", 0x0B, "WINDOW=0000 window mode off\nPERIOD=1011 8K cycles (8 s)\n", UpdiRisk::Risky},
    {"ATtiny1614", "TCD0CFG", 0x11,
     "CMPDEN=0 off\nCMPCEN=0 off\nCMPBEN=0 off\nCMPAEN=1 on\nCMPD=0 low\nCMPC=0 low\nCMPB=0 low\nCMPA=1 high\n",
     UpdiRisk::None},
    {"ATtiny1614", "BOOTEND", 0x02, "BOOTEND=00000010 2 x 256 bytes: the boot section is the first 512 bytes "
                                    "(0x0000-0x01FF)\n",
     UpdiRisk::None},
    {"ATtiny1614", "APPEND", 0x00,
     "APPEND=00000000 0: the application code section runs to the end of the flash, no application data section\n",
     UpdiRisk::None},
    {"ATtiny1614", "APPEND", 0x50,
     "APPEND=01010000 80 x 256 bytes: boot and application code end at 0x5000 (past the end of the 16384-byte "
     "flash)\n",
     UpdiRisk::Risky},
    // tinyAVR 2-series: the CRC kind and the write time-out beside the same pin.
    {"ATtiny1627", "SYSCFG0", 0xF6,
     "CRCSRC=11 no CRC\nCRCSEL=1 CRC-32\nTOUTDIS=1 NVM write block time-out off\nRSTPINCFG=01 UPDI: PA0 is the UPDI "
     "pin\nEESAVE=0 EEPROM erased with the chip\n",
     UpdiRisk::None},
    {"ATtiny1627", "SYSCFG0", 0xC8,
     "CRCSRC=11 no CRC\nCRCSEL=0 CRC-16-CCITT\nTOUTDIS=0 NVM write block time-out on\nRSTPINCFG=10 RESET: PA0 is the "
     "RESET pin\nEESAVE=0 EEPROM erased with the chip\n",
     UpdiRisk::Unreachable},
    {"ATtiny1627", "SYSCFG1", 0x04, "SUT=100 8 ms\n", UpdiRisk::None},
    // megaAVR 0: UPDI has a pin of its own; RSTPINCFG only makes PF6 RESET or an input.
    {"ATmega4809", "SYSCFG0", 0xC0,
     "CRCSRC=11 no CRC\nRSTPINCFG=0 GPIO: PF6 is a port pin, not RESET\nEESAVE=0 EEPROM erased with the chip\n", UpdiRisk::None},
    {"ATmega4809", "SYSCFG0", 0xC9,
     "CRCSRC=11 no CRC\nRSTPINCFG=1 RESET: PF6 is the RESET pin\nEESAVE=1 EEPROM kept through a chip erase\n",
     UpdiRisk::Risky},
    {"ATmega4809", "OSCCFG", 0x03, "OSCLOCK=0 calibration writable\nFREQSEL=11 reserved\n", UpdiRisk::Risky},
    {"ATmega4809", "BOOTEND", 0x02, "BOOTEND=00000010 2 x 256 bytes: the boot section is the first 512 bytes "
                                    "(0x0000-0x01FF)\n",
     UpdiRisk::None},
    // AVR DA: the clock at start and its own BOD levels; sections in 512-byte pages.
    {"AVR128DA28", "OSCCFG", 0x01, "CLKSEL=001 the internal 32.768 kHz oscillator (OSC32K)\n", UpdiRisk::Risky},
    {"AVR128DA28", "BODCFG", 0x60,
     "LVL=011 BODLEVEL3, 2.85 V\nSAMPFREQ=0 128 Hz\nACTIVE=00 disabled\nSLEEP=00 disabled\n", UpdiRisk::None},
    {"AVR128DA28", "SYSCFG0", 0x08,
     "CRCSRC=00 CRC of the whole flash checked at start\nCRCSEL=0 CRC-16-CCITT\nRSTPINCFG=1 RESET: PF6 is the RESET "
     "pin\nEESAVE=0 EEPROM erased with the chip\n",
     UpdiRisk::Risky},
    {"AVR128DA28", "BOOTSIZE", 0x04, "BOOTSIZE=00000100 4 x 512 bytes: the boot section is the first 2048 bytes "
                                     "(0x0000-0x07FF)\n",
     UpdiRisk::None},
    {"AVR128DA28", "SYSCFG1", 0x00, "SUT=000 0 ms\n", UpdiRisk::None},
    // AVR DB: the VDDIO2 supply in SYSCFG1.
    {"AVR128DB28", "SYSCFG1", 0x08, "MVSYSCFG=01 dual supply: VDDIO2 may differ from VDD\nSUT=000 0 ms\n",
     UpdiRisk::None},
    {"AVR128DB28", "SYSCFG1", 0x03, "MVSYSCFG=00 reserved\nSUT=011 4 ms\n", UpdiRisk::Risky},
    // AVR DD: UPDIPINCFG can make PF7 a GPIO, which only high voltage on RESET undoes.
    {"AVR64DD28", "SYSCFG0", 0xD0,
     "CRCSRC=11 no CRC\nCRCSEL=0 CRC-16-CCITT\nUPDIPINCFG=1 UPDI: PF7 is the UPDI pin\nRSTPINCFG=0 GPIO: PF6 is a port "
     "pin, not RESET\nEESAVE=0 EEPROM erased with the chip\n",
     UpdiRisk::None},
    {"AVR64DD28", "SYSCFG0", 0xC8,
     "CRCSRC=11 no CRC\nCRCSEL=0 CRC-16-CCITT\nUPDIPINCFG=0 GPIO: PF7 is an I/O pin\nRSTPINCFG=1 RESET: PF6 is the "
     "RESET pin\nEESAVE=0 EEPROM erased with the chip\n",
     UpdiRisk::Unreachable},
    {"AVR64DD28", "SYSCFG1", 0x10, "MVSYSCFG=10 single supply: VDDIO2 tied to VDD\nSUT=000 0 ms\n", UpdiRisk::None},
};
}  // namespace

TEST(UpdiFuseWordsTest, EachFamilysValuesInWordsAndTheGuardsVerdict)
{
    for (const CCase& c : kCases)
    {
        const CUpdiPart& part = Part(c.pszPart);
        const CUpdiFuse& fuse = Fuse(part, c.pszFuse);
        EXPECT_EQ(DescribeUpdiFuse(part, fuse, c.byValue), c.pszWords) << c.pszPart << " " << c.pszFuse;
        EXPECT_EQ(UpdiFuseVerdict(UpdiFuseHazards(part, fuse, c.byValue)), c.verdict)
            << c.pszPart << " " << c.pszFuse << " " << int(c.byValue);
    }
}

// The words of a refusal name the bit, what it does and the way back, and
// --force turns the refusal into a write said as forced; a risk is only said.
TEST(UpdiFuseWordsTest, TheGuardsWords)
{
    const CUpdiPart& tiny = Part("ATtiny412");
    EXPECT_EQ(UpdiFuseWarning(tiny, Fuse(tiny, "SYSCFG0"), 0xF2, false),
              "Refused, SYSCFG0 F2 on the ATtiny412: RSTPINCFG=00 (GPIO: PA0 is an I/O pin): PA0, the UPDI pin, "
              "becomes an I/O pin at the next reset and no longer answers UPDI; only a 12 V pulse on the UPDI pin "
              "gives it back. Give --force to write it all the same.\n");
    EXPECT_NE(UpdiFuseWarning(tiny, Fuse(tiny, "SYSCFG0"), 0xF2, true).find("Forced, SYSCFG0 F2"), std::string::npos);
    EXPECT_EQ(UpdiFuseWarning(tiny, Fuse(tiny, "SYSCFG0"), 0xF6, false), "");
    const CUpdiPart& dd = Part("AVR32DD14");
    EXPECT_NE(UpdiFuseWarning(dd, Fuse(dd, "SYSCFG0"), 0xC0, false)
                  .find("only a high-voltage pulse on RESET gives it back. Give --force"),
              std::string::npos);
    // Two risks in one byte, each on a line of its own.
    EXPECT_EQ(UpdiFuseWarning(tiny, Fuse(tiny, "SYSCFG0"), 0x35, false),
              "Warning, SYSCFG0 35 on the ATtiny412: CRCSRC=00 (CRC of the whole flash checked at start): at every "
              "reset the chip checks a CRC of these sections and does not start the firmware unless their last bytes "
              "hold it (UPDI still reaches it).\n"
              "Warning, SYSCFG0 35 on the ATtiny412: EESAVE=1 (EEPROM kept through a chip erase): a chip erase "
              "leaves the EEPROM as it is (the erase of a locked chip still clears it).\n");
}

// The guard refuses exactly the values the part's pin row (checked against the
// peer's hvupdi_variant) says take the UPDI pin away, for every fuse and value.
TEST(UpdiFuseWordsTest, TheGuardAgreesWithThePinRowOfEveryPart)
{
    for (const CUpdiPart& part : kUpdiParts)
        for (const CUpdiFuse& fuse : part.fuses)
            for (unsigned n = 0; n < 256; ++n)
            {
                const auto by = static_cast<std::uint8_t>(n);
                const bool bRefused = UpdiFuseVerdict(UpdiFuseHazards(part, fuse, by)) == UpdiRisk::Unreachable;
                if (bRefused != KeepsUpdiPin(part, fuse.nOffset, by))
                    continue;
                ADD_FAILURE() << part.pszName << " " << fuse.pszName << " " << n << ": the guard "
                              << (bRefused ? "refuses" : "allows") << " it, the pin row says otherwise";
                break;
            }
}

// Every field's rows name each of its values once, the fields of a byte do
// not overlap, and the factory values risk nothing and name no reserved value.
TEST(UpdiFuseWordsTest, EveryTableIsWhole)
{
    for (const CUpdiPart& part : kUpdiParts)
        for (const CUpdiFuse& fuse : part.fuses)
        {
            unsigned nUsed = 0;
            for (const CUpdiFuseField& field : fuse.fields)
            {
                EXPECT_EQ(nUsed & field.byMask, 0u) << part.pszName << " " << fuse.pszName << " " << field.pszName;
                nUsed |= field.byMask;
                if (field.section != UpdiSection::None)
                    continue;
                const unsigned nValues = 1u << std::popcount(field.byMask);
                unsigned nNext = 0;
                for (const CUpdiFieldMeaning& meaning : field.meanings)
                {
                    EXPECT_EQ(meaning.byFrom, nNext) << part.pszName << " " << field.pszName;
                    EXPECT_LE(meaning.byFrom, meaning.byTo) << part.pszName << " " << field.pszName;
                    EXPECT_EQ(meaning.risk == UpdiRisk::None, meaning.pszConsequence == nullptr)
                        << part.pszName << " " << field.pszName << " " << meaning.pszMeaning;
                    nNext = meaning.byTo + 1u;
                }
                EXPECT_EQ(nNext, nValues) << part.pszName << " " << fuse.pszName << " " << field.pszName;
            }
            EXPECT_EQ(UpdiFuseVerdict(UpdiFuseHazards(part, fuse, fuse.byFactory)), UpdiRisk::None)
                << part.pszName << " " << fuse.pszName;
            EXPECT_EQ(DescribeUpdiFuse(part, fuse, fuse.byFactory).find("reserved"), std::string::npos)
                << part.pszName << " " << fuse.pszName;
        }
}
