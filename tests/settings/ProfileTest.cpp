#include "Profile.h"
#include "TimingSettings.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A fresh directory for each test, removed afterwards.
class ProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strTemplate = (fs::temp_directory_path() / "korvex-profile-XXXXXX").string();
        ASSERT_NE(mkdtemp(strTemplate.data()), nullptr);
        m_dir = strTemplate;
        m_strPath = (m_dir / "korvexburner.ini").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void WriteText(const std::string& strText) const { std::ofstream(m_strPath, std::ios::binary) << strText; }
    std::string ReadText() const
    {
        std::ifstream file(m_strPath, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::vector<std::string> DirectoryEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path m_dir;
    std::string m_strPath;
};

TEST_F(ProfileTest, MissingFileReadsZeroAndReadingCreatesNothing)
{
    const CProfile profile(m_strPath);
    for (const char* pszKey : {CProfile::kLptPort, CProfile::kDelayBit, CProfile::kDelayByte})
    {
        EXPECT_EQ(profile.GetProfileInt(CProfile::kSection, pszKey, 0), 0) << pszKey;
        EXPECT_EQ(profile.GetDelay(pszKey), 0) << pszKey;
    }
    EXPECT_EQ(profile.GetProfileString(CProfile::kSection, CProfile::kPortAccess, ""), "");
    EXPECT_TRUE(DirectoryEntries().empty());
}

TEST_F(ProfileTest, TenIsStoredAsDecimalTextAndReadsBack)
{
    CProfile profile(m_strPath);
    ASSERT_TRUE(profile.WriteProfileInt(CProfile::kSection, CProfile::kDelayBit, 10));
    EXPECT_EQ(ReadText(), "[KORVEXBURNER]\nDELAY BIT=10\n");
    EXPECT_EQ(profile.GetProfileInt(CProfile::kSection, CProfile::kDelayBit, 0), 10);
    EXPECT_EQ(profile.GetDelay(CProfile::kDelayBit), 10);
}

TEST_F(ProfileTest, TextValuesRoundTrip)
{
    CProfile profile(m_strPath);
    ASSERT_TRUE(profile.WriteProfileString(CProfile::kSection, CProfile::kPortAccess, "simulated"));
    EXPECT_EQ(profile.GetProfileString(CProfile::kSection, CProfile::kPortAccess, ""), "simulated");
}

TEST_F(ProfileTest, MissingDirectoryIsCreatedOnWrite)
{
    const std::string strPath = (m_dir / "config" / "deeper" / "korvexburner.ini").string();
    CProfile profile(strPath);
    ASSERT_TRUE(profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, 2));
    EXPECT_EQ(CProfile(strPath).GetProfileInt(CProfile::kSection, CProfile::kLptPort, 0), 2);
}

TEST_F(ProfileTest, WriteKeepsOtherSectionsKeysAndComments)
{
    WriteText("; written by hand\n"
              "[OTHER]\n"
              "colour=blue\n"
              "\n"
              "; the programmer\n"
              "[KORVEXBURNER]\n"
              "; which cable\n"
              "LPT PORT=1\n"
              "DELAY BIT=4\n"
              "EXTRA=kept\n");
    CProfile profile(m_strPath);
    ASSERT_TRUE(profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, 3));

    const std::string strText = ReadText();
    for (const char* pszLine : {"; written by hand\n", "[OTHER]\n", "colour=blue\n", "; the programmer\n",
                                "; which cable\n", "LPT PORT=3\n", "DELAY BIT=4\n", "EXTRA=kept\n"})
        EXPECT_NE(strText.find(pszLine), std::string::npos) << pszLine << " missing from:\n" << strText;
    EXPECT_EQ(strText.find("LPT PORT=1"), std::string::npos);
    EXPECT_LT(strText.find("[OTHER]"), strText.find("[KORVEXBURNER]"));
    EXPECT_LT(strText.find("; which cable"), strText.find("LPT PORT=3"));
}

