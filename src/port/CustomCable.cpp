#include "CustomCable.h"

#include "Names.h"

#include <array>
#include <charconv>

namespace
{
struct CSignal
{
    const char* pszName;
    Cable::Line CCable::*pLine;
    bool bOutput;  // driven by the port; MISO is sampled
};

constexpr std::array<CSignal, 4> kSignals{{
    {"sck", &CCable::sck, true},
    {"mosi", &CCable::mosi, true},
    {"miso", &CCable::miso, false},
    {"reset", &CCable::reset, true},
}};

std::string Expected()
{
    return "Write a custom cable as custom:sck=N,mosi=N,miso=N,reset=N with the port's line numbers.";
}
}  // namespace

bool CCustomCable::IsCustom(std::string_view strText)
{
    return strText.size() >= kPrefix.size() && Names::Same(strText.substr(0, kPrefix.size()), kPrefix);
}

bool CCustomCable::Parse(std::string_view strText, const CPortLines& lines, std::unique_ptr<CCustomCable>& pCable,
                         std::string& strError)
{
    if (!IsCustom(strText))
    {
        strError = "\"" + std::string(strText) + "\" is not a custom cable. " + Expected();
        return false;
    }
    std::unique_ptr<CCustomCable> pNew(new CCustomCable);
    std::array<int, kSignals.size()> anLine;
    anLine.fill(-1);
    PinMask used = 0;

    std::string_view rest = strText.substr(kPrefix.size());
    while (!rest.empty())
    {
        const std::size_t nComma = rest.find(',');
        const std::string_view item = rest.substr(0, nComma);
        rest = nComma == std::string_view::npos ? std::string_view{} : rest.substr(nComma + 1);
        if (nComma != std::string_view::npos && rest.empty())
        {
            strError = "The custom cable ends in a comma. " + Expected();
            return false;
        }

        const std::size_t nEquals = item.find('=');
        const std::string_view name = item.substr(0, nEquals);
        const std::string_view number = nEquals == std::string_view::npos ? std::string_view{} : item.substr(nEquals + 1);
        std::size_t nSignal = 0;
        while (nSignal < kSignals.size() && !Names::Same(kSignals[nSignal].pszName, name))
            ++nSignal;
        if (nSignal == kSignals.size())
        {
            strError = "\"" + std::string(item) + "\" in the custom cable names no signal. " + Expected();
            return false;
        }
        int nLine = -1;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), nLine);
        if (number.empty() || result.ec != std::errc{} || result.ptr != number.data() + number.size() || nLine < 0 ||
            nLine >= kMaxLines)
        {
            strError = "\"" + std::string(item) + "\" in the custom cable gives no line number. " + Expected();
            return false;
        }
        const CSignal& signal = kSignals[nSignal];
        const std::string strSignal = Names::ToLower(signal.pszName);
        if (anLine[nSignal] >= 0)
        {
            strError = "The custom cable gives " + strSignal + " twice.";
            return false;
        }
        const PinMask line = LineBit(nLine);
        if (((signal.bOutput ? lines.outputs : lines.inputs) & line) == 0)
        {
            strError = "Line " + std::to_string(nLine) + " of " + lines.pszPort + " cannot " +
                       (signal.bOutput ? "drive " : "read ") + strSignal + ": " +
                       ((lines.outputs | lines.inputs) & line ? (signal.bOutput ? "it is an input." : "it is an output.")
                                                              : "the port has no such line.");
            return false;
        }
        if (used & line)
        {
            strError = "The custom cable puts two signals on line " + std::to_string(nLine) + ".";
            return false;
        }
        used |= line;
        anLine[nSignal] = nLine;
    }

    for (std::size_t i = 0; i < kSignals.size(); ++i)
    {
        if (anLine[i] < 0)
        {
            strError = "The custom cable gives no line for " + Names::ToLower(kSignals[i].pszName) + ". " + Expected();
            return false;
        }
        pNew->m_cable.*(kSignals[i].pLine) = Cable::Pin(anLine[i]);
    }
    pNew->m_strText = Names::ToLower(strText);
    pNew->m_cable.pszName = pNew->m_strText.c_str();
    pNew->m_cable.pszTitle = "a cable of your own";
    pNew->m_cable.kind = lines.kind;
    pCable = std::move(pNew);
    return true;
}
