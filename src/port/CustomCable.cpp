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

// The lines a buffered cable needs besides the four signals: driven high
// while the programmer owns the port (power) or low (enable), up to four
// each, written "power=2+3".
struct CSupply
{
    const char* pszName;
    Cable::PinList CCable::*pList;
};

constexpr std::array<CSupply, 2> kSupplies{{
    {"power", &CCable::power},
    {"enable", &CCable::enable},
}};

// The longest piece of the user's text a message quotes.
constexpr std::size_t kQuoteChars = 40;

std::string Expected()
{
    return "Write a custom cable as custom:sck=N,mosi=N,miso=N,reset=N with the port's line numbers, and "
           "power=N+N or enable=N+N for the lines a buffered cable holds high or low.";
}

// strText in quotes, or its start when it is long: a message need not say
// back what the user wrote.
std::string Quote(std::string_view strText)
{
    if (strText.size() <= kQuoteChars)
        return "\"" + std::string(strText) + "\"";
    return "\"" + std::string(strText.substr(0, kQuoteChars)) + "...\" (" + std::to_string(strText.size()) +
           " characters)";
}

// A line number, or -1.
int LineNumber(std::string_view number)
{
    int nLine = -1;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), nLine);
    if (number.empty() || result.ec != std::errc{} || result.ptr != number.data() + number.size() || nLine < 0)
        return -1;
    return nLine;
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
        strError = Quote(strText) + " is not a custom cable. " + Expected();
        return false;
    }
    std::unique_ptr<CCustomCable> pNew(new CCustomCable);
    std::array<int, kSignals.size()> anLine;
    anLine.fill(Cable::kNoPin);
    std::array<bool, kSupplies.size()> abSupplyGiven{};
    PinMask used = 0;

    // Takes line nLine for what: false with the message when it cannot.
    const auto take = [&](int nLine, bool bOutput, const std::string& strWhat) {
        const PinMask line = LineBit(nLine);
        if (((bOutput ? lines.outputs : lines.inputs) & line) == 0)
        {
            strError = "Line " + std::to_string(nLine) + " of " + lines.pszPort + " cannot " +
                       (bOutput ? "drive " : "read ") + strWhat + ": " +
                       ((lines.outputs | lines.inputs) & line ? (bOutput ? "it is an input." : "it is an output.")
                                                              : "the port has no such line.");
            return false;
        }
        if (used & line)
        {
            strError = "The custom cable puts two signals on line " + std::to_string(nLine) + ".";
            return false;
        }
        used |= line;
        return true;
    };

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
        std::size_t nSupply = 0;
        while (nSupply < kSupplies.size() && !Names::Same(kSupplies[nSupply].pszName, name))
            ++nSupply;
        if (nSignal == kSignals.size() && nSupply == kSupplies.size())
        {
            strError = Quote(item) + " in the custom cable names no signal. " + Expected();
            return false;
        }

        if (nSupply < kSupplies.size())
        {
            const CSupply& supply = kSupplies[nSupply];
            if (abSupplyGiven[nSupply])
            {
                strError = std::string("The custom cable gives ") + supply.pszName + " twice.";
                return false;
            }
            abSupplyGiven[nSupply] = true;
            Cable::PinList& list = pNew->m_cable.*(supply.pList);
            std::size_t nCount = 0;
            std::string_view pins = number;
            do
            {
                const std::size_t nPlus = pins.find('+');
                const int nLine = LineNumber(pins.substr(0, nPlus));
                pins = nPlus == std::string_view::npos ? std::string_view{} : pins.substr(nPlus + 1);
                if (nLine < 0 || (nPlus != std::string_view::npos && pins.empty()))
                {
                    strError = Quote(item) + " in the custom cable gives no line number. " + Expected();
                    return false;
                }
                if (nCount == list.size())
                {
                    strError = std::string("The custom cable gives more than ") + std::to_string(list.size()) +
                               " " + supply.pszName + " lines.";
                    return false;
                }
                if (!take(nLine, true, supply.pszName))
                    return false;
                list[nCount++] = nLine;
            } while (!pins.empty());
            continue;
        }

        const int nLine = LineNumber(number);
        if (nLine < 0)
        {
            strError = Quote(item) + " in the custom cable gives no line number. " + Expected();
            return false;
        }
        const CSignal& signal = kSignals[nSignal];
        const std::string strSignal = Names::ToLower(signal.pszName);
        if (anLine[nSignal] != Cable::kNoPin)
        {
            strError = "The custom cable gives " + strSignal + " twice.";
            return false;
        }
        if (!take(nLine, signal.bOutput, strSignal))
            return false;
        anLine[nSignal] = nLine;
    }

    for (std::size_t i = 0; i < kSignals.size(); ++i)
    {
        if (anLine[i] == Cable::kNoPin)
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
