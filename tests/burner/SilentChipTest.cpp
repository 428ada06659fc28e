#include "BurnerFixture.h"
#include "ChipReader.h"
#include "MemoryImage.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

// A chip that stops answering part-way through an operation, for every part,
// both timings and every operation: whatever instruction it stops after, the
// operation never tells a success and reports its failure.
namespace
{
enum class Op
{
    Erase,
    Blank,
    Program,
    Verify,
    ReadFlash,
    Info,
    Lock,
    Fuse,
    ReadEeprom,
    WriteEeprom,
    VerifyEeprom,
};

const char* OpName(Op op)
{
    switch (op)
    {
    case Op::Erase: return "Erase";
    case Op::Blank: return "Blank";
    case Op::Program: return "Program";
    case Op::Verify: return "Verify";
    case Op::ReadFlash: return "ReadFlash";
    case Op::Info: return "Info";
    case Op::Lock: return "Lock";
    case Op::Fuse: return "Fuse";
    case Op::ReadEeprom: return "ReadEeprom";
    case Op::WriteEeprom: return "WriteEeprom";
    case Op::VerifyEeprom: return "VerifyEeprom";
    }
    return "";
}

constexpr Op kOps[] = {Op::Erase,      Op::Blank, Op::Program, Op::Verify,     Op::ReadFlash,   Op::Info,
                       Op::Lock,       Op::Fuse,  Op::ReadEeprom, Op::WriteEeprom, Op::VerifyEeprom};

// The success texts of the operations, as the window shows them.
bool IsSuccessText(const std::string& strEvent)
{
    if (!strEvent.starts_with("text:"))
        return false;
    const std::string strText = strEvent.substr(5);
    return strText.ends_with(" Ok") || strText == "Verfify Ok" || strText.ends_with("Passed.") ||
           strText.starts_with("Write EEPROM Ok");
}

struct Row
{
    const char* pszPart;
    bool bCrystal;  // fuses FF FF on a board with a crystal: a silent chip reads its fuses
};

struct Case
{
    Row row;
    bool bDatasheet;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string strName = std::string(info.param.row.pszPart) + (info.param.row.bCrystal ? "Crystal" : "") +
                          (info.param.bDatasheet ? "Datasheet" : "Fixed");
    return strName;
}

// A bench with a new chip of the row's part, chosen as that part, ready for op.
struct CSilentBench
{
    CSilentBench(const CPart& part, const Case& c, Op op) : m_chip(part)
    {
        m_bench.m_io.Connect(CSimulatedBench::kLpt1, &m_chip);
        m_burner.SetPart(&part, ChoiceSource::User);
        if (c.row.bCrystal)
        {
            m_chip.FuseLow() = 0xFF;
            m_chip.FuseHigh() = 0xFF;
            m_chip.SetBoardClockKhz(8000);
        }
        if (c.bDatasheet)
            m_chip.KeepTime(&m_bench.m_clock.Time(), 1000);
        m_burner.Link().m_bDatasheetTiming = c.bDatasheet;
        m_burner.Link().m_nTargetClockKhz = 1000;
        // Two and a half pages of a pattern without 0xFF, the chip holding it for Verify.
        const std::uint32_t nLast = part.PageWords() * 5 - 1;
        std::vector<std::uint8_t> bytes(nLast + 1);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 7 + 1) % 255);
        m_bench.SetImage(bytes, nLast);
        if (op == Op::Verify)
            std::copy(bytes.begin(), bytes.end(), m_chip.Flash().begin());
        // A few EEPROM bytes, one of them apart, that the chip holds for VerifyEeprom.
        for (const std::uint32_t nAddress : {0u, 1u, 2u, 9u})
        {
            const std::uint8_t by = static_cast<std::uint8_t>(0x10 + nAddress);
            m_eeprom.Store(nAddress, &by, 1);
            if (op == Op::VerifyEeprom)
                m_chip.Eeprom()[nAddress] = by;
        }
        // The crystal row writes FF, which would take the chip off a board without one.
        m_bench.m_panel.m_bConfirm = true;
    }

    // Runs op; false when the operation itself said it failed.
    bool Run(Op op)
    {
        switch (op)
        {
        case Op::Erase: m_burner.OnErase(); break;
        case Op::Blank: m_burner.OnBlank(); break;
        case Op::Program: m_burner.OnProgram(); break;
        case Op::Verify: m_burner.OnVerify(); break;
        case Op::ReadFlash: {
            CChipReader reader(m_burner, m_bench.m_panel);
            auto pFlash = std::make_unique<CChipReader::FlashImage>();
            if (!reader.ReadFlash(*pFlash))
                return false;
            break;
        }
        case Op::Info: {
            CChipReader reader(m_burner, m_bench.m_panel);
            CChipInfo info;
            if (!reader.ReadInfo(info))
                return false;
            break;
        }
        case Op::Lock: m_burner.WriteLock(CBurner::LockMode::Lock1); break;
        case Op::Fuse: m_burner.WriteFuse(ConfigByte::Low, m_chip.FuseLow()); break;
        case Op::ReadEeprom: {
            std::vector<BYTE> abyEeprom;
            if (!m_burner.ReadEeprom(abyEeprom))
                return false;
            break;
        }
        case Op::WriteEeprom: m_burner.WriteEeprom(m_eeprom); break;
        case Op::VerifyEeprom: m_burner.VerifyEeprom(m_eeprom); break;
        }
        return !m_burner.m_bFailed;
    }

    std::unique_ptr<CSimulatedBench> m_pBench = std::make_unique<CSimulatedBench>();
    CSimulatedBench& m_bench = *m_pBench;
    CSimulatedChip m_chip;
    CBurner& m_burner = m_bench.m_burner;
    CMemoryImage m_eeprom{0x10000};
};

