#include "SimFault.h"
#include "SimulatedChip.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A stuck flash byte may sit anywhere in the simulated part's own flash, and
// nowhere beyond it.
struct StuckFlashCase
{
    const char* pszPart;
    const char* pszLast;   // the part's last flash byte: taken
    const char* pszAfter;  // one beyond: refused
};

class StuckFlashRangeTest : public testing::TestWithParam<StuckFlashCase>
{
};

TEST_P(StuckFlashRangeTest, AddressesOfThePartsFlashOnly)
{
    const StuckFlashCase& param = GetParam();
    CSimulatedChip chip(*FindPart(param.pszPart));
    std::string strError;

    EXPECT_TRUE(ApplySimFaults(std::string("stuck-flash=") + param.pszLast + ":00", chip, strError)) << strError;
    EXPECT_FALSE(ApplySimFaults(std::string("stuck-flash=") + param.pszAfter + ":00", chip, strError));
    EXPECT_NE(strError.find(std::string("stuck-flash=") + param.pszAfter), std::string::npos) << strError;
}

INSTANTIATE_TEST_SUITE_P(Parts, StuckFlashRangeTest,
                         testing::Values(StuckFlashCase{"ATmega163", "3FFF", "4000"},
                                         StuckFlashCase{"ATmega32", "7FFF", "8000"},
                                         StuckFlashCase{"ATtiny2313", "7FF", "800"}),
                         [](const testing::TestParamInfo<StuckFlashCase>& info) {
                             return std::string(info.param.pszPart);
                         });
}  // namespace
