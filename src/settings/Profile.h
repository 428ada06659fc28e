#pragma once

#include <string>

// The private profile: an INI file whose section and key names match without
// regard to case, as the Windows profile functions do. Every read goes to the
// file, so a change made meanwhile by something else is seen at the next read.
// Writes keep the file's other sections, keys and comments and replace the file
// atomically (a new file renamed over the old one).
class CProfile
{
public:
    static constexpr const char* kSection = "KORVEXBURNER";
    static constexpr const char* kLptPort = "LPT PORT";
    static constexpr const char* kDelayBit = "DELAY BIT";
    static constexpr const char* kDelayByte = "DELAY BYTE";
    static constexpr const char* kPortAccess = "PORT ACCESS";
    static constexpr const char* kTiming = "TIMING";
    static constexpr const char* kTargetClockKhz = "TARGET CLOCK KHZ";

    explicit CProfile(std::string strPath);

    // $KORVEXBURNER_PROFILE, else $XDG_CONFIG_HOME/korvexburner.ini, else
    // ~/.config/korvexburner.ini.
    static std::string DefaultPath();

    const std::string& Path() const { return m_strPath; }

    // The stored integer, or nDefault when the file or key is missing or the
    // value is not a decimal number.
    int GetProfileInt(const char* pszSection, const char* pszKey, int nDefault) const;
    bool WriteProfileInt(const char* pszSection, const char* pszKey, int nValue);
    std::string GetProfileString(const char* pszSection, const char* pszKey, const std::string& strDefault) const;
    bool WriteProfileString(const char* pszSection, const char* pszKey, const std::string& strValue);

    // A stored delay as the operations may use it: 0 (not stored) stays 0; a
    // negative or unreadable value becomes 1, a value above 10 becomes 10.
    int GetDelay(const char* pszKey) const;

private:
    std::string m_strPath;
};
