#include "BoardsFile.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace
{
// Where Debian's packages put the cores' boards.txt.
constexpr const char* kInstalledCores[] = {
    "/usr/share/arduino/hardware/arduino/avr/boards.txt",
    "/usr/share/arduino/hardware/mighty-1284p/boards.txt",
};

std::string Trimmed(const std::string& str)
{
    const std::size_t nFirst = str.find_first_not_of(" \t\r");
    if (nFirst == std::string::npos)
        return {};
    return str.substr(nFirst, str.find_last_not_of(" \t\r") - nFirst + 1);
}

// boards.txt writes a fuse byte as 0xFF, 0xff or FF.
std::optional<std::uint8_t> ParseByte(const std::string& strValue)
{
    std::string strDigits = strValue;
    if (strDigits.size() > 2 && strDigits[0] == '0' && (strDigits[1] == 'x' || strDigits[1] == 'X'))
        strDigits.erase(0, 2);
    if (strDigits.empty() || strDigits.size() > 2)
        return std::nullopt;
    unsigned nValue = 0;
    for (const char c : strDigits)
    {
        const int nDigit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                       : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (nDigit < 0)
            return std::nullopt;
        nValue = nValue * 16 + static_cast<unsigned>(nDigit);
    }
    return static_cast<std::uint8_t>(nValue);
}

// build.f_cpu: "16000000L" in Hz.
unsigned ParseClockKhz(std::string strValue)
{
    while (!strValue.empty() && (strValue.back() == 'L' || strValue.back() == 'l' || strValue.back() == 'U' ||
                                 strValue.back() == 'u'))
        strValue.pop_back();
    if (strValue.empty() || strValue.size() > 10 || strValue.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<unsigned>(std::stoull(strValue) / 1000);
}

using Keys = std::map<std::string, std::string>;

CBoard MakeBoard(const std::string& strId, const std::string& strName, const Keys& keys,
                 const std::string& strBootloadersDir)
{
    CBoard board;
    board.strId = strId;
    board.strName = strName;
    const auto Value = [&keys](const char* pszKey) {
        const auto it = keys.find(pszKey);
        return it == keys.end() ? std::string() : it->second;
    };
    board.strMcu = Value("build.mcu");
    board.nClockKhz = ParseClockKhz(Value("build.f_cpu"));
    board.strUploadProtocol = Value("upload.protocol");
    const std::string strSpeed = Value("upload.speed");
    if (const auto [pEnd, ec] = std::from_chars(strSpeed.data(), strSpeed.data() + strSpeed.size(), board.nUploadBaud);
        ec != std::errc() || pEnd != strSpeed.data() + strSpeed.size())
        board.nUploadBaud = 0;
    struct ByteKey
    {
        const char* pszKey;
        std::optional<std::uint8_t> CBoard::*pValue;
    };
    const ByteKey byteKeys[] = {{"bootloader.low_fuses", &CBoard::byLowFuse},
                                {"bootloader.high_fuses", &CBoard::byHighFuse},
                                {"bootloader.extended_fuses", &CBoard::byExtFuse},
                                {"bootloader.unlock_bits", &CBoard::byUnlockBits},
                                {"bootloader.lock_bits", &CBoard::byLockBits}};
    for (const ByteKey& key : byteKeys)
    {
        const std::string strValue = Value(key.pszKey);
        if (strValue.empty())
            continue;
        board.*key.pValue = ParseByte(strValue);
        if (!(board.*key.pValue) && board.strError.empty())
            board.strError = std::string(key.pszKey) + "=" + strValue + " is no byte";
    }
    // The older cores name a folder and a file, the newer a path under bootloaders/.
    std::string strFile = Value("bootloader.file");
    if (!strFile.empty())
    {
        if (const std::string strFolder = Value("bootloader.path"); !strFolder.empty())
            strFile = strFolder + "/" + strFile;
        std::string strError;
        board.strBootloaderFile = BootloaderPath(strBootloadersDir, strFile, strError);
        if (board.strError.empty())
            board.strError = strError;
    }
    return board;
}
}  // namespace

std::string BootloaderPath(const std::string& strBootloadersDir, const std::string& strFile, std::string& strError)
{
    const std::filesystem::path file(strFile);
    bool bUp = false;
    for (const std::filesystem::path& part : file)
        bUp |= part == "..";
    if (file.is_absolute() || bUp || strFile.empty())
    {
        strError = "bootloader.file=" + strFile + " leaves the core's bootloaders folder: refused";
        return {};
    }
    return (std::filesystem::path(strBootloadersDir) / file).string();
}

bool CBoardsFile::Load(const std::string& strFile, std::string& strError)
{
    std::ifstream in(strFile);
    if (!in)
    {
        strError = "Cannot read the boards file " + strFile + ".";
        return false;
    }
    strPath = strFile;
    boards.clear();
    // The board ids in the order of the file, each with its keys; a menu's
    // options with theirs; the menus' option names.
    std::vector<std::string> ids;
    std::map<std::string, Keys> boardKeys;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> options;  // board -> (menu=option, name)
    std::map<std::string, Keys> optionKeys;                                           // "board:menu=option" -> keys
    std::set<std::string> seenOptions;
    std::string strLine;
    while (std::getline(in, strLine))
    {
        strLine = Trimmed(strLine);
        if (strLine.empty() || strLine[0] == '#')
            continue;
        const std::size_t nEq = strLine.find('=');
        const std::size_t nDot = strLine.find('.');
        if (nEq == std::string::npos || nDot == std::string::npos || nDot > nEq)
            continue;
        const std::string strKey = Trimmed(strLine.substr(0, nEq));
        const std::string strValue = Trimmed(strLine.substr(nEq + 1));
        const std::string strBoard = strKey.substr(0, nDot);
        std::string strRest = strKey.substr(nDot + 1);
        if (strBoard == "menu")
            continue;  // the menus' own titles
        if (!boardKeys.contains(strBoard))
            ids.push_back(strBoard);
        Keys& keys = boardKeys[strBoard];
        if (strRest.starts_with("menu."))
        {
            // menu.MENU.OPTION=Name or menu.MENU.OPTION.KEY=value
            const std::size_t nMenuEnd = strRest.find('.', 5);
            if (nMenuEnd == std::string::npos)
                continue;
            const std::size_t nOptionEnd = strRest.find('.', nMenuEnd + 1);
            const std::string strMenu = strRest.substr(5, nMenuEnd - 5);
            const std::string strOption = strRest.substr(nMenuEnd + 1, nOptionEnd == std::string::npos
                                                                            ? std::string::npos
                                                                            : nOptionEnd - nMenuEnd - 1);
            const std::string strVariant = strMenu + "=" + strOption;
            const std::string strVariantId = strBoard + ":" + strVariant;
            if (seenOptions.insert(strVariantId).second)
                options[strBoard].emplace_back(strVariant, "");
            if (nOptionEnd == std::string::npos)
            {
                for (auto& [strName, strTitle] : options[strBoard])
                    if (strName == strVariant)
                        strTitle = strValue;
            }
            else
                optionKeys[strVariantId][strRest.substr(nOptionEnd + 1)] = strValue;
            continue;
        }
        keys[strRest] = strValue;
    }
    const std::string strBootloaders =
        (std::filesystem::path(strFile).parent_path() / "bootloaders").string();
    for (const std::string& strId : ids)
    {
        const Keys& keys = boardKeys[strId];
        const auto itName = keys.find("name");
        const std::string strName = itName == keys.end() ? strId : itName->second;
        if (!options.contains(strId))
        {
            boards.push_back(MakeBoard(strId, strName, keys, strBootloaders));
            continue;
        }
        for (const auto& [strVariant, strTitle] : options[strId])
        {
            Keys merged = keys;
            for (const auto& [strKey, strValue] : optionKeys[strId + ":" + strVariant])
                merged[strKey] = strValue;
            boards.push_back(MakeBoard(strId + ":" + strVariant,
                                       strName + " (" + (strTitle.empty() ? strVariant : strTitle) + ")", merged,
                                       strBootloaders));
        }
    }
    return true;
}

const CBoard* CBoardsFile::Find(const std::string& strId) const
{
    for (const CBoard& board : boards)
        if (board.strId == strId)
            return &board;
    return nullptr;
}

std::vector<std::string> InstalledBoardsFiles()
{
    std::vector<std::string> files;
    for (const char* pszFile : kInstalledCores)
        if (std::filesystem::exists(pszFile))
            files.emplace_back(pszFile);
    return files;
}
