#include "UpdiParts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

// Every UPDI part's row against the peer programmer's avrdude.conf, which
// updi_facts.py reads at test time: signatures, the memory map, page sizes,
// each fuse's offset and name, the family the SIB names and whether a fuse can
// take the UPDI pin.
namespace
{
const std::string kSourceDir = KORVEX_SOURCE_DIR;

// What the peer says that the row does not, known and explained.
struct CKnownDifference
{
    const char* pszWho;  // a part's name, or a family ("megaAVR 0-series")
    const char* pszFigure;
    const char* pszTheirs;
    const char* pszWhy;
};
constexpr CKnownDifference kKnown[] = {
    // The peer hangs the 8 and 16 KB megaAVR 0 parts under its tinyAVR
    // parent; their datasheet gives them a UPDI pin of their own, and their
    // SIB says megaAVR.
    {"ATmega808", "family", "tinyAVR", "megaAVR 0-series datasheet"},
    {"ATmega809", "family", "tinyAVR", "megaAVR 0-series datasheet"},
    {"ATmega1608", "family", "tinyAVR", "megaAVR 0-series datasheet"},
    {"ATmega1609", "family", "tinyAVR", "megaAVR 0-series datasheet"},
    {"ATmega808", "hvupdi", "0", "megaAVR 0-series datasheet: PDI/UPDI pin of its own"},
    {"ATmega809", "hvupdi", "0", "megaAVR 0-series datasheet: PDI/UPDI pin of its own"},
    {"ATmega1608", "hvupdi", "0", "megaAVR 0-series datasheet: PDI/UPDI pin of its own"},
    {"ATmega1609", "hvupdi", "0", "megaAVR 0-series datasheet: PDI/UPDI pin of its own"},
    // The peer gives every part of its families the same fuse list; only
    // the parts with a timer/counter D have TCD0CFG.
    {"tinyAVR 0-series", "fuse.4", "0x1284 tcd0cfg", "no TCD0 in the 0-series"},
    {"tinyAVR 2-series", "fuse.4", "0x1284 tcd0cfg", "no TCD0 in the 2-series"},
    {"megaAVR 0-series", "fuse.4", "0x1284 tcd0cfg", "no TCD0 in the megaAVR 0-series"},
};

bool Known(const CUpdiPart& part, const std::string& strFigure, const std::string& strTheirs)
{
    for (const CKnownDifference& known : kKnown)
        if ((std::string(known.pszWho) == part.pszName || std::string(known.pszWho) == part.pszFamily) &&
            strFigure == known.pszFigure && strTheirs == known.pszTheirs)
            return true;
    return false;
}

std::string Hex(unsigned n)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%X", n);
    return sz;
}

std::string Run(const std::string& strCommand, int& nStatus)
{
    std::string strText;
    FILE* pPipe = popen((strCommand + " 2>&1").c_str(), "r");
    if (!pPipe)
    {
        nStatus = -1;
        return strText;
    }
    char sz[4096];
    while (std::fgets(sz, sizeof sz, pPipe))
        strText += sz;
    nStatus = pclose(pPipe);
    return strText;
}

// The peer's avrdude.conf: beside $KORVEXBURNER_PEER_AVRDUDE, else beside the
// avrdude scripts/build-peer.sh built.
std::string PeerConf()
{
    std::string strPeer;
    int nStatus = 0;
    if (const char* psz = std::getenv("KORVEXBURNER_PEER_AVRDUDE"); psz && *psz)
        strPeer = psz;
    else
        strPeer = Run("'" + kSourceDir + "/scripts/build-peer.sh' --path", nStatus);
    while (!strPeer.empty() && (strPeer.back() == '\n' || strPeer.back() == '\r'))
        strPeer.pop_back();
    const std::size_t nSlash = strPeer.rfind('/');
    return nStatus != 0 || nSlash == std::string::npos ? std::string() : strPeer.substr(0, nSlash) + "/avrdude.conf";
}

using Facts = std::map<std::string, std::map<std::string, std::string>>;

