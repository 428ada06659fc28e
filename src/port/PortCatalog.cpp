#include "PortCatalog.h"

#include <algorithm>

std::string CPortKind::Forms() const
{
    std::string strForms;
    for (const char* pszForm : apszForms)
        if (pszForm)
            strForms += (strForms.empty() ? "" : ", ") + std::string(pszForm);
    return strForms;
}

const CPortKind* PortCatalog::KindOf(std::string_view strPort)
{
    for (const CPortKind* pKind : kKinds)
        if (pKind->pfnTakes(strPort))
            return pKind;
    return nullptr;
}

const CPortKind& PortCatalog::Row(PortKind kind)
{
    for (const CPortKind* pKind : kKinds)
        if (pKind->kind == kind)
            return *pKind;
    return kParallelPortKind;
}

std::string PortCatalog::Forms()
{
    std::string strForms;
    for (const CPortKind* pKind : kKinds)
        strForms += (strForms.empty() ? "" : ", ") + pKind->Forms();
    return strForms;
}

std::string PortCatalog::PinPortForms()
{
    std::vector<std::string> forms;
    for (const CPortKind* pKind : kKinds)
        if (pKind->Named())
            forms.push_back(pKind->Forms());
    std::string strForms;
    for (std::size_t i = 0; i < forms.size(); ++i)
        strForms += (i == 0 ? "" : i + 1 == forms.size() ? " or " : ", ") + forms[i];
    return strForms;
}

std::string PortCatalog::HelpText(std::size_t nWidth)
{
    std::string strRest;
    for (const CPortKind* pKind : kKinds)
        if (pKind != kKinds[0])
            strRest += std::string(pKind->pszHelp) + "; ";
    // The last sentence is kept on one line: "--port" alone at a line's end reads as an option.
    strRest += "--port\x01help\x01lists\x01those\x01present";
    std::string strText = std::string(kKinds[0]->pszHelp) + ";\n";
    std::string strLine;
    for (std::size_t nStart = 0; nStart < strRest.size();)
    {
        std::size_t nEnd = strRest.find(' ', nStart);
        if (nEnd == std::string::npos)
            nEnd = strRest.size();
        std::string strWord = strRest.substr(nStart, nEnd - nStart);
        std::replace(strWord.begin(), strWord.end(), '\x01', ' ');
        if (!strLine.empty() && strLine.size() + 1 + strWord.size() > nWidth)
        {
            strText += strLine + "\n";
            strLine.clear();
        }
        strLine += (strLine.empty() ? "" : " ") + strWord;
        nStart = nEnd + 1;
    }
    return strText + strLine;
}

std::string PortCatalog::List()
{
    std::string strList;
    for (const CPortKind* pKind : kKinds)
    {
        std::string strNone;
        const std::vector<std::string> ports = pKind->pfnList(strNone);
        for (const std::string& strPort : ports)
            strList += strPort + "\n";
        if (ports.empty())
            strList += strNone + "\n";
    }
    return strList;
}

std::string PortCatalog::PortWords(const std::string& strPort)
{
    const CPortKind* pKind = KindOf(strPort);
    return pKind && pKind->Named() ? pKind->pszPortWords + strPort : "";
}
