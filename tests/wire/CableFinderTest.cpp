#include "CableFinder.h"
#include "SimulatedBench.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The cable finder on the simulated chip wired each way a cable can be: it
// names the wiring, sends nothing that writes, and gives the cable back.
namespace
{
struct FinderCase
{
    const char* pszName;
    const char* pszChipWiring;  // the simulated chip's cable, as the user writes one
    bool bAnswered;
    const char* pszLike;        // the known cable it answers as, or is like
    CWiring::Fault fault;
    const char* pszText;        // a part of what the user is told
};

const FinderCase kCases[] = {
    {"Korvex", "custom:sck=2,mosi=1,miso=10,reset=3", true, "korvex", CWiring::Fault::None,
     "The chip answers on the cable korvex (our own cable) with the signature 1E 94 02 (ATmega163)."},
    {"Stk200", "custom:sck=6,mosi=7,miso=10,reset=9,enable=4+5", true, "stk200", CWiring::Fault::None, "cable stk200"},
    {"Dapa", "custom:sck=1,mosi=2,miso=11,reset=16,power=3", true, "dapa", CWiring::Fault::None, "cable dapa"},
    {"Bsd", "custom:sck=8,mosi=9,miso=10,reset=7,power=2+3+4+5", true, "bsd", CWiring::Fault::None, "cable bsd"},
    {"Abcmini", "custom:sck=3,mosi=2,miso=10,reset=4", true, "abcmini", CWiring::Fault::None, "cable abcmini"},
    {"Dt006", "custom:sck=5,mosi=2,miso=11,reset=4", true, "dt006", CWiring::Fault::None, "cable dt006"},
    {"DapaSckMosiSwapped", "custom:sck=2,mosi=1,miso=11,reset=16,power=3", true, "dapa",
     CWiring::Fault::SckMosiSwapped,
     "on a cable wired like dapa, but with SCK and MOSI swapped: swap the wires at pins 1 and 2, or use --cable "
     "custom:sck=2,mosi=1,miso=11,reset=16,power=3. Nothing is written over this wiring."},
    {"Stk200SckMosiSwapped", "custom:sck=7,mosi=6,miso=10,reset=9,enable=4+5", true, "stk200",
     CWiring::Fault::SckMosiSwapped, "swap the wires at pins 6 and 7, or use --cable "
     "custom:sck=7,mosi=6,miso=10,reset=9,enable=4+5."},
    {"BsdResetMoved", "custom:sck=8,mosi=9,miso=10,reset=6,power=2+3+4+5", true, "bsd", CWiring::Fault::ResetMoved,
     "RESET on pin 6: move that wire to pin 7, or use --cable custom:sck=8,mosi=9,miso=10,reset=6,power=2+3+4+5."},
    {"KorvexResetMoved", "custom:sck=2,mosi=1,miso=10,reset=5", true, "korvex", CWiring::Fault::ResetMoved,
     "wired like korvex, but with RESET on pin 5: move that wire to pin 3, or use --cable "
     "custom:sck=2,mosi=1,miso=10,reset=5."},
    {"DapaResetOnControlPin", "custom:sck=1,mosi=2,miso=11,reset=17,power=3", true, "dapa", CWiring::Fault::ResetMoved,
     "RESET on pin 17: move that wire to pin 16"},
    {"MisoOnAnOutput", "custom:sck=2,mosi=1,miso=13,reset=3", false, nullptr, CWiring::Fault::None,
     "the known cables take it on pin 10 or 11; a MISO wire on an output pin cannot answer."},
    {"TwoFaults", "custom:sck=1,mosi=2,miso=10,reset=5", false, nullptr, CWiring::Fault::None,
     "No chip answers on any known cable's wiring, nor with SCK and MOSI swapped or RESET on another pin. Check "
     "that the chip has power, that its clock runs (a chip set for a crystal needs one), and that the cable is on "
     "LPT1."},
};

class CableFinderTest : public ::testing::TestWithParam<FinderCase>
{
protected:
    std::unique_ptr<CSimulatedBench> m_pBench = std::make_unique<CSimulatedBench>();
};
}  // namespace