Facts ReadFacts(const std::string& strConf, std::string& strError)
{
    std::string strCommand = "'" + std::string(KORVEX_PYTHON3) + "' '" + kSourceDir +
                             "/tests/avr/updi_facts.py' --conf '" + strConf + "'";
    for (const CUpdiPart& part : kUpdiParts)
        strCommand += std::string(" ") + part.pszName;
    int nStatus = 0;
    const std::string strText = Run(strCommand, nStatus);
    if (nStatus != 0)
        strError = strCommand + ":\n" + strText;
    Facts facts;
    std::istringstream lines(strText);
    std::string strLine;
    while (std::getline(lines, strLine))
    {
        const std::size_t nFirst = strLine.find(' ');
        const std::size_t nSecond = strLine.find(' ', nFirst + 1);
        if (nFirst == std::string::npos || nSecond == std::string::npos)
            continue;
        facts[strLine.substr(0, nFirst)][strLine.substr(nFirst + 1, nSecond - nFirst - 1)] =
            strLine.substr(nSecond + 1);
    }
    return facts;
}

std::string Lower(std::string str)
{
    for (char& c : str)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return str;
}

std::string Trimmed(std::string str)
{
    while (!str.empty() && str.back() == ' ')
        str.pop_back();
    return str;
}

// What the row says of each figure the peer has, in the peer's form.
std::map<std::string, std::string> OurFigures(const CUpdiPart& part)
{
    std::map<std::string, std::string> figures;
    char szSignature[16];
    std::snprintf(szSignature, sizeof szSignature, "%02X %02X %02X", part.abySignature[0], part.abySignature[1],
                  part.abySignature[2]);
    figures["signature"] = szSignature;
    figures["nvm_base"] = Hex(part.nNvmCtrlBase);
    figures["family"] = Trimmed(part.pszSibFamily);
    figures["hvupdi"] = std::to_string(part.pin.hv == UpdiHighVoltage::OnUpdiPin ? 0
                                       : part.pin.hv == UpdiHighVoltage::None    ? 1
                                                                                 : 2);
    const auto memory = [](unsigned nBase, unsigned nSize, unsigned nPage) {
        return Hex(nBase) + " " + std::to_string(nSize) + " " + (nPage ? std::to_string(nPage) : "-");
    };
    figures["flash.map"] = memory(part.nFlashBase, part.nFlashBytes, part.nFlashPageBytes);
    figures["eeprom.map"] = memory(part.nEepromBase, part.nEepromBytes, part.nEepromPageBytes);
    figures["userrow.map"] = memory(part.nUserRowBase, part.nUserRowBytes, part.nUserRowBytes);
    figures["lock.map"] = memory(part.nLockBase, part.nLockBytes, 0);
    figures["signature.map"] = memory(part.nSignatureBase, 3, 0);
    figures["fuses.map"] = Hex(part.nFuseBase) + " " + std::to_string(part.nFuseBytes);
    for (const CUpdiFuse& fuse : part.fuses)
        figures["fuse." + std::to_string(fuse.nOffset)] = Hex(part.nFuseBase + fuse.nOffset) + " " + Lower(fuse.pszName);
    return figures;
}
}  // namespace

