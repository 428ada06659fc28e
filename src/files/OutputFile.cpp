#include "OutputFile.h"

bool COutputFile::Create(const std::string& strPath, std::string& strError)
{
    m_strPath = strPath;
    if (m_file.Begin(strPath, false))
        return true;
    strError = "Cannot write " + strPath + ": " + m_file.Fault().Reason() + ".";
    return false;
}

bool COutputFile::Commit(const void* pData, std::size_t nSize, std::string& strError)
{
    if (m_file.Write(pData, nSize) && m_file.Commit())
        return true;
    strError = "Writing " + m_strPath + " failed: " + m_file.Fault().Reason() + ".";
    return false;
}
