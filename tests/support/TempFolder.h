#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The names in a folder, sorted.
inline std::vector<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder under the system's temporary folder ($TMPDIR), made when the
// object is and removed with everything in it when it goes: one for each test
// when it is a member of the test's fixture.
class CTempFolder
{
public:
    explicit CTempFolder(const std::string& strPrefix = "korvex")
    {
        std::string strTemplate = (std::filesystem::temp_directory_path() / (strPrefix + "-XXXXXX")).string();
        if (::mkdtemp(strTemplate.data()))
            m_path = strTemplate;
        else
            ADD_FAILURE() << "cannot make a temporary folder from " << strTemplate;
    }
    ~CTempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    operator const std::filesystem::path&() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }
    std::string string() const { return m_path.string(); }
    std::vector<std::string> Entries() const { return FolderEntries(m_path); }

private:
    std::filesystem::path m_path;
};