TEST(UpdiFactsTest, EveryRowAgreesWithThePeer)
{
    const std::string strConf = PeerConf();
    ASSERT_FALSE(strConf.empty()) << "no peer programmer's avrdude.conf: run scripts/build-peer.sh, or set "
                                     "KORVEXBURNER_PEER_AVRDUDE";
    std::string strError;
    Facts facts = ReadFacts(strConf, strError);
    ASSERT_TRUE(strError.empty()) << strError;
    for (const CUpdiPart& part : kUpdiParts)
    {
        ASSERT_TRUE(facts.contains(part.pszName)) << part.pszName << ": the peer does not know it";
        auto theirs = facts.at(part.pszName);
        // The peer's page size of the fuses is how it reads them, not the chip's.
        theirs["fuses.map"] = theirs["fuses.map"].substr(0, theirs["fuses.map"].rfind(' '));
        const std::map<std::string, std::string> ours = OurFigures(part);
        for (const auto& [strFigure, strOurs] : ours)
        {
            std::string strTheirs = theirs.contains(strFigure) ? theirs.at(strFigure) : "(none)";
            // A fuse: its offset and our name among the peer's names for it.
            if (strFigure.starts_with("fuse."))
            {
                const std::string strName = strOurs.substr(strOurs.find(' ') + 1);
                const std::string strOffset = strOurs.substr(0, strOurs.find(' '));
                const bool bNamed = (" " + strTheirs + " ").find(" " + strName + " ") != std::string::npos;
                if (!strTheirs.starts_with(strOffset + " ") || !bNamed)
                    ADD_FAILURE() << part.pszName << ": " << strFigure << ": ours " << strOurs << ", the peer's "
                                  << strTheirs;
                continue;
            }
            if (strTheirs != strOurs && !Known(part, strFigure, strTheirs))
                ADD_FAILURE() << part.pszName << ": " << strFigure << ": ours " << strOurs << ", the peer's "
                              << strTheirs;
        }
        // A fuse the peer has and the row does not.
        for (const auto& [strFigure, strTheirs] : theirs)
            if (strFigure.starts_with("fuse.") && !ours.contains(strFigure) && !Known(part, strFigure, strTheirs))
                ADD_FAILURE() << part.pszName << ": " << strFigure << ": ours (none), the peer's " << strTheirs;
    }
}

// The signature read back names the part; the pin guard refuses exactly the
// values that take the UPDI pin away.
TEST(UpdiFactsTest, LookUpsAndThePinGuard)
{
    const CUpdiPart* pTiny = FindUpdiPart("attiny1614");
    ASSERT_NE(pTiny, nullptr);
    EXPECT_EQ(FindUpdiPartBySignature(std::span<const std::uint8_t, 3>(pTiny->abySignature)), pTiny);
    const CUpdiPart* pMega = FindUpdiPart("ATmega4809");
    const CUpdiPart* pDd = FindUpdiPart("AVR64DD28");
    ASSERT_NE(pMega, nullptr);
    ASSERT_NE(pDd, nullptr);
    EXPECT_EQ(FindUpdiPart("ATtiny1615"), nullptr);
    struct CCase
    {
        const CUpdiPart* pPart;
        unsigned nOffset;
        std::uint8_t byValue;
        bool bKeeps;
    };
    const CCase kCases[] = {
        {pTiny, 5, 0xF6, true},  {pTiny, 5, 0xF2, false}, {pTiny, 5, 0xFA, false}, {pTiny, 2, 0x00, true},
        {pMega, 5, 0x00, true},  {pDd, 5, 0xD0, true},    {pDd, 5, 0xC0, false},
    };
    for (const CCase& c : kCases)
        EXPECT_EQ(KeepsUpdiPin(*c.pPart, c.nOffset, c.byValue), c.bKeeps)
            << c.pPart->pszName << " offset " << c.nOffset << " value " << int(c.byValue);
    // The factory values keep it.
    for (const CUpdiPart& part : kUpdiParts)
        for (const CUpdiFuse& fuse : part.fuses)
            EXPECT_TRUE(KeepsUpdiPin(part, fuse.nOffset, fuse.byFactory)) << part.pszName << " " << fuse.pszName;
}

TEST(UpdiFactsTest, TheSibAsThePeerDecodesIt)
{
    const auto aby = UpdiSib(*FindUpdiPart("ATtiny1614"));
    const std::string strSib(aby.begin(), aby.end());
    // The peer reads the family from bytes 0-7, the NVM version after the
    // colon in 8-10 and the debug version in 11-13.
    EXPECT_EQ(strSib.substr(0, 8), "tinyAVR ");
    EXPECT_EQ(strSib.substr(8, 3), "P:0");
    EXPECT_EQ(strSib.substr(11, 3), "D:0");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(UpdiSib(*FindUpdiPart("AVR128DA28")).data()) + 8, 3), "P:2");
}
