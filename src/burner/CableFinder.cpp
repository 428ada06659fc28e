#include "CableFinder.h"

#include "Burner.h"
#include "IspInstructions.h"
#include "Parts.h"

#include <cstdio>

namespace
{
bool SameLines(const CCable& a, const CCable& b)
{
    return a.sck.nPin == b.sck.nPin && a.mosi.nPin == b.mosi.nPin && a.miso.nPin == b.miso.nPin &&
           a.reset.nPin == b.reset.nPin && a.power == b.power && a.enable == b.enable;
}

PinMask UsedLines(const CCable& cable)
{
    return cable.sck.Bit() | cable.mosi.Bit() | cable.miso.Bit() | cable.reset.Bit() | Cable::Lines(cable.power) |
           Cable::Lines(cable.enable);
}

enum class Try : std::uint8_t { NoAnswer, Answer, NoPort };

// One try: reset, Programming Enable and, when it echoes, the signature.
Try TryWiring(CBurner& burner, const CCable& cable, std::array<std::uint8_t, 3>& abySignature)
{
    burner.SetCable(cable, ChoiceSource::User);
    if (!burner.SelectAndClaimPort())
        return Try::NoPort;
    burner.Link().ResetTarget();
    BYTE abyReceive[4] = {};
    burner.Link().ExchangeInstruction(Isp::ProgrammingEnable.data(), abyReceive);
    bool bAnswered = abyReceive[Isp::kEchoIndex] == Isp::kEcho;
    if (bAnswered)
    {
        for (BYTE n = 0; n < Isp::kSignatureBytes; ++n)
        {
            const BYTE abySend[4] = {Isp::kReadSignature, 0x00, n, 0x00};
            burner.Link().ExchangeInstruction(abySend, abyReceive);
            abySignature[n] = abyReceive[3];
        }
        // A chip whose RESET sits low on a line this wiring does not drive
        // answers any wiring of the other three: with RESET high it must not.
        burner.Link().SetResetHigh();
        burner.Link().ExchangeInstruction(Isp::ProgrammingEnable.data(), abyReceive);
        bAnswered = abyReceive[Isp::kEchoIndex] != Isp::kEcho;
    }
    burner.ReleaseTarget();
    burner.ReleasePort();
    return bAnswered ? Try::Answer : Try::NoAnswer;
}

std::string SignatureText(const std::array<std::uint8_t, 3>& aby)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%02X %02X %02X", aby[0], aby[1], aby[2]);
    // The signature came back over ISP: a clone that does not speak it is not
    // the chip. Parts that share it still are named together, none taken.
    const std::vector<const CPart*> parts = PartsAnsweringIsp(aby);
    return std::string(sz) + (parts.empty() ? std::string(" (no part we know)") : " (" + PartNames(parts) + ")");
}

std::string FoundText(const CWiring& wiring, const std::array<std::uint8_t, 3>& abySignature)
{
    const CCable& like = *wiring.pLike;
    const std::string strSignature = SignatureText(abySignature);
    if (wiring.fault == CWiring::Fault::None)
        return std::string("The chip answers on the cable ") + like.pszName + " (" + like.pszTitle +
               ") with the signature " + strSignature + ".";
    std::string strText = std::string("The chip answers with the signature ") + strSignature + " on a cable wired like " +
                          like.pszName + ", but with ";
    const std::string strCustom = " or use --cable " + wiring.CustomText() + ". Nothing is written over this wiring.";
    switch (wiring.fault)
    {
    case CWiring::Fault::SckMosiSwapped:
        return strText + "SCK and MOSI swapped: swap the wires at pins " + std::to_string(wiring.nPinA) + " and " +
               std::to_string(wiring.nPinB) + "," + strCustom;
    case CWiring::Fault::MosiMisoSwapped:
        return strText + "MOSI and MISO swapped: swap the wires at pins " + std::to_string(wiring.nPinA) + " and " +
               std::to_string(wiring.nPinB) + "," + strCustom;
    case CWiring::Fault::ResetMoved:
        return strText + "RESET on pin " + std::to_string(wiring.nPinA) + ": move that wire to pin " +
               std::to_string(wiring.nPinB) + "," + strCustom;
    case CWiring::Fault::None:
        break;
    }
    return strText;
}

