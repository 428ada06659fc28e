#include "FuseBits.h"
#include "IspInstructions.h"
#include "Memories.h"
#include "Parts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Every part's row against two sources that are not ours: avr-libc's io
// header, as avr-gcc includes it for the part, and the peer programmer's
// avrdude.conf. outside_facts.py reads both at test time; this compares.
namespace
{
const std::string kSourceDir = KORVEX_SOURCE_DIR;

// What a source says that the row does not, known and explained: the source's
// value is taken as agreeing. Each was checked against the part's datasheet.
struct CKnownDifference
{
    const char* pszPart;
    const char* pszFigure;
    const char* pszTheirs;
    const char* pszWhy;
};
constexpr CKnownDifference kKnown[] = {
    // avr-libc's LFUSE_DEFAULT lists the CKSEL bits the factory leaves
    // unprogrammed where it means the programmed ones, or SUT as 00.
    {"ATmega324PA", "libc.default.low", "42", "datasheet: SUT1..0 = 10, 0x62"},
    {"ATmega644PA", "libc.default.low", "42", "datasheet: SUT1..0 = 10, 0x62"},
    {"ATmega1284P", "libc.default.low", "42", "datasheet: SUT1..0 = 10, 0x62"},
    {"ATmega1284P", "libc.default.high", "9D", "datasheet: BOOTSZ1..0 = 00, 0x99"},
    {"ATmega8535", "libc.default.low", "C1", "datasheet: SUT1..0 = 10, 0xE1"},
    {"ATmega32U4", "libc.default.low", "51", "datasheet: CKSEL3..0 = 1110, SUT1..0 = 01, 0x5E"},
    {"ATmega32U4", "libc.default.high", "DD", "datasheet: BOOTSZ1..0 = 00, JTAGEN programmed, 0x99"},
    {"ATmega32U4", "libc.default.ext", "FF", "the factory programs HWBE and a brown-out level, 0xF3"},
    {"ATmega16U2", "libc.default.low", "41", "datasheet: CKSEL3..0 = 1110, SUT1..0 = 01, 0x5E"},
    {"ATmega16U2", "libc.default.ext", "FF", "the factory programs HWBE and a brown-out level, 0xF4"},
    {"ATmega16U4", "libc.default.low", "41", "datasheet: CKSEL3..0 = 1110, SUT1..0 = 01, 0x5E"},
    {"ATmega16U4", "libc.default.ext", "FF", "the factory programs HWBE and a brown-out level, 0xF3"},
    {"ATmega8U2", "libc.default.low", "41", "datasheet: CKSEL3..0 = 1110, SUT1..0 = 01, 0x5E"},
    {"ATmega8U2", "libc.default.ext", "FF", "the factory programs HWBE and a brown-out level, 0xF4"},
    {"ATmega32U2", "libc.default.low", "41", "datasheet: CKSEL3..0 = 1110, SUT1..0 = 01, 0x5E"},
    {"ATmega32U2", "libc.default.ext", "FF", "the factory programs HWBE and a brown-out level, 0xF4"},
    {"AT90USB82", "libc.signature", "(none)", "avr-libc's iousb82.h has no SIGNATURE_n; datasheet: 1E 93 82"},
    {"AT90USB646", "libc.default.low", "62", "the factory's USB boot loader runs on the crystal, 0x5E"},
    {"AT90USB1286", "libc.default.low", "62", "the factory's USB boot loader runs on the crystal, 0x5E"},
    {"ATmega16A", "libc.default.low", "C1", "datasheet: SUT1..0 = 10, 0xE1"},
    {"ATmega164P", "libc.default.low", "42", "datasheet: SUT1..0 = 10, 0x62"},
    {"ATmega164A", "libc.default.low", "42", "datasheet: SUT1..0 = 10, 0x62"},
    {"ATmega644", "libc.default.low", "42", "datasheet: SUT1..0 = 10, 0x62"},
    {"ATmega164A", "libc.signature", "1E 94 0A", "datasheet and the peer: the ATmega164A is 1E 94 0F"},
    {"ATtiny2313A", "libc.default.low", "62", "datasheet: the 8 MHz RC oscillator (CKSEL3..0 = 0100) / 8, 0x64"},
    // The header the ATmega164P shares with the ATmega164A gives the A's signature.
    {"ATmega164P", "libc.signature", "1E 94 0F", "datasheet: the ATmega164P is 1E 94 0A, the 164A 1E 94 0F"},
    // avr-libc gives the ATmega48P boot lock bits; it has no boot section.
    {"ATmega48P", "libc.lock", "LB BLB0 BLB1", "datasheet: the ATmega48P has LB2..1 only"},
    {"ATmega32M1", "libc.default.low", "41", "datasheet: the 8 MHz RC oscillator / 8, SUT1..0 = 10, 0x62"},
    {"ATmega64M1", "libc.default.low", "41", "datasheet: the 8 MHz RC oscillator / 8, SUT1..0 = 10, 0x62"},
    // The headers the A and P parts share with another give its signature.
    {"ATmega165", "libc.signature", "1E 94 05", "datasheet and the peer: the ATmega165 is 1E 94 10"},
    {"ATmega169A", "libc.signature", "1E 94 05", "datasheet and the peer: the ATmega169A is 1E 94 11"},
    {"ATmega329PA", "libc.signature", "1E 95 03", "datasheet and the peer: the ATmega329PA is 1E 95 0B"},
    {"ATmega325P", "libc.signature", "1E 95 05", "datasheet and the peer: the ATmega325P is 1E 95 0D"},
    {"ATmega3250P", "libc.signature", "1E 95 06", "datasheet and the peer: the ATmega3250P is 1E 95 0E"},
    {"ATmega3290P", "libc.signature", "1E 95 04", "datasheet and the peer: the ATmega3290P is 1E 95 0C"},
    {"ATmega645P", "libc.signature", "1E 96 05", "datasheet and the peer: the ATmega645P is 1E 96 0D"},
    {"ATmega6450P", "libc.signature", "1E 96 06", "datasheet and the peer: the ATmega6450P is 1E 96 0E"},
    {"ATmega6490P", "libc.signature", "1E 96 04", "datasheet and the peer: the ATmega6490P is 1E 96 0C"},
    // The ATmega165/169 headers leave out RSTDISBL, bit 0 of the extended
    // fuse, which the ATmega165PA/169PA headers have (the 165A's has no fuse
    // bits at all); one signature, one datasheet each.
    {"ATmega165", "libc.bits.ext", "BODLEVEL0:1 BODLEVEL1:2 BODLEVEL2:3", "the 165PA's header: RSTDISBL bit 0"},
    {"ATmega165P", "libc.bits.ext", "BODLEVEL0:1 BODLEVEL1:2 BODLEVEL2:3", "the 165PA's header: RSTDISBL bit 0"},
    {"ATmega169", "libc.bits.ext", "BODLEVEL0:1 BODLEVEL1:2 BODLEVEL2:3", "the 169PA's header: RSTDISBL bit 0"},
    {"ATmega169P", "libc.bits.ext", "BODLEVEL0:1 BODLEVEL1:2 BODLEVEL2:3", "the 169PA's header: RSTDISBL bit 0"},
    {"ATmega169A", "libc.bits.ext", "BODLEVEL0:1 BODLEVEL1:2 BODLEVEL2:3", "the 169PA's header: RSTDISBL bit 0"},
    {"ATmega165A", "libc.bits.low", "(none)", "iom165a.h has no fuse bits: the ATmega165's"},
    {"ATmega165A", "libc.bits.high", "(none)", "iom165a.h has no fuse bits: the ATmega165's"},
    {"ATmega165A", "libc.bits.ext", "(none)", "iom165a.h has no fuse bits: the ATmega165's"},
    {"ATmega165A", "libc.default.low", "(none)", "iom165a.h has no fuse bits: the ATmega165's"},
    {"ATmega165A", "libc.default.high", "(none)", "iom165a.h has no fuse bits: the ATmega165's"},
    {"ATmega165A", "libc.default.ext", "(none)", "iom165a.h has no fuse bits: the ATmega165's"},
    // The ATmega649P's header names the extended fuse's bit 0 RESERVED.
    {"ATmega649P", "libc.bits.ext", "RESERVED:0 BODLEVEL0:1 BODLEVEL1:2", "datasheet: bit 0 is RSTDISBL"},
    {"AT90PWM2", "libc.signature", "(none)", "avr-libc's io90pwmx.h has no SIGNATURE_n; datasheet: 1E 93 81"},
    {"AT90PWM216", "conf.mode.flash", "33", "datasheet: Poll RDY/BSY F0 00 xx oo"},
    // The peer gives the RF parts' flash page 50 ms where its ATmega256RFR2
    // (one datasheet with the 64/128RFR2) has the ATmega2561's 4.5 ms.
    {"ATmega128RFA1", "conf.delay.flash", "50000 50000", "datasheet: tWD_FLASH 4.5 ms; RDY/BSY ends it"},
    {"ATmega64RFR2", "conf.delay.flash", "50000 50000", "datasheet: tWD_FLASH 4.5 ms; RDY/BSY ends it"},
    {"ATmega128RFR2", "conf.delay.flash", "50000 50000", "datasheet: tWD_FLASH 4.5 ms; RDY/BSY ends it"},
    {"ATmega644RFR2", "conf.delay.flash", "50000 50000", "datasheet: tWD_FLASH 4.5 ms; RDY/BSY ends it"},
    {"ATmega1284RFR2", "conf.delay.flash", "50000 50000", "datasheet: tWD_FLASH 4.5 ms; RDY/BSY ends it"},
    // The peer's ATmega128RFR2 (and 1284RFR2) inherit the ATmega128RFA1's
    // EEPROM write; its other RFR2 parts have their datasheet's 13 ms.
    {"ATmega128RFR2", "conf.delay.eeprom", "9000 9000", "the RFR2 parts' 13 ms, the longer"},
    {"ATmega1284RFR2", "conf.delay.eeprom", "9000 9000", "the RFR2 parts' 13 ms, the longer"},
    {"ATmega256RFR2", "conf.erase", "18500", "the 55 ms the peer gives the 64/128RFR2, the longer"},
    {"ATmega2564RFR2", "conf.erase", "18500", "the 55 ms the peer gives the 64/128RFR2, the longer"},
    {"ATmega128RFA1", "libc.default.low", "42", "datasheet: SUT1..0 = 10, 0x62"},
    {"ATtiny43U", "conf.erase", "1000", "the ATtiny44A's 4.5 ms, the longer"},
    // The peer's efuse write carries bits 4..0 only.
    {"ATtiny828", "conf.wmask.efuse", "1F", "datasheet: BODPD1..0 bits 7..6, BODACT1..0 bits 5..4"},
    {"ATtiny88", "libc.default.low", "62", "datasheet: the 8 MHz RC oscillator is CKSEL3..0 = 1110, 0x6E"},
    {"ATtiny48", "libc.default.low", "62", "datasheet: the 8 MHz RC oscillator is CKSEL3..0 = 1110, 0x6E"},
    {"ATtiny4313", "libc.default.low", "62", "datasheet: the 8 MHz RC oscillator (CKSEL3..0 = 0100) / 8, 0x64"},
    // The peer forces bits 7..3 of the ATmega162's extended fuse to 1; the
    // datasheet (and avr-libc) has BODLEVEL2..0 in bits 3..1 and M161C in bit 4.
    {"ATmega162", "conf.wmask.efuse", "07", "datasheet: BODLEVEL2..0 bits 3..1, M161C bit 4"},
    // The ATmega16A and 32A also have the EEPROM page instructions; the rows
    // write the EEPROM a byte at a time (C0), which every revision has.
    {"ATmega16", "conf.eeprom_page", "4", "written a byte at a time"},
    {"ATmega32", "conf.eeprom_page", "4", "written a byte at a time"},
    {"ATmega16", "conf.op.eeprom_loadpage_lo", "C1", "written a byte at a time"},
    {"ATmega32", "conf.op.eeprom_loadpage_lo", "C1", "written a byte at a time"},
    {"ATmega16", "conf.op.eeprom_writepage", "C2", "written a byte at a time"},
    {"ATmega32", "conf.op.eeprom_writepage", "C2", "written a byte at a time"},
    // The peer polls these by data; they have Poll RDY/BSY, which the rows use.
    {"ATmega164PA", "conf.mode.flash", "33", "datasheet: Poll RDY/BSY F0 00 xx oo"},
    {"ATmega324PA", "conf.mode.flash", "33", "datasheet: Poll RDY/BSY F0 00 xx oo"},
    {"ATmega644PA", "conf.mode.flash", "33", "datasheet: Poll RDY/BSY F0 00 xx oo"},
    {"ATmega164A", "conf.mode.flash", "33", "datasheet: Poll RDY/BSY F0 00 xx oo"},
    {"ATmega324A", "conf.mode.flash", "33", "datasheet: Poll RDY/BSY F0 00 xx oo"},
    {"ATmega324P", "conf.mode.flash", "33", "datasheet: Poll RDY/BSY F0 00 xx oo"},
    {"ATmega644", "conf.mode.flash", "33", "datasheet: Poll RDY/BSY F0 00 xx oo"},
    {"ATmega324PB", "conf.mode.flash", "33", "datasheet: Poll RDY/BSY F0 00 xx oo"},
    // The peer's ATmega324PB keeps its parent's extended fuse write, bits 2..0.
    {"ATmega324PB", "conf.wmask.efuse", "07", "datasheet: CFD bit 3, as the ATmega328PB's"},
    // The peer describes these three by the ATtiny26's lock write, its bits
    // in the second byte; their datasheet has AC E0 xx data like the others.
    {"ATtiny261A", "conf.op.lock_write", "AC FC", "datasheet: Write Lock bits AC E0 xx ii"},
    {"ATtiny461A", "conf.op.lock_write", "AC FC", "datasheet: Write Lock bits AC E0 xx ii"},
    {"ATtiny861A", "conf.op.lock_write", "AC FC", "datasheet: Write Lock bits AC E0 xx ii"},
    {"ATtiny261A", "conf.wbyte.lock", "1", "datasheet: the lock bits in the fourth byte"},
    {"ATtiny461A", "conf.wbyte.lock", "1", "datasheet: the lock bits in the fourth byte"},
    {"ATtiny861A", "conf.wbyte.lock", "1", "datasheet: the lock bits in the fourth byte"},
    // The ATtiny26 has no SPM: its header gives no page size.
    {"ATtiny26", "libc.page", "(none)", "the peer and the datasheet: 32-byte pages"},
};

// What neither source holds, the datasheets' alone and so not checked here:
// what each field's values mean; the clock sources CKSEL selects (among them
// the RF parts' transceiver crystal at 011x, the PB parts' missing full-swing
// oscillator, the ATtiny26's PLL clock); the boot section sizes (the ATtiny828's
// mended from Microchip's device description, which the suite does not have);
// that the PB parts' CFD is active high, 0 leaving the detector off.
//
// Parts Debian's avr-libc has no header for: their rows stand on the peer's
// configuration and on the datasheet, which gives what the peer has not.
struct CNoHeader
{
    const char* pszPart;
    const char* pszDatasheet;
};
constexpr CNoHeader kNoHeader[] = {
    {"ATmega328PB", "the fuse bits and factory values (0x62, 0xD9, 0xF7: CFD programmed, the detector off), the clock sources"},
    {"ATmega324PB", "the fuse bits and factory values (0x62, 0x99, 0xF7: CFD programmed, the detector off), the clock sources"},
    // Logic Green's clones: the peer's ATmega88, 168 and 328 under the
    // originals' P signatures; the rows are those ATmega rows.
    {"LGT8F88P", "none: the ATmega88's facts, as the peer gives them"},
    {"LGT8F168P", "none: the ATmega168's facts, as the peer gives them"},
    {"LGT8F328P", "none: the ATmega328's facts, as the peer gives them"},
    // Debian's avr-gcc knows neither: the ATtiny828 and 1634 with a factory-calibrated oscillator.
    {"ATtiny828R", "the ATtiny828's datasheet, its oscillator calibrated tighter"},
    {"ATtiny1634R", "the ATtiny1634's datasheet, its oscillator calibrated tighter"},
};

bool NoHeader(const std::string& strPart)
{
    for (const CNoHeader& part : kNoHeader)
        if (strPart == part.pszPart)
            return true;
    return false;
}

// A difference listed for the part or for its row (an alias differs where the
// row's name does).
bool Known(const CPart& part, const std::string& strPart, const std::string& strFigure, const std::string& strTheirs)
{
    for (const CKnownDifference& known : kKnown)
        if ((strPart == known.pszPart || part.pszName == std::string(known.pszPart)) &&
            strFigure == known.pszFigure && strTheirs == known.pszTheirs)
            return true;
    return false;
}

std::string Hex(unsigned n)
{
    char sz[8];
    std::snprintf(sz, sizeof sz, "%02X", n);
    return sz;
}

std::string Bytes(std::initializer_list<unsigned> bytes)
{
    std::string str;
    for (unsigned n : bytes)
        str += (str.empty() ? "" : " ") + Hex(n);
    return str;
}

// The peer's avrdude.conf: beside $KORVEXBURNER_PEER_AVRDUDE, else beside the
// avrdude scripts/build-peer.sh built.
std::string PeerConf()
{
    std::string strPeer;
    if (const char* psz = std::getenv("KORVEXBURNER_PEER_AVRDUDE"); psz && *psz)
        strPeer = psz;
    else if (FILE* pPipe = popen(("'" + kSourceDir + "/scripts/build-peer.sh' --path 2>/dev/null").c_str(), "r"))
    {
        char sz[4096];
        while (std::fgets(sz, sizeof sz, pPipe))
            strPeer += sz;
        pclose(pPipe);
        while (!strPeer.empty() && (strPeer.back() == '\n' || strPeer.back() == '\r'))
            strPeer.pop_back();
    }
    const std::size_t nSlash = strPeer.rfind('/');
    return nSlash == std::string::npos ? std::string() : strPeer.substr(0, nSlash) + "/avrdude.conf";
}

// The part's name and its aliases: each is the same chip, so both sources
// must say of each what they say of the row.
std::vector<std::string> Names(const CPart& part)
{
    std::vector<std::string> names{part.pszName};
    std::istringstream aliases(part.pszAliases);
    std::string strAlias;
    while (aliases >> strAlias)
        names.push_back(strAlias);
    return names;
}

// part -> figure -> value, as outside_facts.py prints them.
using Facts = std::map<std::string, std::map<std::string, std::string>>;

Facts ReadFacts(const std::string& strConf, std::string& strError)
{
    std::string strCommand = "'" + std::string(KORVEX_PYTHON3) + "' '" + kSourceDir +
                             "/tests/avr/outside_facts.py' --avr-gcc '" + KORVEX_AVR_GCC + "' --conf '" + strConf + "'";
    for (const CPart& part : kParts)
        for (const std::string& strName : Names(part))
            strCommand += " " + strName;
    Facts facts;
    FILE* pPipe = popen((strCommand + " 2>&1").c_str(), "r");
    if (!pPipe)
        return facts;
    std::string strText;
    char sz[4096];
    while (std::fgets(sz, sizeof sz, pPipe))
        strText += sz;
    if (pclose(pPipe) != 0)
        strError = strCommand + ":\n" + strText;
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

// The bits of a byte as "NAME:bit" in the order of their bits. avr-libc names
// some parts' low fuse SUT_CKSEL0..5 (or 0..4 with one SUT bit): CKSEL3..0
// and SUT1..0 (SUT) as the datasheets and the rows name them.
std::string OurBits(const CConfigLayout& layout)
{
    std::map<int, std::string> bits;
    for (const CConfigBit& bit : layout.bits)
        bits[bit.nBit] = bit.pszName;
    std::string str;
    for (const auto& [nBit, strName] : bits)
        str += (str.empty() ? "" : " ") + strName + ":" + std::to_string(nBit);
    return str;
}

std::string TheirBits(std::string str)
{
    // The ATtiny828's header names CKSEL1..0 and SUT1..0 (bits 1..0, 5..4) SUT_CKSEL0..3.
    if (str.find("SUT_CKSEL2:4") != std::string::npos)
        for (const auto& [strFrom, strTo] : {std::pair{"SUT_CKSEL0:", "CKSEL0:"}, std::pair{"SUT_CKSEL1:", "CKSEL1:"},
                                             std::pair{"SUT_CKSEL2:", "SUT0:"}, std::pair{"SUT_CKSEL3:", "SUT1:"}})
            if (const std::size_t n = str.find(strFrom); n != std::string::npos)
                str.replace(n, std::string(strFrom).size(), strTo);
    const bool bOneSut = str.find("SUT_CKSEL4") != std::string::npos && str.find("SUT_CKSEL5") == std::string::npos;
    const auto replace = [&](const std::string& strFrom, const std::string& strTo) {
        if (const std::size_t n = str.find(strFrom); n != std::string::npos)
            str.replace(n, strFrom.size(), strTo);
    };
    // The AT90USB162's header spells RSTDISBL without the I; the ATtiny13's
    // names SELFPRGEN SPMEN, as the ATtiny13A's does not.
    replace("RSTDSBL:", "RSTDISBL:");
    replace("SPMEN:", "SELFPRGEN:");
    for (int n = 0; n < 4; ++n)
        replace("SUT_CKSEL" + std::to_string(n) + ":", "CKSEL" + std::to_string(n) + ":");
    replace("SUT_CKSEL4:", bOneSut ? "SUT:" : "SUT0:");
    replace("SUT_CKSEL5:", "SUT1:");
    // The RFR2 parts' header names the same six bits CKSEL_SUT0..5.
    for (int n = 0; n < 4; ++n)
        replace("CKSEL_SUT" + std::to_string(n) + ":", "CKSEL" + std::to_string(n) + ":");
    replace("CKSEL_SUT4:", "SUT0:");
    replace("CKSEL_SUT5:", "SUT1:");
    return str;
}

int Log2(unsigned n)
{
    int nBits = 0;
    while ((1u << nBits) < n)
        ++nBits;
    return nBits;
}

// The value a row gives for each figure the sources have (those it can be
// held against by equality).
std::map<std::string, std::string> OurFigures(const CPart& part)
{
    std::map<std::string, std::string> figures;
    const std::string strSignature = Bytes({part.abySignature[0], part.abySignature[1], part.abySignature[2]});
    for (const char* pszSource : {"libc.", "conf."})
    {
        const std::string strSource = pszSource;
        figures[strSource + "signature"] = strSignature;
        figures[strSource + "flash"] = std::to_string(part.nFlashBytes);
        figures[strSource + "eeprom"] = std::to_string(part.nEepromBytes);
        figures[strSource + "page"] = std::to_string(part.nPageBytes);
    }
    figures["libc.fuses"] = part.bExtendedFuse ? "3" : "2";
    const std::pair<const char*, const CConfigLayout*> kBytes[] = {
        {"low", &part.low}, {"high", &part.high}, {"ext", &part.ext}};
    for (const auto& [pszByte, pLayout] : kBytes)
        if (!pLayout->bits.empty())
        {
            figures[std::string("libc.bits.") + pszByte] = OurBits(*pLayout);
            // The ATmega163's SPIEN reads as 1 over the cable; the header has it programmed.
            figures[std::string("libc.default.") + pszByte] =
                Hex(pLayout->byFactory & static_cast<std::uint8_t>(~pLayout->byReadsOne));
        }
    std::string strLock;
    for (const char* pszField : {"LB", "BLB0", "BLB1"})
        for (const CConfigField& field : part.lock.fields)
            if (std::string(field.pszName) == pszField)
                strLock += (strLock.empty() ? "" : " ") + std::string(pszField);
    figures["libc.lock"] = strLock;

    figures["conf.eeprom_page"] = std::to_string(part.nEepromPageBytes);
    figures["conf.erase"] = std::to_string(part.timing.nChipEraseUs);
    // The STK500 mode byte of a paged memory: 0x10 timed, 0x20 data polling,
    // 0x40 RDY/BSY, with bit 0 for paged.
    figures["conf.mode.flash"] =
        std::to_string(part.poll == PollKind::Timed ? 0x11 : part.poll == PollKind::DataPolling ? 0x21 : 0x41);
    // Past 128 KB a word address needs more than the instruction's 16 bits.
    figures["conf.abits.flash"] = std::to_string(std::min(16, Log2(part.FlashWords())));
    figures["conf.abits.page"] = std::to_string(Log2(part.PageWords()));
    figures["conf.abits.eeprom"] = std::to_string(Log2(part.nEepromBytes));
    if (part.nEepromPageBytes)
        figures["conf.abits.eeprom_page"] = std::to_string(Log2(part.nEepromPageBytes));
    figures["conf.ext_addr"] = part.FlashWords() > 0x10000 ? "yes" : "no";

    figures["conf.op.chip_erase"] = Bytes({Isp::ChipErase[0], Isp::ChipErase[1]});
    figures["conf.op.pgm_enable"] = Bytes({Isp::ProgrammingEnable[0], Isp::ProgrammingEnable[1]});
    figures["conf.op.flash_read_lo"] = Hex(Isp::kReadLow);
    figures["conf.op.flash_read_hi"] = Hex(Isp::kReadHigh);
    figures["conf.op.flash_loadpage_lo"] = Hex(Isp::kLoadLow);
    figures["conf.op.flash_loadpage_hi"] = Hex(Isp::kLoadHigh);
    figures["conf.op.flash_writepage"] = Hex(Isp::kWritePage);
    if (part.FlashWords() > 0x10000)
        figures["conf.op.flash_load_ext_addr"] = Hex(Isp::kLoadExtendedAddress);
    if (part.nEepromPageBytes)
    {
        figures["conf.op.eeprom_loadpage_lo"] = Hex(Isp::kLoadEepromPage);
        figures["conf.op.eeprom_writepage"] = Hex(Isp::kWriteEepromPage);
    }
    // The memories read a byte at a time, by their rows: the peer names them
    // alike, and a fuse's or the lock's second byte picks which.
    // The part's own rows: the ATtiny26's lock write is a form of its own.
    for (const CByteMemory& tableRow : kByteMemories)
    {
        const CByteMemory& memory = ByteMemoryRow(tableRow.memory, part);
        if (memory.memory == ByteMemory::Calibration || memory.pfnSize(part) == 0)
            continue;  // the peer's configuration has no calibration read for every part
        const bool bOneByte = memory.bWordAddress || memory.memory == ByteMemory::Signature;
        figures["conf.op." + std::string(memory.pszName) + "_read"] =
            bOneByte ? Hex(memory.read[0]) : Bytes({memory.read[0], memory.read[1]});
        if (memory.Writable())
            figures["conf.op." + std::string(memory.pszName) + "_write"] =
                bOneByte ? Hex(memory.write[0]) : Bytes({memory.write[0], memory.write[1]});
        // The byte of a fuse or lock write that carries the value.
        if (memory.Writable() && !memory.bWordAddress)
            figures["conf.wbyte." + std::string(memory.pszName)] = std::to_string(memory.nValueByte);
    }
    return figures;
}

// A write delay of the row against the peer's "min max": within them.
void ExpectDelay(const CPart& part, const std::string& strPart, const std::map<std::string, std::string>& theirs,
                 const std::string& strMemory, unsigned nOurs)
{
    const auto it = theirs.find("conf.delay." + strMemory);
    if (it == theirs.end() || Known(part, strPart, "conf.delay." + strMemory, it->second))
        return;
    unsigned nMin = 0;
    unsigned nMax = 0;
    std::istringstream(it->second) >> nMin >> nMax;
    EXPECT_TRUE(nOurs >= nMin && nOurs <= nMax)
        << strPart << ": write time of " << strMemory << ": ours " << nOurs << " us, the peer's " << nMin << ".."
        << nMax << " us";
}
}  // namespace

TEST(OutsideFactsTest, EveryRowAgreesWithAvrLibcAndThePeer)
{
    ASSERT_FALSE(std::string(KORVEX_AVR_GCC).empty()) << "avr-gcc not found (scripts/install-deps.sh installs gcc-avr)";
    const std::string strConf = PeerConf();
    ASSERT_FALSE(strConf.empty()) << "no peer programmer's avrdude.conf: run scripts/build-peer.sh, or set "
                                     "KORVEXBURNER_PEER_AVRDUDE";
    std::string strError;
    const Facts facts = ReadFacts(strConf, strError);
    ASSERT_TRUE(strError.empty()) << strError;
    for (const CPart& part : kParts)
        for (const std::string& strPart : Names(part))
    {
        ASSERT_TRUE(facts.contains(strPart)) << strPart << ": neither source answered";
        const auto& theirs = facts.at(strPart);
        const bool bNoHeader = theirs.contains("libc.none");
        EXPECT_EQ(bNoHeader, NoHeader(strPart)) << strPart << ": avr-libc's header " << (bNoHeader ? "missing" : "found");
        for (const auto& [strFigure, strOurs] : OurFigures(part))
        {
            if (bNoHeader && strFigure.starts_with("libc."))
                continue;
            const auto it = theirs.find(strFigure);
            const std::string strTheirs = it == theirs.end()                    ? "(none)"
                                          : strFigure.starts_with("libc.bits.") ? TheirBits(it->second)
                                                                                : it->second;
            // The peer's forms name some bits above the memory as address
            // bits too: they must hold at least the address bits we send.
            if (strFigure.starts_with("conf.abits.") && it != theirs.end() && std::stoi(strTheirs) >= std::stoi(strOurs))
                continue;
            if (strTheirs != strOurs && !Known(part, strPart, strFigure, strTheirs))
                ADD_FAILURE() << strPart << ": " << strFigure << ": ours " << strOurs << ", "
                              << (strFigure.starts_with("libc.") ? "avr-libc's " : "the peer's ") << strTheirs;
        }
        // Figures the sources have and the row does not: an extended fuse,
        // an EEPROM page, a Load Extended Address we would not send.
        for (const auto& [strFigure, strTheirs] : theirs)
            if ((strFigure.starts_with("libc.bits.") || strFigure.starts_with("conf.op.")) &&
                !OurFigures(part).contains(strFigure) && !strFigure.starts_with("conf.op.calibration") &&
                !Known(part, strPart, strFigure, strTheirs))
                ADD_FAILURE() << strPart << ": " << strFigure << ": ours (none), the source's " << strTheirs;
        // Every fuse bit avr-libc names is found by name where the header has
        // it: what `info` reads EESAVE (and the programmer SPIEN, CKDIV8) from.
        const std::pair<const char*, ConfigByte> kFuses[] = {
            {"low", ConfigByte::Low}, {"high", ConfigByte::High}, {"ext", ConfigByte::Ext}};
        for (const auto& [pszByte, which] : kFuses)
            if (const auto it = theirs.find(std::string("libc.bits.") + pszByte);
                it != theirs.end() && !Known(part, strPart, std::string("libc.bits.") + pszByte, TheirBits(it->second)))
            {
                std::istringstream bits(TheirBits(it->second));
                std::string strBit;
                while (bits >> strBit)
                {
                    const std::size_t nColon = strBit.find(':');
                    const std::string strName = strBit.substr(0, nColon);
                    const std::optional<CFuseBitPlace> place = FindFuseBit(part, strName);
                    EXPECT_TRUE(place && place->which == which && place->nBit == std::stoi(strBit.substr(nColon + 1)))
                        << strPart << ": " << strName << " found "
                        << (place ? std::string(ConfigByteName(place->which)) + " bit " + std::to_string(place->nBit)
                                  : std::string("nowhere"))
                        << ", avr-libc's " << pszByte << " fuse bit " << strBit.substr(nColon + 1);
                }
            }
        ExpectDelay(part, strPart, theirs, "flash", part.timing.nWritePageUs);
        ExpectDelay(part, strPart, theirs, "eeprom", part.timing.nWriteEepromUs);
        ExpectDelay(part, strPart, theirs, "lfuse", part.timing.nWriteFuseUs);
        ExpectDelay(part, strPart, theirs, "hfuse", part.timing.nWriteFuseUs);
        ExpectDelay(part, strPart, theirs, "efuse", part.timing.nWriteFuseUs);
        ExpectDelay(part, strPart, theirs, "lock", part.timing.nWriteLockUs);
        // The bits a fuse or lock write carries in the peer's form hold all the
        // part uses. Without avr-libc's header, a form that carries less than
        // the whole byte is the one outside word on which bits the part has
        // (the ATmega328PB's CFD): the part uses those and no others.
        const std::pair<const char*, ConfigByte> kWrites[] = {
            {"lfuse", ConfigByte::Low}, {"hfuse", ConfigByte::High}, {"efuse", ConfigByte::Ext}, {"lock", ConfigByte::Lock}};
        for (const auto& [pszMemory, which] : kWrites)
            if (const auto it = theirs.find(std::string("conf.wmask.") + pszMemory); it != theirs.end())
            {
                const unsigned nMask = static_cast<unsigned>(std::stoul(it->second, nullptr, 16));
                const unsigned nUsed = UsedBits(part, which);
                const bool bOthers = bNoHeader && nMask != 0xFF && nUsed != nMask;
                if (((nUsed & ~nMask) != 0 || bOthers) &&
                    !Known(part, strPart, "conf.wmask." + std::string(pszMemory), it->second))
                    ADD_FAILURE() << strPart << ": bits of a " << pszMemory << " write: ours " << Hex(nUsed)
                                  << ", the peer's " << it->second;
            }
    }
}
