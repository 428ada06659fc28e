#include "FifoWatchdog.h"
#include "Profile.h"
#include "TimingSettings.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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
        m_strPath = (m_dir / "korvexburner.ini").string();
    }

    void WriteText(const std::string& strText) const { std::ofstream(m_strPath, std::ios::binary) << strText; }
    std::string ReadText() const
    {
        std::ifstream file(m_strPath, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    CTempFolder m_dir{"korvex-profile"};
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
    EXPECT_TRUE(m_dir.Entries().empty());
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
                      StoredDelay{"[KORVEXBURNER]\nDELAY BIT=3x\n", 1}),
    [](const ::testing::TestParamInfo<StoredDelay>& info) {
        if (!info.param.pszFile)
            return std::string("NoProfile");
        const std::string strFile = info.param.pszFile;
        const std::size_t nAt = strFile.find("DELAY BIT=");
        if (nAt == std::string::npos)
            return std::string("NoDelayBit");
        const std::size_t nStart = nAt + std::string("DELAY BIT=").size();
        return "DelayBit_" + NamePart(strFile.substr(nStart, strFile.find('\n', nStart) - nStart));
    });

// The reader stops at a zero byte: a write edits the text before it, which the
// reads see, and keeps the rest of the file as it was.
TEST_F(ProfileTest, WriteAfterAZeroByteIsSeenByTheReads)
{
    using namespace std::string_literals;
    WriteText("[KORVEXBURNER]\nDELAY BIT=4\n\0LPT PORT=1\n"s);
    CProfile profile(m_strPath);
    ASSERT_TRUE(profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, 3)) << profile.WriteError();
    EXPECT_EQ(profile.GetProfileInt(CProfile::kSection, CProfile::kLptPort, 0), 3);
    EXPECT_EQ(profile.GetProfileInt(CProfile::kSection, CProfile::kDelayBit, 0), 4);
    EXPECT_EQ(ReadText(), "[KORVEXBURNER]\nDELAY BIT=4\nLPT PORT=3\n\0LPT PORT=1\n"s);
}

TEST_F(ProfileTest, WritesLeaveNoTemporaryFile)
{
    CProfile profile(m_strPath);
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, n));
    EXPECT_EQ(m_dir.Entries(), std::vector<std::string>{"korvexburner.ini"});
}

TEST_F(ProfileTest, FailedWriteReportsFalseAndLeavesNothing)
{
    // The profile's directory would have to be where a plain file is.
    std::ofstream(m_dir / "blocker") << "x";
    CProfile profile((m_dir / "blocker" / "korvexburner.ini").string());
    EXPECT_FALSE(profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, 1));
    EXPECT_EQ(m_dir.Entries(), std::vector<std::string>{"blocker"});
}

// The text before a write of one key, and after it: only the key's own line
// changes or is added.
struct KeptLines
{
    const char* pszName;
    const char* pszKey;
    const char* pszBefore;
    const char* pszAfter;
};

void PrintTo(const KeptLines& lines, std::ostream* pStream)
{
    *pStream << lines.pszName;
}

class KeptLinesTest : public ProfileTest, public ::testing::WithParamInterface<KeptLines>
{
};

