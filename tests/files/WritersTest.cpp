#include "FifoWatchdog.h"
#include "OutputFile.h"
#include "Profile.h"
#include "SimulatedChip.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include "AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& strText)
{
    std::ofstream(path, std::ios::binary) << strText;
}

// One of the writers as the program uses it: "" when it wrote, else its message.
struct Writer
{
    const char* pszName;
    std::string strOld;  // a file it accepts, before the write
    std::function<std::string(const std::string&)> fnWrite;
    std::function<bool(const std::string&)> fnIsNew;
};

const Writer kProfile{"Profile", "[KORVEXBURNER]\nLPT PORT=1\n",
                      [](const std::string& strPath) {
                          CProfile profile(strPath);
                          return profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, 2)
                                     ? std::string()
                                     : profile.WriteError();
                      },
                      [](const std::string& strText) { return strText == "[KORVEXBURNER]\nLPT PORT=2\n"; }};

// A chip file of zeros, written back as a new chip (all ones).
const Writer kChip{"ChipFile", std::string(CSimulatedChip::FileBytes(kAtmega163Part), '\0'),
                   [](const std::string& strPath) {
                       CSimulatedChip chip;
                       std::string strError;
                       if (!chip.AttachFile(strPath, strError))
                           return strError;
                       chip.MakeNew();
                       chip.Flush(strError);
                       return strError;
                   },
                   [](const std::string& strText) {
                       return strText.size() == CSimulatedChip::FileBytes(kAtmega163Part) && strText[0] == '\xFF';
                   }};

const Writer kReadOutput{"ReadOutput", "old",
                         [](const std::string& strPath) {
                             COutputFile file;
                             std::string strError;
                             if (file.Create(strPath, strError))
                                 file.Commit("new", 3, strError);
                             return strError;
                         },
                         [](const std::string& strText) { return strText == "new"; }};

// What the path the writer is given names.
enum class Place
{
    LinkChain,       // a link to a relative link to the file
    DanglingLink,    // a link to a file not made yet
    StaleTemporary,  // the file, and the temporary file of a save that was killed
    Directory,
    Fifo,
};

struct WriterCase
{
    const Writer* pWriter;
    Place place;
};

std::string Describe(const WriterCase& writerCase)
{
    static const char* const kPlaces[] = {"LinkChain", "DanglingLink", "StaleTemporary", "Directory", "Fifo"};
    return std::string(writerCase.pWriter->pszName) + "_" + kPlaces[static_cast<int>(writerCase.place)];
}

void PrintTo(const WriterCase& writerCase, std::ostream* pStream)
{
    *pStream << Describe(writerCase);
}

std::string CaseName(const ::testing::TestParamInfo<WriterCase>& info)
{
    return Describe(info.param);
}

// A fresh folder for each test, removed afterwards.
class FolderTest : public ::testing::Test
{
protected:
    CTempFolder m_dir{"korvex-writers"};
};

class WriterTest : public FolderTest, public ::testing::WithParamInterface<WriterCase>
{
};