TEST_F(ProfileTest, SectionAndKeyNamesMatchWithoutRegardToCase)
{
    WriteText("[korvexBurner]\nlpt port=3\nDelay Byte=6\n");
    CProfile profile(m_strPath);
    EXPECT_EQ(profile.GetProfileInt(CProfile::kSection, CProfile::kLptPort, 0), 3);
    EXPECT_EQ(profile.GetDelay(CProfile::kDelayByte), 6);

    // Writing through the upper-case names updates the existing entries in place.
    ASSERT_TRUE(profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, 1));
    ASSERT_TRUE(profile.WriteProfileInt("KorvexBurner", "DELAY BYTE", 2));
    EXPECT_EQ(ReadText(), "[korvexBurner]\nlpt port=1\nDelay Byte=2\n");
}

TEST_F(ProfileTest, EveryReadGoesToTheFile)
{
    CProfile profile(m_strPath);
    ASSERT_TRUE(profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, 2));
    EXPECT_EQ(profile.GetProfileInt(CProfile::kSection, CProfile::kLptPort, 0), 2);
    WriteText("[KORVEXBURNER]\nLPT PORT=3\n");
    EXPECT_EQ(profile.GetProfileInt(CProfile::kSection, CProfile::kLptPort, 0), 3);
}

struct StoredDelay
{
    const char* pszFile;  // the profile's text; nullptr for no file
    int nExpected;
};

void PrintTo(const StoredDelay& delay, std::ostream* pStream)
{
    *pStream << (delay.pszFile ? ::testing::PrintToString(std::string(delay.pszFile)) : "no file");
}

class StoredDelayTest : public ProfileTest, public ::testing::WithParamInterface<StoredDelay>
{
};

TEST_P(StoredDelayTest, IsBoundedToOneToTenWithZeroKept)
{
    if (GetParam().pszFile)
        WriteText(GetParam().pszFile);
    EXPECT_EQ(CProfile(m_strPath).GetDelay(CProfile::kDelayBit), GetParam().nExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, StoredDelayTest,
    ::testing::Values(StoredDelay{nullptr, 0}, StoredDelay{"[KORVEXBURNER]\nLPT PORT=1\n", 0},
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT=\n", 0}, StoredDelay{"[KORVEXBURNER]\nDELAY BIT=0\n", 0},
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT=1\n", 1}, StoredDelay{"[KORVEXBURNER]\nDELAY BIT=7\n", 7},
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT= 4 \n", 4},
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT=10\n", 10},
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT=11\n", 10},
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT=2147483648\n", 10},
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT=99999999999999999999\n", 10},
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT=-1\n", 1},
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT=-99999999999999999999\n", 1},
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT=abc\n", 1},
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT=3x\n", 1}));

TEST_F(ProfileTest, WritesLeaveNoTemporaryFile)
{
    CProfile profile(m_strPath);
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, n));
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"korvexburner.ini"});
}

TEST_F(ProfileTest, FailedWriteReportsFalseAndLeavesNothing)
{
    // The profile's directory would have to be where a plain file is.
    std::ofstream(m_dir / "blocker") << "x";
    CProfile profile((m_dir / "blocker" / "korvexburner.ini").string());
    EXPECT_FALSE(profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, 1));
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"blocker"});
}

struct ProfileLocation
{
    const char* pszProfile;
    const char* pszConfigHome;
    const char* pszHome;
    const char* pszExpected;
};

void PrintTo(const ProfileLocation& location, std::ostream* pStream)
{
    *pStream << "expecting " << location.pszExpected;
}

class ProfileLocationTest : public ::testing::TestWithParam<ProfileLocation>
{
};

TEST_P(ProfileLocationTest, FollowsTheEnvironment)
{
    CScopedEnvironment environment;
    environment.Set("KORVEXBURNER_PROFILE", GetParam().pszProfile);
    environment.Set("XDG_CONFIG_HOME", GetParam().pszConfigHome);
    environment.Set("HOME", GetParam().pszHome);
    EXPECT_EQ(CProfile::DefaultPath(), GetParam().pszExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, ProfileLocationTest,
    ::testing::Values(ProfileLocation{"/tmp/p.ini", "/cfg", "/home/u", "/tmp/p.ini"},
                      ProfileLocation{"", "/cfg", "/home/u", "/cfg/korvexburner.ini"},
                      ProfileLocation{nullptr, "/cfg", "/home/u", "/cfg/korvexburner.ini"},
                      ProfileLocation{nullptr, "", "/home/u", "/home/u/.config/korvexburner.ini"},
                      ProfileLocation{nullptr, nullptr, "/home/u", "/home/u/.config/korvexburner.ini"}));
}  // namespace