std::string NoAnswerText(const CPortLines& lines, const std::string& strPortName)
{
    // The inputs the known cables read MISO on, for a MISO wired to an output.
    std::string strMiso;
    PinMask seen = 0;
    for (const CCable& cable : kCables)
    {
        if (cable.kind != lines.kind || seen & cable.miso.Bit())
            continue;
        seen |= cable.miso.Bit();
        strMiso += (strMiso.empty() ? "" : " or ") + std::to_string(cable.miso.nPin);
    }
    std::string strText = "No chip answers on any known cable's wiring, nor with SCK and MOSI swapped or RESET on "
                          "another pin";
    if (lines.outputs & lines.inputs)
        strText += ", nor with MOSI and MISO swapped";
    strText += ". Check that the chip has power, that its clock runs (a chip set for a crystal needs one), and that "
               "the cable is on " + strPortName + ".";
    if (!(lines.outputs & lines.inputs))
        strText += std::string(" MISO must reach an input pin of ") + lines.pszPort +
                   ": the known cables take it on pin " + strMiso + "; a MISO wire on an output pin cannot answer.";
    return strText;
}
}  // namespace

std::string CWiring::CustomText() const
{
    std::string strText = std::string(CCustomCable::kPrefix) + "sck=" + std::to_string(cable.sck.nPin) +
                          ",mosi=" + std::to_string(cable.mosi.nPin) + ",miso=" + std::to_string(cable.miso.nPin) +
                          ",reset=" + std::to_string(cable.reset.nPin);
    // A buffered cable works only with its buffer fed and enabled.
    const auto add = [&](const char* pszName, const Cable::PinList& pins) {
        for (std::size_t i = 0; i < pins.size() && pins[i] >= 0; ++i)
            strText += (i == 0 ? std::string(",") + pszName + "=" : std::string("+")) + std::to_string(pins[i]);
    };
    add("power", cable.power);
    add("enable", cable.enable);
    return strText;
}

std::vector<CWiring> CableWirings(const CPortLines& lines)
{
    std::vector<CWiring> wirings;
    const auto add = [&](const CWiring& wiring) {
        const CCable& c = wiring.cable;
        const bool bDrivable = (lines.outputs & c.sck.Bit()) && (lines.outputs & c.mosi.Bit()) &&
                               (lines.outputs & c.reset.Bit()) && (lines.inputs & c.miso.Bit());
        if (!bDrivable)
            return;
        for (const CWiring& other : wirings)
        {
            if (SameLines(other.cable, c))
                return;
        }
        wirings.push_back(wiring);
    };
    // The known cables of the port's kind.
    std::vector<const CCable*> cables;
    for (const CCable& cable : kCables)
        cables.push_back(&cable);
    std::erase_if(cables, [&](const CCable* pCable) { return pCable->kind != lines.kind; });
    for (const CCable* pCable : cables)
        add({*pCable, pCable});
    for (const CCable* pCable : cables)
    {
        const CCable& cable = *pCable;
        CWiring swapped{cable, &cable, CWiring::Fault::SckMosiSwapped, cable.sck.nPin, cable.mosi.nPin};
        std::swap(swapped.cable.sck, swapped.cable.mosi);
        add(swapped);
        if (lines.outputs & lines.inputs)
        {
            CWiring crossed{cable, &cable, CWiring::Fault::MosiMisoSwapped, cable.mosi.nPin, cable.miso.nPin};
            std::swap(crossed.cable.mosi, crossed.cable.miso);
            add(crossed);
        }
        const PinMask used = UsedLines(cable);
        for (int nPin = 0; nPin < 32; ++nPin)
        {
            if (!(lines.outputs & LineBit(nPin)) || (used & LineBit(nPin)))
                continue;
            CWiring moved{cable, &cable, CWiring::Fault::ResetMoved, nPin, cable.reset.nPin};
            moved.cable.reset = Cable::Pin(nPin);
            add(moved);
        }
    }
    return wirings;
}

CCableFinding FindCable(CBurner& burner, const CPortLines& lines, const std::function<std::string()>& fnPortWords)
{
    const CCable* pCable = burner.Link().m_pCable;
    const ChoiceSource source = burner.Link().m_cableSource;
    CCableFinding finding;
    for (const CWiring& wiring : CableWirings(lines))
    {
        const Try result = TryWiring(burner, wiring.cable, finding.abySignature);
        if (result == Try::NoPort)
        {
            // The burner has said why; no wiring can be tried.
            burner.SetCable(*pCable, source);
            finding.bPortFailed = true;
            return finding;
        }
        if (result == Try::Answer)
        {
            finding.bAnswered = true;
            finding.wiring = wiring;
            break;
        }
    }
    burner.SetCable(*pCable, source);
    const std::string strPort = fnPortWords ? fnPortWords() : std::string();
    finding.strText = finding.bAnswered ? FoundText(finding.wiring, finding.abySignature)
                                        : NoAnswerText(lines, strPort.empty() ? "the port chosen" : strPort);
    return finding;
}