TEST_P(CableFinderTest, NamesTheWiringAndWritesNothing)
{
    const FinderCase& c = GetParam();
    CSimulatedBench& bench = *m_pBench;
    std::unique_ptr<CCustomCable> pWiring;
    std::string strError;
    ASSERT_TRUE(CCustomCable::Parse(c.pszChipWiring, kParallelPortLines, pWiring, strError)) << strError;
    bench.m_io.Connect(CSimulatedBench::kLpt1, &bench.m_chip, pWiring->Cable());
    const std::vector<std::uint8_t> flashBefore(bench.m_chip.Flash().begin(), bench.m_chip.Flash().end());
    bench.m_burner.SetCable(*Cable::Find("bsd"), ChoiceSource::Profile);

    const CCableFinding finding = FindCable(bench.m_burner, kParallelPortLines, [] { return std::string("LPT1"); });

    EXPECT_EQ(finding.bAnswered, c.bAnswered);
    EXPECT_FALSE(finding.bPortFailed);
    EXPECT_NE(finding.strText.find(c.pszText), std::string::npos) << finding.strText;
    if (c.bAnswered)
    {
        EXPECT_STREQ(finding.wiring.pLike->pszName, c.pszLike);
        EXPECT_EQ(finding.wiring.fault, c.fault);
        EXPECT_EQ(finding.Usable(), c.fault == CWiring::Fault::None);
        EXPECT_EQ(finding.wiring.CustomText(), pWiring->Text()) << "the wiring that answered is the chip's";
        EXPECT_EQ(finding.abySignature, (std::array<std::uint8_t, 3>{0x1E, 0x94, 0x02}));
    }
    // Programming Enable and the signature read only, and the chip as it was.
    for (const auto& instruction : bench.Instructions())
        EXPECT_TRUE((instruction[0] == 0xAC && instruction[1] == 0x53) || instruction[0] == 0x30)
            << std::hex << int{instruction[0]} << " " << int{instruction[1]};
    EXPECT_TRUE(std::equal(flashBefore.begin(), flashBefore.end(), bench.m_chip.Flash().begin()));
    EXPECT_STREQ(bench.m_burner.Link().m_pCable->pszName, "bsd");
    EXPECT_EQ(bench.m_burner.Link().m_cableSource, ChoiceSource::Profile);
    EXPECT_EQ(bench.m_watch.m_nClaims, bench.m_watch.m_nReleases);
}

INSTANTIATE_TEST_SUITE_P(Wirings, CableFinderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Without a chip on the port nothing answers; a port that cannot be claimed
// ends the search at once, as the burner says why.
TEST(CableFinderPortTest, NoChipAndNoPort)
{
    auto pBench = std::make_unique<CSimulatedBench>();
    pBench->m_io.Connect(CSimulatedBench::kLpt1, nullptr);
    EXPECT_FALSE(FindCable(pBench->m_burner, kParallelPortLines, [] { return std::string("LPT1"); }).bAnswered);

    auto pRefused = std::make_unique<CSimulatedBench>();
    pRefused->m_watch.m_strClaimError = "The port is busy.";
    const CCableFinding finding = FindCable(pRefused->m_burner, kParallelPortLines, [] { return std::string("LPT1"); });
    EXPECT_TRUE(finding.bPortFailed);
    EXPECT_EQ(pRefused->m_watch.m_nClaims, 1);
}

// A port whose lines go both ways tries MOSI and MISO swapped too; the
// parallel port, whose outputs cannot be read as MISO, does not.
TEST(CableFinderPortTest, MosiMisoSwappedOnlyWhereLinesGoBothWays)
{
    const CPortLines bothWays{"the adapter", 0x3FFFE, 0x3FFFE};
    const auto count = [](const std::vector<CWiring>& wirings, CWiring::Fault fault) {
        return std::count_if(wirings.begin(), wirings.end(), [&](const CWiring& w) { return w.fault == fault; });
    };
    EXPECT_EQ(count(CableWirings(kParallelPortLines), CWiring::Fault::MosiMisoSwapped), 0);
    const std::vector<CWiring> wirings = CableWirings(bothWays);
    const long nParallelCables = std::count_if(std::begin(kCables), std::end(kCables),
                                               [](const CCable& cable) { return cable.kind == PortKind::Parallel; });
    EXPECT_EQ(count(wirings, CWiring::Fault::MosiMisoSwapped), nParallelCables);
    const auto dapa = std::find_if(wirings.begin(), wirings.end(), [](const CWiring& w) {
        return w.fault == CWiring::Fault::MosiMisoSwapped && std::string(w.pLike->pszName) == "dapa";
    });
    ASSERT_NE(dapa, wirings.end());
    EXPECT_EQ(dapa->CustomText(), "custom:sck=1,mosi=11,miso=2,reset=16,power=3");
}