TEST_P(WriterTest, WritesThroughLinksAndRefusesSpecialFiles)
{
    const Writer& writer = *GetParam().pWriter;
    const fs::path file = m_dir / "file.dat";
    const fs::path link = m_dir / "link";
    switch (GetParam().place)
    {
    case Place::LinkChain:
    {
        fs::create_directory(m_dir / "real");
        WriteText(m_dir / "real" / "file.dat", writer.strOld);
        fs::create_symlink("real/file.dat", m_dir / "mid");
        fs::create_symlink(m_dir / "mid", link);
        ASSERT_EQ(writer.fnWrite(link.string()), "");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_symlink(m_dir / "mid"));
        EXPECT_TRUE(writer.fnIsNew(ReadText(m_dir / "real" / "file.dat")));
        EXPECT_EQ(m_dir.Entries(), (std::vector<std::string>{"link", "mid", "real"}));
        EXPECT_EQ(FolderEntries(m_dir / "real"), std::vector<std::string>{"file.dat"});
        break;
    }
    case Place::DanglingLink:
        fs::create_directory(m_dir / "real");
        fs::create_symlink("real/file.dat", link);
        ASSERT_EQ(writer.fnWrite(link.string()), "");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(writer.fnIsNew(ReadText(m_dir / "real" / "file.dat")));
        EXPECT_EQ(FolderEntries(m_dir / "real"), std::vector<std::string>{"file.dat"});
        break;
    case Place::StaleTemporary:
        WriteText(file, writer.strOld);
        WriteText(m_dir / ".file.dat.tmp", std::string(CSimulatedChip::FileBytes(kAtmega163Part) + 100, 'x'));
        ASSERT_EQ(writer.fnWrite(file.string()), "");
        EXPECT_TRUE(writer.fnIsNew(ReadText(file)));
        EXPECT_EQ(m_dir.Entries(), std::vector<std::string>{"file.dat"});
        break;
    case Place::Directory:
    {
        fs::create_directory(file);
        WriteText(file / "inside", "kept");
        const std::string strError = writer.fnWrite(file.string());
        EXPECT_NE(strError.find(file.string()), std::string::npos) << strError;
        EXPECT_NE(strError.find("a directory"), std::string::npos) << strError;
        EXPECT_EQ(ReadText(file / "inside"), "kept");
        EXPECT_EQ(m_dir.Entries(), std::vector<std::string>{"file.dat"});
        break;
    }
    case Place::Fifo:
    {
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        CFifoWatchdog watchdog(file.string());
        const std::string strError = writer.fnWrite(file.string());
        EXPECT_FALSE(watchdog.Freed()) << "waited on the FIFO";
        EXPECT_NE(strError.find(file.string()), std::string::npos) << strError;
        EXPECT_NE(strError.find("a FIFO"), std::string::npos) << strError;
        EXPECT_TRUE(fs::is_fifo(file));
        EXPECT_EQ(m_dir.Entries(), std::vector<std::string>{"file.dat"});
        break;
    }
    }
}

std::vector<WriterCase> AllCases()
{
    std::vector<WriterCase> cases;
    for (const Writer* pWriter : {&kProfile, &kChip, &kReadOutput})
        for (const Place place :
             {Place::LinkChain, Place::DanglingLink, Place::StaleTemporary, Place::Directory, Place::Fifo})
            cases.push_back({pWriter, place});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterTest, ::testing::ValuesIn(AllCases()), CaseName);

