#include "TraceFile.h"

#include <cerrno>
#include <cstring>

CTraceFile::~CTraceFile()
{
    std::string strIgnored;
    Close(strIgnored);
}

bool CTraceFile::Open(const std::string& strPath, std::string& strError)
{
    m_pFile = std::fopen(strPath.c_str(), "w");
    if (!m_pFile)
    {
        strError = "Cannot write the trace file " + strPath + ": " + std::strerror(errno) + ".";
        return false;
    }
    m_strPath = strPath;
    return true;
}

bool CTraceFile::Close(std::string& strError)
{
    if (!m_pFile)
        return true;
    const bool bWriteError = std::ferror(m_pFile) != 0;
    const bool bCloseError = std::fclose(m_pFile) != 0;
    const int nErrno = errno;
    m_pFile = nullptr;
    if (!bWriteError && !bCloseError)
        return true;
    strError = "Writing the trace file " + m_strPath + " failed: " + std::strerror(nErrno) + ".";
    return false;
}

void CTraceFile::OnExchange(const BYTE* pSent, const BYTE* pReceived)
{
    if (!m_pFile)
        return;
    const std::string strMark = m_fnMarker ? m_fnMarker() : std::string();
    std::fprintf(m_pFile, "%02X %02X %02X %02X -> %02X %02X %02X %02X%s\n", pSent[0], pSent[1], pSent[2], pSent[3],
                 pReceived[0], pReceived[1], pReceived[2], pReceived[3], strMark.c_str());
}
