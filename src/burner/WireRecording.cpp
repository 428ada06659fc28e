#include "WireRecording.h"

#include "SerialLink.h"

CWireRecording::~CWireRecording()
{
    Stop();
    m_file.Discard();
}

std::vector<std::pair<std::string, PinMask>> CWireRecording::Signals(const CCable& cable)
{
    std::vector<std::pair<std::string, PinMask>> signals = {
        {"SCK", cable.sck.Bit()}, {"MOSI", cable.mosi.Bit()}, {"MISO", cable.miso.Bit()}, {"RESET", cable.reset.Bit()}};
    for (const int nPin : cable.power)
    {
        if (nPin < 0)
            break;
        signals.emplace_back("POWER_" + std::to_string(nPin), LineBit(nPin));
    }
    for (const int nPin : cable.enable)
    {
        if (nPin < 0)
            break;
        signals.emplace_back("ENABLE_" + std::to_string(nPin), LineBit(nPin));
    }
    return signals;
}

bool CWireRecording::Start(CSerialLink& link, const std::string& strPath, long long nOriginNs, std::string& strError)
{
    Stop();
    const CCable& cable = *link.m_pCable;
    std::vector<std::string> names;
    m_lines.clear();
    PinMask watched = 0;
    for (const auto& [strName, line] : Signals(cable))
    {
        names.push_back(strName);
        m_lines.push_back(line);
        watched |= line;
    }
    const std::string strComment = std::string("the lines of the cable ") + cable.pszName + ", SCK " +
                                   std::to_string(cable.sck.nPin) + ", MOSI " + std::to_string(cable.mosi.nPin) +
                                   ", MISO " + std::to_string(cable.miso.nPin) + ", RESET " +
                                   std::to_string(cable.reset.nPin);
    if (!m_file.Begin(strPath, names, strComment, strError))
        return false;
    m_nOriginNs = nOriginNs;
    m_pLink = &link;
    m_pPort = std::make_unique<CRecordingPinPort>(link.PinPort(), watched, *this);
    link.SetPinPort(*m_pPort);
    return true;
}

void CWireRecording::Stop()
{
    if (!m_pPort)
        return;
    // Unless someone gave the link another port meanwhile.
    if (&m_pLink->PinPort() == m_pPort.get())
        m_pLink->SetPinPort(m_pPort->Inner());
    m_pPort.reset();
    m_pLink = nullptr;
}

bool CWireRecording::Finish(std::string& strError)
{
    Stop();
    return m_file.Commit(strError);
}

void CWireRecording::OnLines(long long nTimeNs, PinMask lines, PinMask levels)
{
    if (m_nOriginNs < 0)
        m_nOriginNs = nTimeNs;
    for (std::size_t i = 0; i < m_lines.size(); ++i)
    {
        if (lines & m_lines[i])
            m_file.Change(nTimeNs - m_nOriginNs, i, (levels & m_lines[i]) != 0);
    }
}