// Two writers of one file at once (two windows, or the window and the command
// line on one chip file) take turns: a reader only ever sees one whole version.
TEST_F(FolderTest, TwoWritersTakeTurnsAndAReaderSeesWholeFilesOnly)
{
    const std::string strPath = (m_dir / "file.dat").string();
    const std::string astrVersions[] = {std::string(65536, 'a'), std::string(10, 'b')};
    ASSERT_TRUE(CAtomicFile().WriteWhole(strPath, astrVersions[0].data(), astrVersions[0].size(), false));
    std::atomic<int> nWriting = 2;
    std::atomic<int> nFailed = 0;
    std::vector<std::thread> writers;
    for (const std::string& strVersion : astrVersions)
        writers.emplace_back([&, strVersion] {
            for (int n = 0; n < 100; ++n)
                if (!CAtomicFile().WriteWhole(strPath, strVersion.data(), strVersion.size(), false))
                    ++nFailed;
            --nWriting;
        });
    while (nWriting > 0)
    {
        const std::string strText = ReadText(strPath);
        if (strText != astrVersions[0] && strText != astrVersions[1])
        {
            ADD_FAILURE() << "a torn file of " << strText.size() << " bytes";
            break;
        }
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(nFailed, 0);
    EXPECT_EQ(m_dir.Entries(), std::vector<std::string>{"file.dat"});
}

// The command line on the same files, judged by its exit status and its words.
struct CliCase
{
    const char* pszName;
    std::function<void(const fs::path&)> fnPrepare;  // makes the case's files in the folder
    const char* pszArgs;                             // @DIR@ is the folder
    int nStatus;
    const char* pszSaid;                           // on stderr, with @DIR@; nullptr: nothing
    std::function<void(const fs::path&)> fnCheck;  // of the files afterwards, if any
};

void PrintTo(const CliCase& cliCase, std::ostream* pStream)
{
    *pStream << cliCase.pszName;
}

std::string Expand(std::string strText, const fs::path& dir)
{
    for (std::size_t nAt; (nAt = strText.find("@DIR@")) != std::string::npos;)
        strText.replace(nAt, 5, dir.string());
    return strText;
}

const CliCase kCliCases[] = {
    {"ReadThroughALink",
     [](const fs::path& dir) {
         fs::create_directory(dir / "real");
         WriteText(dir / "real" / "out.hex", "old");
         fs::create_symlink("real/out.hex", dir / "out.hex");
     },
     "--port 1 read @DIR@/out.hex", 0, nullptr,
     [](const fs::path& dir) {
         EXPECT_TRUE(fs::is_symlink(dir / "out.hex"));
         EXPECT_EQ(ReadText(dir / "real" / "out.hex"), ":01000000FF00\n:00000001FF\n");
         EXPECT_EQ(FolderEntries(dir / "real"), std::vector<std::string>{"out.hex"});
     }},
    {"ProfileIsAFifo", [](const fs::path& dir) { mkfifo((dir / "profile.ini").c_str(), 0600); }, "--port 1 erase", 1,
     "Cannot read the profile @DIR@/profile.ini: it is a FIFO", nullptr},
    {"ProfileIsADirectory", [](const fs::path& dir) { fs::create_directory(dir / "profile.ini"); }, "--port 1 erase",
     1, "Cannot read the profile @DIR@/profile.ini: it is a directory", nullptr},
    {"ChipFileIsADirectory", [](const fs::path& dir) { fs::create_directory(dir / "chip.bin"); }, "--port 1 erase", 1,
     "The simulated chip file @DIR@/chip.bin is a directory", nullptr},
    {"ChipFileIsAFifo", [](const fs::path& dir) { mkfifo((dir / "chip.bin").c_str(), 0600); }, "--port 1 erase", 1,
     "The simulated chip file @DIR@/chip.bin is a FIFO", nullptr},
};

class CliFileCaseTest : public FolderTest, public ::testing::WithParamInterface<CliCase>
{
};

TEST_P(CliFileCaseTest, ExitsAndSaysWhy)
{
    const CliCase& cliCase = GetParam();
    cliCase.fnPrepare(m_dir);
    // timeout(1) bounds a run that waits on a FIFO (it would exit 124).
    const std::string strCommand =
        "KORVEXBURNER_PROFILE='" + (m_dir / "profile.ini").string() + "' KORVEXBURNER_SIM_CHIP='" +
        (m_dir / "chip.bin").string() +
        "' KORVEXBURNER_PORT_ACCESS=simulated KORVEXBURNER_VIRTUAL_CLOCK=1 timeout 60 '" KORVEX_CLI "' " +
        Expand(cliCase.pszArgs, m_dir) + " >/dev/null 2>'" + (m_dir / "stderr.txt").string() + "'";
    const int nStatus = std::system(strCommand.c_str());
    ASSERT_TRUE(WIFEXITED(nStatus));
    const std::string strErr = ReadText(m_dir / "stderr.txt");
    EXPECT_EQ(WEXITSTATUS(nStatus), cliCase.nStatus) << strErr;
    if (cliCase.pszSaid)
        EXPECT_NE(strErr.find(Expand(cliCase.pszSaid, m_dir)), std::string::npos) << strErr;
    else
        EXPECT_EQ(strErr, "");
    if (cliCase.fnCheck)
        cliCase.fnCheck(m_dir);
}

INSTANTIATE_TEST_SUITE_P(Cli, CliFileCaseTest, ::testing::ValuesIn(kCliCases),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return std::string(info.param.pszName); });
}  // namespace
