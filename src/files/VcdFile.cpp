#include "VcdFile.h"

namespace
{
// The short names a dump gives its signals: one printable character each.
std::string Code(std::size_t nSignal)
{
    return std::string(1, static_cast<char>('!' + nSignal));
}
}  // namespace

bool CVcdFile::Begin(const std::string& strPath, const std::vector<std::string>& names, const std::string& strComment,
                     std::string& strError)
{
    m_strPath = strPath;
    m_bFailed = false;
    if (!m_file.Begin(strPath, false))
    {
        strError = FailureText();
        return false;
    }
    m_bOpen = true;
    m_strBuffer = "$comment " + strComment + " $end\n$timescale 1 ns $end\n$scope module cable $end\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        m_strBuffer += "$var wire 1 " + Code(i) + " " + names[i] + " $end\n";
    m_strBuffer += "$upscope $end\n$enddefinitions $end\n#0\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        m_strBuffer += "x" + Code(i) + "\n";
    m_levels.assign(names.size(), -1);
    m_changedAt.assign(names.size(), -1);
    m_nTimeNs = 0;
    return true;
}

void CVcdFile::Change(long long nTimeNs, std::size_t nSignal, bool bHigh)
{
    if (!m_bOpen || nSignal >= m_levels.size() || m_levels[nSignal] == (bHigh ? 1 : 0))
        return;
    if (nTimeNs < m_nTimeNs)
        nTimeNs = m_nTimeNs;
    if (m_changedAt[nSignal] == nTimeNs && nTimeNs > 0)
        ++nTimeNs;
    if (nTimeNs != m_nTimeNs)
    {
        m_nTimeNs = nTimeNs;
        m_strBuffer += "#" + std::to_string(nTimeNs) + "\n";
    }
    m_levels[nSignal] = bHigh ? 1 : 0;
    m_changedAt[nSignal] = nTimeNs;
    m_strBuffer += (bHigh ? "1" : "0") + Code(nSignal) + "\n";
    if (m_strBuffer.size() >= kChunk)
        Flush();
}

bool CVcdFile::Flush()
{
    if (!m_bFailed && !m_strBuffer.empty() && !m_file.Write(m_strBuffer.data(), m_strBuffer.size()))
        m_bFailed = true;
    m_strBuffer.clear();
    return !m_bFailed;
}

bool CVcdFile::Commit(std::string& strError)
{
    if (!m_bOpen)
        return true;
    m_strBuffer += "#" + std::to_string(m_nTimeNs + 1) + "\n";
    m_bOpen = false;
    if (!Flush() || !m_file.Commit())
    {
        strError = FailureText();
        m_file.Discard();
        return false;
    }
    return true;
}

void CVcdFile::Discard()
{
    m_bOpen = false;
    m_strBuffer.clear();
    m_file.Discard();
}

std::string CVcdFile::FailureText() const
{
    return "Cannot write the wire recording " + m_strPath + ": " + m_file.Fault().Reason() + ".";
}
