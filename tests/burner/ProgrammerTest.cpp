// The burner speaks through the programmer it is handed, and asks what that
// programmer can do before it touches the chip: a programmer of pages and a
// signature only (a bootloader's kind) is refused erase, fuses, lock and
// EEPROM plainly, and still programs and verifies the flash.

#include "BurnerFixture.h"

#include "MemoryImage.h"
#include "Programmer.h"

#include <functional>
#include <string>

namespace
{
// Every call goes to the bench's bit-bang link, counted; it says it can
// reach the flash and the signature only, and speaks no ISP to the chip (its
// signature is a bootloader's word).
class CPagesOnlyProgrammer : public CProgrammer
{
public:
    explicit CPagesOnlyProgrammer(CProgrammer& inner) : m_inner(inner) {}

    const CProgrammerCaps& Caps() const override { return m_caps; }
    bool Claim(std::string& strWhy) override { return ++m_nCalls, m_inner.Claim(strWhy); }
    std::string Release() override { return ++m_nCalls, m_inner.Release(); }
    void ResetTarget() override { ++m_nCalls, m_inner.ResetTarget(); }
    int ProgrammingEnable() override { return ++m_nCalls, m_inner.ProgrammingEnable(); }
    void ReleaseTarget() override { ++m_nCalls, m_inner.ReleaseTarget(); }
    void PulseReset() override { ++m_nCalls, m_inner.PulseReset(); }
    BYTE ReadMemoryByte(const CByteMemory& memory, unsigned nAddress) override
    {
        return ++m_nCalls, m_inner.ReadMemoryByte(memory, nAddress);
    }
    void WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue) override
    {
        ++m_nCalls, m_inner.WriteMemoryByte(memory, nAddress, byValue);
    }
    int ExchangeInstruction(const BYTE* pSend, BYTE* pReceive) override
    {
        return ++m_nCalls, m_inner.ExchangeInstruction(pSend, pReceive);
    }
    bool ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                        const std::function<bool(unsigned nWord)>& fnWanted, BYTE* pCheck) override
    {
        return ++m_nCalls, m_inner.ReadFlashWords(nFirstWord, nEndWord, bytes, fnWanted, pCheck);
    }
    BYTE ReadFlashByte(std::uint32_t nByte) override { return ++m_nCalls, m_inner.ReadFlashByte(nByte); }
    void WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes) override
    {
        ++m_nCalls, m_inner.WriteFlashPage(nPageByte, pBytes, nBytes);
    }
    void ChipErase() override { ++m_nCalls, m_inner.ChipErase(); }

    unsigned m_nCalls = 0;

private:
    CProgrammer& m_inner;
    CProgrammerCaps m_caps{.bChipErase = false, .bEeprom = false, .bFuses = false, .bLock = false, .bSpeaksIsp = false};
};

class ProgrammerTest : public BurnerTest
{
protected:
    ProgrammerTest() { m_burner.UseProgrammer(&m_pages); }
    ~ProgrammerTest() override { m_burner.UseProgrammer(nullptr); }

    CPagesOnlyProgrammer m_pages{m_burner.Link()};
};

struct Refused
{
    const char* pszName;
    std::function<void(CBurner&)> run;
    const char* pszWhat;
};
}  // namespace