// Where to stop the chip in an operation of nLength instructions: each of the
// first and the last dozen, and a spread between them.
std::set<int> StopPoints(int nLength)
{
    std::set<int> nPoints;
    for (int n = 0; n < 12; ++n)
    {
        nPoints.insert(std::min(n, nLength - 1));
        nPoints.insert(std::max(nLength - 1 - n, 0));
    }
    for (int n = 1; n < 8; ++n)
        nPoints.insert(nLength * n / 8);
    return nPoints;
}

class SilentChipTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(SilentChipTest, NoOperationTellsSuccessFromAChipThatStopped)
{
    const Case& c = GetParam();
    const CPart& part = *FindPart(c.row.pszPart);
    for (const Op op : kOps)
    {
        SCOPED_TRACE(OpName(op));
        // The whole operation on a chip that keeps answering: how many
        // instructions it sends, and that it succeeds.
        int nLength = 0;
        {
            CSilentBench bench(part, c, op);
            ASSERT_TRUE(bench.Run(op)) << ::testing::PrintToString(bench.m_bench.m_panel.m_events);
            nLength = static_cast<int>(bench.m_chip.Trace().size());
            EXPECT_EQ(bench.m_chip.ViolationCount(), 0u);
        }
        for (const int nStop : StopPoints(nLength))
        {
            CSilentBench bench(part, c, op);
            bench.m_chip.StopAnsweringAfter(nStop);
            const bool bSucceeded = bench.Run(op);
            const Lines& events = bench.m_bench.m_panel.m_events;
            const auto itSuccess = std::find_if(events.begin(), events.end(), IsSuccessText);
            EXPECT_FALSE(bSucceeded) << "stopped after " << nStop << " of " << nLength;
            EXPECT_EQ(itSuccess, events.end()) << "stopped after " << nStop << " of " << nLength << ": " << *itSuccess;
            EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                                    [](const std::string& strEvent) { return strEvent.starts_with("box:"); }))
                << "stopped after " << nStop << " of " << nLength << ": no failure told";
        }
    }
}

const Row kRows[] = {
    {"ATmega163", false}, {"ATmega163", true}, {"ATmega8", false},   {"ATmega328P", false},
    {"ATtiny85", false},  {"ATtiny2313", false}, {"ATmega16", false}, {"ATmega32", false},
    {"ATmega162", false}, {"ATmega48PA", false}, {"ATmega164PA", false}, {"ATmega32U4", false},
    {"ATtiny13A", false}, {"ATtiny441", false}, {"ATmega328PB", false}, {"ATtiny88", false},
    {"AT90CAN32", false}, {"ATmega32M1", false}, {"ATtiny87", false},
    {"ATmega169", false}, {"ATmega329", false}, {"AT90PWM2B", false}, {"ATmega128RFA1", false},
    {"ATtiny828", false}, {"ATtiny26", false},
};

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const Row& row : kRows)
        for (const bool bDatasheet : {false, true})
            cases.push_back({row, bDatasheet});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPartBothTimings, SilentChipTest, ::testing::ValuesIn(AllCases()), CaseName);

// A chip that stops right after its signature has sent all of it, its last
// bit included (02 ends in a 0, which a pulled-up line would turn into 03),
// and is silent from then on: no answer, not another part.
TEST(SilentChipSignature, IsReadWholeInBothTimings)
{
    for (const bool bDatasheet : {false, true})
    {
        SCOPED_TRACE(bDatasheet ? "datasheet" : "fixed");
        CSilentBench bench(kAtmega163Part, Case{{"ATmega163", false}, bDatasheet}, Op::Erase);
        bench.m_chip.StopAnsweringAfter(4);
        bench.m_chip.Flash()[0] = 0x00;

        bench.m_burner.OnErase();

        EXPECT_EQ(bench.m_burner.m_abySignature, (std::array<std::uint8_t, 3>{0x1E, 0x94, 0x02}));
        const Lines boxes = bench.m_bench.m_panel.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].starts_with("Error! Please check your CPU, power supply and printer port.")) << boxes[0];
        EXPECT_EQ(bench.m_chip.Flash()[0], 0x00);
        EXPECT_TRUE(bench.m_burner.m_bFailed);
    }
}

// Every family of the table has a row: its fuses, polling and EEPROM. The
// ATmega640 family's smallest flash is 64 KB, some 25 s a case here; the
// ATmega164 family's rows run the same fuses and polling. A part that does not
// speak ISP is refused on the cable before anything is sent: nothing to stop.
TEST(SilentChipRows, CoverThePartsTable)
{
    for (const CPart& part : kParts)
        EXPECT_TRUE(std::string(part.pszFamily) == "ATmega640/1280/2560" || !part.bSpeaksIsp ||
                    std::any_of(std::begin(kRows), std::end(kRows), [&](const Row& row) {
                        return std::string(FindPart(row.pszPart)->pszFamily) == part.pszFamily;
                    }))
            << part.pszName;
}
}  // namespace
