#include "Cable.h"
#include "FtdiPort.h"
#include "GpioPort.h"
#include "CustomCable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// A port whose eight lines 0-7 all go both ways, as a USB adapter's.
constexpr CPortLines kEightLines{"the adapter", 0xFF, 0xFF};

TEST(CustomCableTest, ReadsTheLinesInAnyOrderAndCase)
{
    std::unique_ptr<CCustomCable> pCable;
    std::string strError;
    ASSERT_TRUE(CCustomCable::Parse("Custom:RESET=3,miso=10,sck=2,Mosi=1", kParallelPortLines, pCable, strError))
        << strError;
    const CCable& cable = pCable->Cable();
    EXPECT_EQ(cable.sck.nPin, 2);
    EXPECT_EQ(cable.mosi.nPin, 1);
    EXPECT_EQ(cable.miso.nPin, 10);
    EXPECT_EQ(cable.reset.nPin, 3);
    EXPECT_STREQ(cable.pszName, "custom:reset=3,miso=10,sck=2,mosi=1");
    EXPECT_FALSE(cable.HasSupplyPins());

    // Line 0 is a line on a port that numbers from 0.
    ASSERT_TRUE(CCustomCable::Parse("custom:sck=0,mosi=1,miso=2,reset=4", kEightLines, pCable, strError)) << strError;
    EXPECT_EQ(pCable->Cable().sck.Bit(), 1u);

    // A GPIO chip's lines past 31: a chip has up to 54 and more.
    ASSERT_TRUE(CCustomCable::Parse("custom:sck=40,mosi=41,miso=53,reset=32", kGpioPortLines, pCable, strError))
        << strError;
    EXPECT_EQ(pCable->Cable().miso.Bit(), PinMask{1} << 53);
}

// A buffered cable's power and enable lines, as the parallel cables have them.
TEST(CustomCableTest, ReadsPowerAndEnableLines)
{
    std::unique_ptr<CCustomCable> pCable;
    std::string strError;
    ASSERT_TRUE(CCustomCable::Parse("custom:sck=8,mosi=9,miso=10,reset=7,power=2+3+4+5", kParallelPortLines, pCable,
                                    strError))
        << strError;
    EXPECT_EQ(pCable->Cable().power, Cable::Find("bsd")->power);
    EXPECT_EQ(pCable->Cable().enable, Cable::kNoPins);
    ASSERT_TRUE(CCustomCable::Parse("custom:Enable=4+5,sck=6,mosi=7,miso=10,reset=9", kParallelPortLines, pCable,
                                    strError))
        << strError;
    EXPECT_EQ(pCable->Cable().enable, Cable::Find("stk200")->enable);
    EXPECT_TRUE(pCable->Cable().HasSupplyPins());
    // On an adapter, line 0 is a power line like any other.
    ASSERT_TRUE(CCustomCable::Parse("custom:sck=1,mosi=2,miso=3,reset=4,power=0", kFtdiPortLines, pCable, strError))
        << strError;
    EXPECT_EQ(Cable::Lines(pCable->Cable().power), LineBit(0));
}

struct RefusedCase
{
    const char* pszName;
    const CPortLines* pLines;
    const char* pszText;
    const char* pszSaid;  // a part of the message
};

