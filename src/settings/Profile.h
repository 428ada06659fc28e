#pragma once

#include <memory>
#include <optional>
#include <string>

// The private profile: an INI file whose section and key names match without
// regard to case, as the Windows profile functions do. Every read goes to the
// file, so a change made meanwhile by something else is seen at the next read.
// A write changes the one line of its key and keeps every other line where it
// was, with the byte-order mark, and replaces the file atomically (through a
// symbolic link, beside the file the link points to). A profile that is not a
// regular file reads as empty and is never opened in a way that could wait.
//
// A profile made by InMemory holds the file's text instead: it reads and edits
// that text exactly as the file's would be read and edited, parses it once per
// change, and never touches a file.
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
    static constexpr const char* kPart = "PART";
    // The parallel port's cable; each kind of port of pins keeps its own.
    static constexpr const char* kCable = "CABLE";
    static constexpr const char* kFtdiCable = "FTDI CABLE";
    static constexpr const char* kGpioCable = "GPIO CABLE";
    // A port that is not a parallel port: "ftdi", "ftdi:SERIAL" or "gpiochipN";
    // it wins over LPT PORT while it is set.
    static constexpr const char* kPinPort = "PIN PORT";

    explicit CProfile(std::string strPath);
    // A profile whose file would hold strText (byte-order mark included).
    static CProfile InMemory(std::string strText);
    // The text of a profile made by InMemory, with the writes made since.
    const std::string& Text() const { return *m_text; }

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
    // Why the last write failed, naming the file and the system's reason.
    const std::string& WriteError() const { return m_strWriteError; }
    // False, saying why, when the profile exists but cannot be read (a folder,
    // FIFO or device, or a file this user may not read). A missing one is fine.
    bool CheckReadable(std::string& strError) const;

    // A stored delay as the operations may use it: 0 (not stored) stays 0; a
    // negative or unreadable value becomes 1, a value above 10 becomes 10.
    int GetDelay(const char* pszKey) const;

private:
    struct CParsed;
    // The sections and keys as the reads see them; null when the file cannot be read.
    std::shared_ptr<const CParsed> Parsed() const;

    std::string m_strPath;
    std::optional<std::string> m_text;                 // in memory only
    mutable std::shared_ptr<const CParsed> m_pParsed;  // in memory only: the parse of m_text
    std::string m_strWriteError;
};
