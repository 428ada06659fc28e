#include "CliPanel.h"

#include <utility>

namespace
{
constexpr int kBarWidth = 30;
}

CCliPanel::CCliPanel(std::FILE* pOut, std::FILE* pErr, bool bProgressBar, std::function<int()> pfnStoredPort,
                     std::string strNoPortHint)
    : m_pOut(pOut), m_pErr(pErr), m_bProgressBar(bProgressBar), m_pfnStoredPort(std::move(pfnStoredPort)),
      m_strNoPortHint(std::move(strNoPortHint))
{
}

CCliPanel::~CCliPanel()
{
    EndProgress();
}

void CCliPanel::MessageBox(const std::string& strText)
{
    PrintBox(strText);
    m_bReportedFailure = true;
}

bool CCliPanel::Confirm(const std::string& strText)
{
    if (m_bForce)
    {
        PrintBox(strText + "\nWritten anyway: --force was given.");
        return true;
    }
    MessageBox(strText + "\nNothing was written: give --force to write it anyway.");
    return false;
}

void CCliPanel::Notice(const std::string& strText)
{
    PrintBox(strText);
}

void CCliPanel::PrintBox(const std::string& strText)
{
    EndProgress();
    // One line a box: the loader's "File not intel hex format\n" carries its own
    // line end, and the lines of a longer box are joined with blanks, one blank
    // for the empty line that sets a paragraph apart.
    std::string strLine;
    bool bAfterLineEnd = false;
    for (const char c : strText)
    {
        if (c == '\n' || c == '\r')
        {
            bAfterLineEnd = true;
            continue;
        }
        if (bAfterLineEnd && !strLine.empty())
            strLine += ' ';
        bAfterLineEnd = false;
        strLine += c;
    }
    std::fprintf(m_pErr, "%s\n", strLine.c_str());
    std::fflush(m_pErr);
}

void CCliPanel::Progress(const std::string& strStatus, int, int, int nPercent)
{
    if (m_bProgressBar && nPercent != kNoPercent)
        DrawProgress(strStatus, nPercent);
}

void CCliPanel::SetWindowText(const std::string& strText)
{
    if (m_bHoldNext)
    {
        m_bHoldNext = false;
        m_strHeld = strText;
        return;
    }
    EndProgress();
    if (!m_strHeld.empty())
    {
        std::fprintf(m_pOut, "%s\n", m_strHeld.c_str());
        m_strHeld.clear();
    }
    std::fprintf(m_pOut, "%s\n", strText.c_str());
    // Flushed line by line so that standard output and standard error keep
    // their order when both go to one place.
    std::fflush(m_pOut);
}

void CCliPanel::DrawProgress(const std::string& strLabel, int nPercent)
{
    if (m_bBarShown && strLabel == m_strBarLabel && nPercent == m_nBarPercent)
        return;
    m_strBarLabel = strLabel;
    m_nBarPercent = nPercent;
    const int nClamped = nPercent < 0 ? 0 : (nPercent > 100 ? 100 : nPercent);
    const int nFilled = nClamped * kBarWidth / 100;
    std::string strBar(static_cast<std::size_t>(nFilled), '#');
    strBar.append(static_cast<std::size_t>(kBarWidth - nFilled), '.');
    std::fprintf(m_pErr, "\r%s [%s] %3d%%", strLabel.c_str(), strBar.c_str(), nPercent);
    std::fflush(m_pErr);
    m_bBarShown = true;
}

void CCliPanel::EndProgress()
{
    if (!m_bBarShown)
        return;
    // Carriage return and erase to the end of the line: the bar leaves no trace.
    std::fputs("\r\x1b[K", m_pErr);
    std::fflush(m_pErr);
    m_bBarShown = false;
    m_nBarPercent = -1;
}

int CCliPanel::StoredPort()
{
    return m_pfnStoredPort();
}

void CCliPanel::PortSelected(int nPort)
{
    if (nPort != 0)
        return;
    EndProgress();
    std::fprintf(m_pErr, "%s\n", m_strNoPortHint.c_str());
    std::fflush(m_pErr);
    m_bReportedFailure = true;
}
