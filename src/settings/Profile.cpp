#include "Profile.h"

#include "AtomicFile.h"
#include "Names.h"

// Profiles are plain 8-bit text; no character set conversion is wanted. The
// implementation is compiled here from the header, so no library is linked.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{
constexpr int kDelayMin = 1;
constexpr int kDelayMax = 10;
constexpr int kUnreadable = -1;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

void StripBom(std::string& strText)
{
    if (strText.starts_with(kUtf8Bom))
        strText.erase(0, kUtf8Bom.size());
}

// The profile's text without its byte-order mark; a missing file is empty.
bool ReadProfile(const std::string& strPath, std::string& strText, CFileFault& fault)
{
    if (!ReadRegularFile(strPath, strText, fault))
        return fault.nErrno == ENOENT;
    StripBom(strText);
    return true;
}

// The lines as the writes see them, for CSimpleIniA: a line ends at a line
// feed, and a carriage return ends none of its own, so a lone one reads as a
// blank. A line that starts with '[' but holds no ']' is neither a section's
// name nor a key: CSimpleIniA would read on past its end for the name and put
// the keys that follow in no section of the file, so it gets it as a comment.
void LinesAsWritten(std::string& strText)
{
    for (std::size_t nPos = 0; nPos < strText.size();)
    {
        const std::size_t nEnd = std::min(strText.find('\n', nPos), strText.size());
        for (std::size_t n = nPos; n < nEnd; ++n)
            if (strText[n] == '\r' && n + 1 != nEnd)
                strText[n] = ' ';
        const std::size_t nFirst = strText.find_first_not_of(" \t\r", nPos);
        if (nFirst < nEnd && strText[nFirst] == '[' && strText.find(']', nFirst) >= nEnd)
            strText[nFirst] = ';';
        nPos = nEnd + 1;
    }
}

// CSimpleIniA matches section and key names without regard to case. The text
// is the file's, without its byte-order mark.
bool LoadIni(std::string strText, CSimpleIniA& ini)
{
    // CSimpleIniA would skip a second byte-order mark and could then take the
    // first line for a section's name; the writes see text that is neither a
    // section nor a key of one, so it gets it as a comment.
    if (strText.starts_with(kUtf8Bom))
        strText[0] = ';';
    LinesAsWritten(strText);
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    return ini.LoadData(strText) >= 0;
}

std::string_view Trim(std::string_view str)
{
    const auto nBegin = str.find_first_not_of(" \t\r");
    if (nBegin == std::string_view::npos)
        return {};
    return str.substr(nBegin, str.find_last_not_of(" \t\r") - nBegin + 1);
}

// Sets one key in the profile's text the way the reads see it: the last line of
// the key in a section of that name is replaced in place; a missing key goes
// after the section's last entry, a missing section to the end. Every other
// line stays as it was, line endings included.
std::string SetKey(const std::string& strText, std::string_view section, std::string_view key,
                   const std::string& strValue)
{
    std::vector<std::string> lines;
    for (std::size_t nPos = 0; nPos < strText.size();)
    {
        const std::size_t nEnd = std::min(strText.find('\n', nPos), strText.size());
        lines.push_back(strText.substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
    }
    bool bFinalNewline = strText.empty() || strText.back() == '\n';
    const std::string strCr = !lines.empty() && lines[0].ends_with('\r') ? "\r" : "";

    constexpr std::size_t kNone = std::string::npos;
    std::size_t nKeyLine = kNone;
    std::size_t nLastEntry = kNone;  // the header or last key of the last section of the name
    bool bInSection = false;
    for (std::size_t n = 0; n < lines.size(); ++n)
    {
        const std::string_view line = Trim(lines[n]);
        if (line.starts_with('['))
        {
            const std::size_t nClose = line.find(']');
            if (nClose == kNone)
                continue;  // no section's name: see LinesAsWritten
            bInSection = Names::Same(Trim(line.substr(1, nClose - 1)), section);
            if (bInSection)
                nLastEntry = n;
        }
        else if (bInSection && !line.empty() && line[0] != ';' && line[0] != '#' && line.find('=') != kNone)
        {
            nLastEntry = n;
            if (Names::Same(Trim(line.substr(0, line.find('='))), key))
                nKeyLine = n;
        }
    }

    if (nKeyLine != kNone)
    {
        std::string& strLine = lines[nKeyLine];
        const std::string strCrOfLine = strLine.ends_with('\r') ? "\r" : "";
        const std::size_t nEqual = strLine.find('=');
        strLine = std::string(Trim(std::string_view(strLine).substr(0, nEqual))) + "=" + strValue + strCrOfLine;
    }
    else
    {
        std::vector<std::string> added;
        std::size_t nAt = nLastEntry + 1;
        if (nLastEntry == kNone)
        {
            nAt = lines.size();
            if (!lines.empty())
                added.push_back(strCr);
            added.push_back("[" + std::string(section) + "]" + strCr);
        }
        added.push_back(std::string(key) + "=" + strValue + strCr);
        if (nAt == lines.size())
            bFinalNewline = true;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(nAt), added.begin(), added.end());
    }

    std::string strResult;
    for (std::size_t n = 0; n < lines.size(); ++n)
        strResult += lines[n] + (n + 1 < lines.size() || bFinalNewline ? "\n" : "");
    return strResult;
}