class CustomCableRefused : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(CustomCableRefused, SaysWhatIsWrong)
{
    std::unique_ptr<CCustomCable> pCable;
    std::string strError;
    EXPECT_FALSE(CCustomCable::Parse(GetParam().pszText, *GetParam().pLines, pCable, strError));
    EXPECT_EQ(pCable, nullptr);
    EXPECT_NE(strError.find(GetParam().pszSaid), std::string::npos) << strError;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CustomCableRefused,
    ::testing::Values(
        RefusedCase{"NotCustom", &kParallelPortLines, "korvex", "is not a custom cable"},
        RefusedCase{"MissingReset", &kParallelPortLines, "custom:sck=2,mosi=1,miso=10", "no line for reset"},
        RefusedCase{"Empty", &kParallelPortLines, "custom:", "no line for sck"},
        RefusedCase{"Twice", &kParallelPortLines, "custom:sck=2,mosi=1,miso=10,reset=3,sck=4", "gives sck twice"},
        RefusedCase{"SameLine", &kParallelPortLines, "custom:sck=2,mosi=2,miso=10,reset=3", "two signals on line 2"},
        RefusedCase{"UnknownSignal", &kParallelPortLines, "custom:sck=2,mosi=1,miso=10,rst=3", "\"rst=3\""},
        RefusedCase{"NoNumber", &kParallelPortLines, "custom:sck=,mosi=1,miso=10,reset=3", "gives no line number"},
        RefusedCase{"NotANumber", &kParallelPortLines, "custom:sck=2x,mosi=1,miso=10,reset=3", "gives no line number"},
        RefusedCase{"TrailingComma", &kParallelPortLines, "custom:sck=2,mosi=1,miso=10,reset=3,", "ends in a comma"},
        RefusedCase{"MisoOnAnOutput", &kParallelPortLines, "custom:sck=2,mosi=1,miso=4,reset=3", "it is an output"},
        RefusedCase{"SckOnAnInput", &kParallelPortLines, "custom:sck=11,mosi=1,miso=10,reset=3", "it is an input"},
        RefusedCase{"NoSuchPin", &kParallelPortLines, "custom:sck=2,mosi=1,miso=10,reset=20", "no such line"},
        RefusedCase{"GroundPin", &kParallelPortLines, "custom:sck=2,mosi=1,miso=10,reset=0", "no such line"},
        RefusedCase{"PowerOnAnInput", &kParallelPortLines, "custom:sck=2,mosi=1,miso=10,reset=3,power=11",
                    "Line 11 of the parallel port cannot drive power: it is an input."},
        RefusedCase{"EnableOnASignal", &kParallelPortLines, "custom:sck=6,mosi=7,miso=10,reset=9,enable=4+6",
                    "two signals on line 6"},
        RefusedCase{"PowerTwice", &kParallelPortLines, "custom:sck=2,mosi=1,miso=10,reset=3,power=4,power=5",
                    "gives power twice"},
        RefusedCase{"FivePowerLines", &kParallelPortLines, "custom:sck=2,mosi=1,miso=10,reset=3,power=4+5+6+7+8",
                    "more than 4 power lines"},
        RefusedCase{"PowerListEndsInPlus", &kParallelPortLines, "custom:sck=2,mosi=1,miso=10,reset=3,power=4+",
                    "gives no line number"},
        // On an adapter's and a GPIO chip's lines, which start at 0.
        RefusedCase{"FtdiTwiceFromLineZero", &kFtdiPortLines, "custom:sck=0,mosi=1,miso=2,reset=4,sck=3",
                    "gives sck twice"},
        RefusedCase{"GpioTwiceFromLineZero", &kGpioPortLines, "custom:reset=0,sck=1,mosi=2,miso=3,reset=40",
                    "gives reset twice"},
        RefusedCase{"FtdiSameLineZero", &kFtdiPortLines, "custom:sck=0,mosi=0,miso=2,reset=4", "two signals on line 0"},
        RefusedCase{"FtdiNoSuchLine", &kFtdiPortLines, "custom:sck=8,mosi=1,miso=2,reset=4",
                    "Line 8 of the FTDI adapter cannot drive sck: the port has no such line."},
        RefusedCase{"GpioPastAnyChip", &kGpioPortLines, "custom:sck=64,mosi=1,miso=2,reset=4",
                    "Line 64 of the GPIO chip cannot drive sck: the port has no such line."},
        RefusedCase{"GpioNegative", &kGpioPortLines, "custom:sck=-1,mosi=1,miso=2,reset=4", "gives no line number"},
        RefusedCase{"GpioMissingMiso", &kGpioPortLines, "custom:sck=1,mosi=2,reset=4", "no line for miso"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.pszName); });

// A long text is quoted by its start only: the message stays short.
TEST(CustomCableTest, ARefusalQuotesNoMoreThanAnExcerpt)
{
    const std::string strDigits(5000, '7');
    for (const std::string& strText : {"custom:sck=" + strDigits + ",mosi=1,miso=10,reset=3",
                                       "custom:sck=2,mosi=1,miso=10,reset=3,power=" + strDigits,
                                       "custom:sck=2,mosi=1,miso=10," + strDigits + "=3",
                                       "korvex" + strDigits})
    {
        std::unique_ptr<CCustomCable> pCable;
        std::string strError;
        EXPECT_FALSE(CCustomCable::Parse(strText, kParallelPortLines, pCable, strError));
        EXPECT_LT(strError.size(), 300u) << strError;
        EXPECT_NE(strError.find("(5"), std::string::npos) << "the message says how long the text is: " << strError;
    }
}
}  // namespace