TEST_P(KeptLinesTest, WriteChangesOnlyItsOwnLine)
{
    WriteText(GetParam().pszBefore);
    CProfile profile(m_strPath);
    ASSERT_TRUE(profile.WriteProfileInt(CProfile::kSection, GetParam().pszKey, 3)) << profile.WriteError();
    EXPECT_EQ(ReadText(), GetParam().pszAfter);
    EXPECT_EQ(profile.GetProfileInt(CProfile::kSection, GetParam().pszKey, 0), 3);
    EXPECT_EQ(m_dir.Entries(), std::vector<std::string>{"korvexburner.ini"});

    // The same text held in memory is edited the same way, and read afresh
    // after the write although it was read before it.
    CProfile memory = CProfile::InMemory(GetParam().pszBefore);
    EXPECT_NE(memory.GetProfileInt(CProfile::kSection, GetParam().pszKey, 0), 3);
    ASSERT_TRUE(memory.WriteProfileInt(CProfile::kSection, GetParam().pszKey, 3));
    EXPECT_EQ(memory.Text(), GetParam().pszAfter);
    EXPECT_EQ(memory.GetProfileInt(CProfile::kSection, GetParam().pszKey, 0), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KeptLinesTest,
    ::testing::Values(
        KeptLines{"ByteOrderMark", CProfile::kLptPort, "\xEF\xBB\xBF[KORVEXBURNER]\nLPT PORT=1\n",
                  "\xEF\xBB\xBF[KORVEXBURNER]\nLPT PORT=3\n"},
        KeptLines{"ByteOrderMarkOnANewKey", CProfile::kDelayBit, "\xEF\xBB\xBF[KORVEXBURNER]\nLPT PORT=1\n",
                  "\xEF\xBB\xBF[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=3\n"},
        KeptLines{"CommentAfterTheLastKey", CProfile::kDelayBit, "[KORVEXBURNER]\nLPT PORT=1\n; my cable\n",
                  "[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=3\n; my cable\n"},
        KeptLines{"CommentAfterTheReplacedKey", CProfile::kLptPort, "[KORVEXBURNER]\nLPT PORT=1\n# my cable\n",
                  "[KORVEXBURNER]\nLPT PORT=3\n# my cable\n"},
        KeptLines{"NewKeyInASectionFollowedByAnother", CProfile::kDelayBit,
                  "[korvexburner]\nLPT PORT=1\n\n; next\n[OTHER]\nDELAY BIT=9\n",
                  "[korvexburner]\nLPT PORT=1\nDELAY BIT=3\n\n; next\n[OTHER]\nDELAY BIT=9\n"},
        KeptLines{"NewSectionAfterTextWithoutAFinalNewline", CProfile::kDelayBit, "; only a note",
                  "; only a note\n\n[KORVEXBURNER]\nDELAY BIT=3\n"},
        KeptLines{"WindowsLineEndings", CProfile::kDelayBit, "[KORVEXBURNER]\r\nDelay Bit = 1\r\n; end\r\n",
                  "[KORVEXBURNER]\r\nDelay Bit=3\r\n; end\r\n"},
        KeptLines{"LastOfRepeatedKeys", CProfile::kLptPort, "[KORVEXBURNER]\nLPT PORT=1\nLPT PORT=2\n",
                  "[KORVEXBURNER]\nLPT PORT=1\nLPT PORT=3\n"},
        // A '[' without its ']' opens no section: the key after it is still the section's.
        KeptLines{"UnclosedSectionNameInTheSection", CProfile::kDelayBit,
                  "[KORVEXBURNER]\nLPT PORT=1\n[note\nDELAY BIT=1\n",
                  "[KORVEXBURNER]\nLPT PORT=1\n[note\nDELAY BIT=3\n"},
        KeptLines{"LoneCarriageReturnBreaksNoLine", CProfile::kDelayBit, "[KORVEXBURNER]\nNOTE\r[X\nLPT PORT=1\n",
                  "[KORVEXBURNER]\nNOTE\r[X\nLPT PORT=1\nDELAY BIT=3\n"},
        KeptLines{"LoneBracketBeforeANewSection", CProfile::kDelayBit, "; mine\n[ \r\n",
                  "; mine\n[ \r\n\n[KORVEXBURNER]\nDELAY BIT=3\n"},
        // Only the first byte-order mark is one: a second is text of the first
        // line, so the '[' after it opens no section.
        KeptLines{"SecondByteOrderMarkBeforeABracket", CProfile::kDelayBit, "\xEF\xBB\xBF\xEF\xBB\xBF[\n",
                  "\xEF\xBB\xBF\xEF\xBB\xBF[\n\n[KORVEXBURNER]\nDELAY BIT=3\n"}),
    [](const ::testing::TestParamInfo<KeptLines>& info) { return std::string(info.param.pszName); });

// A profile that cannot be read or written: reads give the defaults at once,
// never waiting on a FIFO, and a write says which file and why.
struct UnusableProfile
{
    const char* pszName;
    std::function<void(const fs::path&)> fnMake;  // makes it at the given path
    const char* pszReason;
};

void PrintTo(const UnusableProfile& profile, std::ostream* pStream)
{
    *pStream << profile.pszName;
}

class UnusableProfileTest : public ProfileTest, public ::testing::WithParamInterface<UnusableProfile>
{
};

TEST_P(UnusableProfileTest, ReadsDefaultsAndWriteSaysWhy)
{
    GetParam().fnMake(m_strPath);
    CFifoWatchdog watchdog(m_strPath);
    CProfile profile(m_strPath);
    EXPECT_EQ(profile.GetProfileInt(CProfile::kSection, CProfile::kLptPort, 7), 7);
    std::string strError;
    EXPECT_FALSE(profile.CheckReadable(strError));
    EXPECT_NE(strError.find(m_strPath + ": " + GetParam().pszReason), std::string::npos) << strError;
    EXPECT_FALSE(profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, 2));
    EXPECT_EQ(profile.WriteError(), "Cannot save the settings in " + m_strPath + ": " + GetParam().pszReason + ".");
    EXPECT_FALSE(watchdog.Freed()) << "waited on the FIFO";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnusableProfileTest,
    ::testing::Values(UnusableProfile{"Directory", [](const fs::path& path) { fs::create_directory(path); },
                                      "it is a directory, not a regular file"},
                      UnusableProfile{"Fifo", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                                      "it is a FIFO (named pipe), not a regular file"}),
    [](const ::testing::TestParamInfo<UnusableProfile>& info) { return std::string(info.param.pszName); });