// The whole text of the profile with one key set: the byte-order mark stays
// where it was; the lines after it are edited, up to a zero byte, where the
// reads stop: what follows it stays as it was.
std::string WithKey(const std::string& strText, std::string_view section, std::string_view key,
                    const std::string& strValue)
{
    const std::size_t nBom = strText.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    const std::size_t nZero = std::min(strText.find('\0', nBom), strText.size());
    return strText.substr(0, nBom) + SetKey(strText.substr(nBom, nZero - nBom), section, key, strValue) +
           strText.substr(nZero);
}

// Parses signed decimal text with blanks around it; false for anything else.
// A number beyond the range of int saturates, so that a huge delay still counts
// as too large rather than wrapping round to a negative one.
bool ParseInt(const char* psz, int& nValue)
{
    if (!psz)
        return false;
    char* pEnd = nullptr;
    const long long nLong = std::strtoll(psz, &pEnd, 10);
    if (pEnd == psz)
        return false;
    nValue = static_cast<int>(std::clamp<long long>(nLong, INT_MIN, INT_MAX));
    while (*pEnd == ' ' || *pEnd == '\t')
        ++pEnd;
    return *pEnd == '\0';
}
}  // namespace

struct CProfile::CParsed
{
    CSimpleIniA ini;
};

CProfile::CProfile(std::string strPath) : m_strPath(std::move(strPath)) {}

CProfile CProfile::InMemory(std::string strText)
{
    CProfile profile("");
    profile.m_text = std::move(strText);
    return profile;
}

std::shared_ptr<const CProfile::CParsed> CProfile::Parsed() const
{
    if (m_text && m_pParsed)
        return m_pParsed;
    std::string strText;
    if (m_text)
    {
        strText = *m_text;
        StripBom(strText);
    }
    else
    {
        CFileFault fault;
        if (!ReadProfile(m_strPath, strText, fault))
            return nullptr;
    }
    auto pParsed = std::make_shared<CParsed>();
    if (!LoadIni(std::move(strText), pParsed->ini))
        return nullptr;
    if (m_text)
        m_pParsed = pParsed;
    return pParsed;
}

std::string CProfile::DefaultPath()
{
    if (const char* psz = std::getenv("KORVEXBURNER_PROFILE"); psz && *psz)
        return psz;
    if (const char* psz = std::getenv("XDG_CONFIG_HOME"); psz && *psz)
        return std::string(psz) + "/korvexburner.ini";
    const char* pszHome = std::getenv("HOME");
    return std::string(pszHome && *pszHome ? pszHome : ".") + "/.config/korvexburner.ini";
}

int CProfile::GetProfileInt(const char* pszSection, const char* pszKey, int nDefault) const
{
    const auto pParsed = Parsed();
    if (!pParsed)
        return nDefault;
    int nValue = 0;
    if (!ParseInt(pParsed->ini.GetValue(pszSection, pszKey, nullptr), nValue))
        return nDefault;
    return nValue;
}

bool CProfile::WriteProfileInt(const char* pszSection, const char* pszKey, int nValue)
{
    return WriteProfileString(pszSection, pszKey, std::to_string(nValue));
}

std::string CProfile::GetProfileString(const char* pszSection, const char* pszKey,
                                       const std::string& strDefault) const
{
    const auto pParsed = Parsed();
    if (!pParsed)
        return strDefault;
    const char* psz = pParsed->ini.GetValue(pszSection, pszKey, nullptr);
    return psz ? std::string(psz) : strDefault;
}

bool CProfile::WriteProfileString(const char* pszSection, const char* pszKey, const std::string& strValue)
{
    if (m_text)
    {
        *m_text = WithKey(*m_text, pszSection, pszKey, strValue);
        m_pParsed.reset();
        return true;
    }
    std::string strText;
    CFileFault fault;
    CAtomicFile file;
    if (!ReadRegularFile(m_strPath, strText, fault) && fault.nErrno != ENOENT)
    {
        m_strWriteError = "Cannot save the settings in " + m_strPath + ": " + fault.Reason() + ".";
        return false;
    }
    strText = WithKey(strText, pszSection, pszKey, strValue);
    if (!file.WriteWhole(m_strPath, strText.data(), strText.size(), true))
    {
        m_strWriteError = "Cannot save the settings in " + m_strPath + ": " + file.Fault().Reason() + ".";
        return false;
    }
    return true;
}

bool CProfile::CheckReadable(std::string& strError) const
{
    if (m_text)
        return true;
    std::string strText;
    CFileFault fault;
    if (ReadProfile(m_strPath, strText, fault))
        return true;
    strError = "Cannot read the profile " + m_strPath + ": " + fault.Reason() +
               ". Make it a file, or name another profile in KORVEXBURNER_PROFILE.";
    return false;
}

int CProfile::GetDelay(const char* pszKey) const
{
    const int nValue = GetProfileInt(kSection, pszKey, kUnreadable);
    if (nValue == kUnreadable && GetProfileString(kSection, pszKey, "").empty())
        return 0;  // missing: the caller stores 1, as at first start
    if (nValue == 0)
        return 0;
    if (nValue < kDelayMin)
        return kDelayMin;
    return nValue > kDelayMax ? kDelayMax : nValue;
}
