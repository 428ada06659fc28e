#include "Profile.h"

// Profiles are plain 8-bit text; no character set conversion is wanted. The
// implementation is compiled here from the header, so no library is linked.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{
constexpr int kDelayMin = 1;
constexpr int kDelayMax = 10;
constexpr int kUnreadable = -1;

// CSimpleIniA matches section and key names without regard to case.
bool LoadIni(const std::string& strPath, CSimpleIniA& ini)
{
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    // key=value with nothing around the '=', as the Windows profile functions write it.
    ini.SetSpaces(false);
    const SI_Error rc = ini.LoadFile(strPath.c_str());
    return rc >= 0;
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

CProfile::CProfile(std::string strPath) : m_strPath(std::move(strPath)) {}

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
    CSimpleIniA ini;
    if (!LoadIni(m_strPath, ini))
        return nDefault;
    int nValue = 0;
    if (!ParseInt(ini.GetValue(pszSection, pszKey, nullptr), nValue))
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
    CSimpleIniA ini;
    if (!LoadIni(m_strPath, ini))
        return strDefault;
    const char* psz = ini.GetValue(pszSection, pszKey, nullptr);
    return psz ? std::string(psz) : strDefault;
}

bool CProfile::WriteProfileString(const char* pszSection, const char* pszKey, const std::string& strValue)
{
    CSimpleIniA ini;
    LoadIni(m_strPath, ini);  // a missing file starts an empty profile
    ini.SetValue(pszSection, pszKey, strValue.c_str());

    std::error_code ec;
    const std::filesystem::path path(m_strPath);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    const std::string strTemp = m_strPath + ".tmp." + std::to_string(getpid());
    std::string strText;
    if (ini.Save(strText) < 0)
        return false;
    FILE* pFile = std::fopen(strTemp.c_str(), "wb");
    if (!pFile)
        return false;
    const bool bWritten = std::fwrite(strText.data(), 1, strText.size(), pFile) == strText.size();
    const bool bSynced = std::fflush(pFile) == 0 && fsync(fileno(pFile)) == 0;
    if (std::fclose(pFile) != 0 || !bWritten || !bSynced || std::rename(strTemp.c_str(), m_strPath.c_str()) != 0)
    {
        std::remove(strTemp.c_str());
        return false;
    }
    return true;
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