// Root passes any folder's permissions. As root, the test runs again in a
// copy of this program as the user nobody, from a folder under /tmp that
// nobody owns, and passes when that run passes.
constexpr const char* kUnprivilegedMark = "KORVEX_TEST_UNPRIVILEGED";

void RunAsNobody(const std::string& strTest)
{
    ASSERT_EQ(std::getenv(kUnprivilegedMark), nullptr) << "still root after setpriv";
    const passwd* pNobody = getpwnam("nobody");
    ASSERT_NE(pNobody, nullptr) << "no user nobody to run as";
    std::string strTemplate = "/tmp/korvex-unprivileged-XXXXXX";
    ASSERT_NE(mkdtemp(strTemplate.data()), nullptr);
    const fs::path dir = strTemplate;
    const fs::path program = dir / "korvex_settings_tests";
    fs::copy_file("/proc/self/exe", program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(chown(dir.c_str(), pNobody->pw_uid, pNobody->pw_gid), 0);

    const std::string strCommand = "env -u GTEST_OUTPUT " + std::string(kUnprivilegedMark) + "=1 TMPDIR=" +
                                   dir.string() + " setpriv --reuid=" + std::to_string(pNobody->pw_uid) +
                                   " --regid=" + std::to_string(pNobody->pw_gid) + " --clear-groups " +
                                   program.string() + " --gtest_filter=" + strTest + " 2>&1";
    std::string strOutput;
    int nStatus = -1;
    if (FILE* pPipe = popen(strCommand.c_str(), "r"))
    {
        char achBuffer[4096];
        for (std::size_t n; (n = fread(achBuffer, 1, sizeof achBuffer, pPipe)) > 0;)
            strOutput.append(achBuffer, n);
        nStatus = pclose(pPipe);
    }
    fs::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << strCommand << "\n" << strOutput;
    EXPECT_NE(strOutput.find("[  PASSED  ] 1 test."), std::string::npos) << strOutput;
    EXPECT_EQ(strOutput.find("SKIPPED"), std::string::npos) << strOutput;
}

TEST_F(ProfileTest, ReadOnlyFolderIsNamedWithTheSystemsReason)
{
    if (geteuid() == 0)
    {
        RunAsNobody("ProfileTest.ReadOnlyFolderIsNamedWithTheSystemsReason");
        return;
    }
    WriteText("[KORVEXBURNER]\nLPT PORT=1\n");
    fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
    CProfile profile(m_strPath);
    EXPECT_FALSE(profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, 2));
    fs::permissions(m_dir, fs::perms::owner_all);
    EXPECT_EQ(profile.WriteError(), "Cannot save the settings in " + m_strPath + ": Permission denied.");
    EXPECT_EQ(ReadText(), "[KORVEXBURNER]\nLPT PORT=1\n");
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
                      ProfileLocation{nullptr, nullptr, "/home/u", "/home/u/.config/korvexburner.ini"}),
    [](const ::testing::TestParamInfo<ProfileLocation>& info) {
        const auto Part = [](const char* psz) { return psz ? NamePart(psz) : std::string("unset"); };
        return "Profile_" + Part(info.param.pszProfile) + "_ConfigHome_" + Part(info.param.pszConfigHome);
    });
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
        StoredTiming{"[KORVEXBURNER]\nTARGET CLOCK KHZ=1MHz\n", TimingProfile::Fixed, 1000, "\"1MHz\""}),
    // The name is the profile's text after its section line.
    [](const auto& info) {
        const std::string_view text = info.param.pszFile ? info.param.pszFile : "no profile";
        return NamePart(text.substr(text.find('\n') + 1));
    });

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