namespace
{
// TIMING and TARGET CLOCK KHZ as stored, and what the programmer makes of them.
struct StoredTiming
{
    const char* pszFile;
    TimingProfile profile;
    unsigned nClockKhz;
    const char* pszWarning;  // a part of the warning; nullptr: none
};

class StoredTimingTest : public ProfileTest, public ::testing::WithParamInterface<StoredTiming>
{
};

TEST_P(StoredTimingTest, UnknownValuesFallBackToTheDefaultAndSaySo)
{
    if (GetParam().pszFile)
        WriteText(GetParam().pszFile);
    std::string strWarning;
    const CTimingSettings settings = ReadTimingSettings(CProfile(m_strPath), strWarning);
    EXPECT_EQ(settings.profile, GetParam().profile);
    EXPECT_EQ(settings.nTargetClockKhz, GetParam().nClockKhz);
    if (GetParam().pszWarning)
    {
        EXPECT_NE(strWarning.find(GetParam().pszWarning), std::string::npos) << strWarning;
        EXPECT_NE(strWarning.find(m_strPath), std::string::npos) << strWarning;
    }
    else
        EXPECT_EQ(strWarning, "");
}

INSTANTIATE_TEST_SUITE_P(
    Timing, StoredTimingTest,
    ::testing::Values(
        StoredTiming{nullptr, TimingProfile::Fixed, 1000, nullptr},
        StoredTiming{"[KORVEXBURNER]\nTIMING=FIXED\n", TimingProfile::Fixed, 1000, nullptr},
        StoredTiming{"[KORVEXBURNER]\nTIMING=DATASHEET\nTARGET CLOCK KHZ=8000\n", TimingProfile::Datasheet, 8000,
                     nullptr},
        StoredTiming{"[korvexburner]\ntiming=datasheet\n", TimingProfile::Datasheet, 1000, nullptr},
        StoredTiming{"[KORVEXBURNER]\nTIMING=FAST\n", TimingProfile::Fixed, 1000, "Unknown TIMING \"FAST\""},
        StoredTiming{"[KORVEXBURNER]\nTIMING=DATASHEET\nTARGET CLOCK KHZ=0\n", TimingProfile::Datasheet, 1000,
                     "TARGET CLOCK KHZ \"0\""},
        StoredTiming{"[KORVEXBURNER]\nTARGET CLOCK KHZ=20001\n", TimingProfile::Fixed, 1000, "from 1 to 20000"},
        StoredTiming{"[KORVEXBURNER]\nTARGET CLOCK KHZ=1MHz\n", TimingProfile::Fixed, 1000, "\"1MHz\""}));

TEST_F(ProfileTest, TimingSettingsAreStoredAsTheyAreRead)
{
    CProfile profile(m_strPath);
    ASSERT_TRUE(WriteTimingProfile(profile, TimingProfile::Datasheet));
    ASSERT_TRUE(WriteTargetClock(profile, 3686));
    EXPECT_EQ(ReadText(), "[KORVEXBURNER]\nTIMING=DATASHEET\nTARGET CLOCK KHZ=3686\n");
    std::string strWarning;
    const CTimingSettings settings = ReadTimingSettings(profile, strWarning);
    EXPECT_EQ(settings.profile, TimingProfile::Datasheet);
    EXPECT_EQ(settings.nTargetClockKhz, 3686u);
    ASSERT_TRUE(WriteTimingProfile(profile, TimingProfile::Fixed));
    EXPECT_EQ(ReadTimingSettings(profile, strWarning).profile, TimingProfile::Fixed);
}
}  // namespace