TEST_F(ProgrammerTest, WhatItCannotDoIsRefusedBeforeTheChipIsTouched)
{
    CMemoryImage eeprom;
    const std::uint8_t byValue = 0x12;
    eeprom.Store(0, &byValue, 1);
    const Refused cases[] = {
        {"Erase", [](CBurner& b) { b.OnErase(); }, "erase the chip"},
        {"Blank", [](CBurner& b) { b.OnBlank(); },
         "check the flash for blank, as it cannot erase it (a page outside the file keeps its old bytes)"},
        {"Lock", [](CBurner& b) { b.WriteLock(CBurner::LockMode::Lock1); }, "write the lock bits"},
        {"Fuse", [](CBurner& b) { b.WriteFuse(ConfigByte::Low, 0xE4); }, "write the fuses"},
        {"ReadEeprom", [](CBurner& b) { std::vector<BYTE> bytes; b.ReadEeprom(bytes); }, "reach the EEPROM"},
        {"WriteEeprom", [&](CBurner& b) { b.WriteEeprom(eeprom); }, "reach the EEPROM"},
        {"VerifyEeprom", [&](CBurner& b) { b.VerifyEeprom(eeprom); }, "reach the EEPROM"},
    };
    SetPatternImage(255);
    for (const Refused& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        m_panel.ClearEvents();
        const unsigned long long nAccesses = m_bench.m_watch.m_nAccesses;
        c.run(m_burner);
        EXPECT_EQ(m_panel.MessageBoxes(),
                  Lines{std::string("Error! The programmer in use cannot ") + c.pszWhat + ". Nothing was done to the chip."});
        EXPECT_TRUE(m_burner.m_bFailed);
        EXPECT_EQ(m_bench.m_watch.m_nAccesses, nAccesses);
        EXPECT_EQ(m_pages.m_nCalls, 0u);
    }
}

TEST_F(ProgrammerTest, TheFlashGoesThroughTheProgrammerHandedOver)
{
    SetPatternImage(255);
    m_burner.OnProgram();
    EXPECT_EQ(m_panel.m_strText, "Program Flash Ok");
    EXPECT_EQ(m_burner.OnVerify(), 1);
    EXPECT_EQ(m_panel.m_strText, "Verfify Ok");
    EXPECT_GT(m_pages.m_nCalls, 0u);
    for (std::uint32_t a = 0; a <= 255; ++a)
        ASSERT_EQ(m_chip.Flash()[a], m_burner.Flash().ImageByte(a)) << a;
}

TEST_F(ProgrammerTest, AutoWithoutEraseProgramsAndVerifiesAndSaysWhatItSkipped)
{
    SetPatternImage(255);
    m_burner.OnAuto();
    EXPECT_FALSE(m_burner.m_bFailed);
    EXPECT_EQ(m_panel.m_strText, "Verfify Ok");
    const std::vector<std::string> notes = m_panel.Only("note:");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "The programmer in use cannot erase the chip: Auto skips the erase and the blank check, then "
                        "programs and verifies. A page outside the file keeps its old bytes.");
    EXPECT_EQ(notes[1].rfind("Nothing was erased: every page the file touches was written whole", 0), 0u) << notes[1];
    EXPECT_EQ(m_chip.Flash()[0], m_burner.Flash().ImageByte(0));
}

// A bootloader's signature is a word it was built with: where a clone shares
// it with its original, AUTO names both and writes nothing, and the part
// named, the clone (which speaks no ISP) included, is used.
TEST_F(ProgrammerTest, ASharedSignatureThroughABootloaderIsNamedNeverGuessed)
{
    CSimulatedChip chip(*FindPart("ATmega328P"));
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, &chip);
    SetPatternImage(255);
    m_burner.SetPart(nullptr, ChoiceSource::User);
    m_burner.OnAuto();
    EXPECT_TRUE(m_burner.m_bFailed);
    EXPECT_EQ(m_panel.MessageBoxes(),
              Lines{"Error! The chip says 1E 95 0F, the signature of ATmega328P or LGT8F328P: AUTO cannot tell them "
                    "apart. Nothing was written: choose the chip's part."});
    EXPECT_EQ(chip.Flash()[0], 0xFF);

    for (const char* pszPart : {"LGT8F328P", "ATmega328P"})
    {
        SCOPED_TRACE(pszPart);
        m_panel.ClearEvents();
        m_burner.SetPart(FindPart(pszPart), ChoiceSource::User);
        m_burner.OnProgram();
        EXPECT_EQ(m_panel.m_strText, "Program Flash Ok") << testing::PrintToString(m_panel.MessageBoxes());
        EXPECT_EQ(chip.Flash()[0], m_burner.Flash().ImageByte(0));
        EXPECT_STREQ(m_burner.Link().m_pPart->pszName, pszPart);
    }
}
