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
}

struct RefusedCase
{
    const char* pszName;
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
    EXPECT_FALSE(CCustomCable::Parse(GetParam().pszText, kParallelPortLines, pCable, strError));
    EXPECT_EQ(pCable, nullptr);
    EXPECT_NE(strError.find(GetParam().pszSaid), std::string::npos) << strError;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CustomCableRefused,
    ::testing::Values(RefusedCase{"NotCustom", "korvex", "is not a custom cable"},
                      RefusedCase{"MissingReset", "custom:sck=2,mosi=1,miso=10", "no line for reset"},
                      RefusedCase{"Empty", "custom:", "no line for sck"},
                      RefusedCase{"Twice", "custom:sck=2,mosi=1,miso=10,reset=3,sck=4", "gives sck twice"},
                      RefusedCase{"SameLine", "custom:sck=2,mosi=2,miso=10,reset=3", "two signals on line 2"},
                      RefusedCase{"UnknownSignal", "custom:sck=2,mosi=1,miso=10,rst=3", "\"rst=3\""},
                      RefusedCase{"NoNumber", "custom:sck=,mosi=1,miso=10,reset=3", "gives no line number"},
                      RefusedCase{"NotANumber", "custom:sck=2x,mosi=1,miso=10,reset=3", "gives no line number"},
                      RefusedCase{"TrailingComma", "custom:sck=2,mosi=1,miso=10,reset=3,", "ends in a comma"},
                      RefusedCase{"MisoOnAnOutput", "custom:sck=2,mosi=1,miso=4,reset=3", "it is an output"},
                      RefusedCase{"SckOnAnInput", "custom:sck=11,mosi=1,miso=10,reset=3", "it is an input"},
                      RefusedCase{"NoSuchPin", "custom:sck=2,mosi=1,miso=10,reset=20", "no such line"},
                      RefusedCase{"GroundPin", "custom:sck=2,mosi=1,miso=10,reset=0", "no such line"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.pszName); });
}  // namespace
