#include "Profile.h"

// Profiles are plain 8-bit text; no character set conversion is wanted.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{
constexpr int kDelayMin = 1;
constexpr int kDelayMax = 10;
constexpr int kUnreadable = -1;

bool LoadIni(const std::string& strPath, CSimpleIniCaseA& ini)
{
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    const SI_Error rc = ini.LoadFile(strPath.c_str());
    return rc >= 0;
}

// Parses signed decimal text with blanks around it; false for anything else.
bool ParseInt(const char* psz, long& nValue)
{
    if (!psz)
        return false;
    char* pEnd = nullptr;
    errno = 0;
    nValue = std::strtol(psz, &pEnd, 10);
    if (pEnd == psz || errno == ERANGE)
        return false;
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
    CSimpleIniCaseA ini;
    if (!LoadIni(m_strPath, ini))
        return nDefault;
    long nValue = 0;
    if (!ParseInt(ini.GetValue(pszSection, pszKey, nullptr), nValue))
        return nDefault;
    return static_cast<int>(nValue);
}

bool CProfile::WriteProfileInt(const char* pszSection, const char* pszKey, int nValue)
{
    return WriteProfileString(pszSection, pszKey, std::to_string(nValue));
}

std::string CProfile::GetProfileString(const char* pszSection, const char* pszKey,
                                       const std::string& strDefault) const
{
    CSimpleIniCaseA ini;
    if (!LoadIni(m_strPath, ini))
        return strDefault;
    const char* psz = ini.GetValue(pszSection, pszKey, nullptr);
    return psz ? std::string(psz) : strDefault;
}

bool CProfile::WriteProfileString(const char* pszSection, const char* pszKey, const std::string& strValue)
{
    CSimpleIniCaseA ini;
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
