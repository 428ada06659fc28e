#include "GpioPort.h"
#include "PortKind.h"

#include <gpiod.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace
{
constexpr const char* kConsumer = "korvexburner";

std::vector<unsigned> Offsets(PinMask lines)
{
    std::vector<unsigned> offsets;
    for (unsigned n = 0; n < static_cast<unsigned>(kMaxLines); ++n)
        if (lines & LineBit(static_cast<int>(n)))
            offsets.push_back(n);
    return offsets;
}

std::string LineNames(PinMask lines)
{
    std::string strNames;
    for (const unsigned n : Offsets(lines))
        strNames += (strNames.empty() ? "" : ", ") + std::to_string(n);
    return strNames;
}
}  // namespace

bool CGpioPort::ParseName(std::string_view strText)
{
    constexpr std::string_view kPrefix = "gpiochip";
    if (strText.size() <= kPrefix.size() || strText.substr(0, kPrefix.size()) != kPrefix)
        return false;
    for (const char c : strText.substr(kPrefix.size()))
        if (c < '0' || c > '9')
            return false;
    return true;
}

CGpioPort::CGpioPort(std::string strChip)
    : m_strChip(std::move(strChip)), m_pOutputs(new gpiod_line_bulk), m_pInputs(new gpiod_line_bulk)
{
}

CGpioPort::~CGpioPort()
{
    Close();
    delete m_pOutputs;
    delete m_pInputs;
}

void CGpioPort::SetLines(PinMask outputs, PinMask inputs)
{
    m_outputs = outputs;
    m_inputs = inputs & ~outputs;
}

std::string CGpioPort::RequestError(const char* pszWhat, PinMask lines, int nErrno) const
{
    std::string strText = "The " + std::string(pszWhat) + " line" + (Offsets(lines).size() == 1 ? " " : "s ") +
                          LineNames(lines) + " of " + m_strChip + " cannot be had: " + std::strerror(nErrno) + ".";
    if (nErrno == EBUSY)
        strText += std::string(" Another program (or a kernel driver) holds ") +
                   (Offsets(lines).size() == 1 ? "it" : "them") + ": gpioinfo " + m_strChip +
                   " shows which; stop it or free the lines.";
    else if (nErrno == EINVAL)
        strText += " Does " + m_strChip + " have these lines? gpioinfo " + m_strChip + " lists them.";
    return strText;
}

std::string CGpioPort::Claim()
{
    if (m_nClaims > 0)
    {
        ++m_nClaims;
        return {};
    }
    m_strFault.clear();
    m_pChip = gpiod_chip_open_by_name(m_strChip.c_str());
    if (!m_pChip)
    {
        const int nErrno = errno;
        std::string strText = "The GPIO chip /dev/" + m_strChip + " cannot be opened: " + std::strerror(nErrno) + ".";
        if (nErrno == EACCES || nErrno == EPERM)
            strText += " Add your user to the group that owns it (often gpio: sudo usermod -aG gpio $USER) and log "
                       "in again, or run as root.";
        else if (nErrno == ENOENT)
            strText += " --port help lists the GPIO chips present.";
        return strText;
    }
    std::vector<unsigned> outputs = Offsets(m_outputs);
    std::vector<unsigned> inputs = Offsets(m_inputs);
    gpiod_line_bulk_init(m_pOutputs);
    gpiod_line_bulk_init(m_pInputs);
    if (gpiod_chip_get_lines(m_pChip, outputs.data(), static_cast<unsigned>(outputs.size()), m_pOutputs) < 0 ||
        gpiod_chip_get_lines(m_pChip, inputs.data(), static_cast<unsigned>(inputs.size()), m_pInputs) < 0)
    {
        const std::string strText = RequestError("programming", m_outputs | m_inputs, errno);
        Close();
        return strText;
    }
    // The outputs start low: SCK low, RESET low (the chip held in reset).
    const std::vector<int> lows(outputs.size(), 0);
    if (!outputs.empty())
    {
        if (gpiod_line_request_bulk_output(m_pOutputs, kConsumer, lows.data()) < 0)
        {
            const std::string strText = RequestError("output", m_outputs, errno);
            Close();
            return strText;
        }
        m_bOutputsRequested = true;
    }
    if (!inputs.empty())
    {
        if (gpiod_line_request_bulk_input(m_pInputs, kConsumer) < 0)
        {
            const std::string strText = RequestError("input", m_inputs, errno);
            Close();
            return strText;
        }
        m_bInputsRequested = true;
    }
    m_levels = 0;
    m_nClaims = 1;
    return {};
}

void CGpioPort::Close()
{
    if (m_bOutputsRequested)
        gpiod_line_release_bulk(m_pOutputs);
    if (m_bInputsRequested)
        gpiod_line_release_bulk(m_pInputs);
    m_bOutputsRequested = m_bInputsRequested = false;
    if (m_pChip)
        gpiod_chip_close(m_pChip);
    m_pChip = nullptr;
    m_nClaims = 0;
}

void CGpioPort::Release()
{
    if (m_nClaims > 0 && --m_nClaims == 0)
        Close();
}

void CGpioPort::Play(CPinSequence& sequence, CPinClock& clock)
{
    sequence.samples.clear();
    if (!m_pChip && m_strFault.empty())
        m_strFault = "The GPIO chip " + m_strChip + " is not open.";
    const std::vector<unsigned> outputs = Offsets(m_outputs);
    const std::vector<unsigned> inputs = Offsets(m_inputs);
    std::vector<int> values(outputs.size());
    std::vector<int> read(inputs.size());
    // A step with no time and no sample of its own (MOSI set for the next bit)
    // goes out with the timed edge before it when that one holds nothing (SCK
    // falling, in the datasheet timing): one call a bit less, as the FTDI port
    // shares a byte. The fixed timing's steps carry no edge and keep a call each.
    auto shares = [](const CPinStep& step) {
        return step.edge == PinEdge::None && step.nAfterEdgeNs < 0 && !step.sample;
    };
    bool bFolded = false;  // this step's change went out with the one before
    for (std::size_t nStep = 0; nStep < sequence.steps.size(); ++nStep)
    {
        const CPinStep& step = sequence.steps[nStep];
        if (step.nAfterEdgeNs >= 0)
            clock.SpendUntil(m_nLastEdgeNs + step.nAfterEdgeNs);
        PinMask levels = ((m_levels | step.high) & ~step.low) & m_outputs;
        const bool bThisFolded = bFolded;
        bFolded = false;
        if (step.edge != PinEdge::None && step.nHoldNs == 0 && step.nCountDown == 0 && step.nSleepMs < 0 &&
            step.nSleepNs < 0 &&
            !step.sample && nStep + 1 < sequence.steps.size() && shares(sequence.steps[nStep + 1]))
        {
            const CPinStep& next = sequence.steps[nStep + 1];
            levels = ((levels | next.high) & ~next.low) & m_outputs;
            bFolded = true;
        }
        if (m_strFault.empty() && !bThisFolded &&
            (levels != m_levels || sequence.writes == PinWrites::ReadModifyWrite) && m_bOutputsRequested)
        {
            for (std::size_t i = 0; i < outputs.size(); ++i)
                values[i] = (levels & LineBit(static_cast<int>(outputs[i]))) ? 1 : 0;
            if (gpiod_line_set_value_bulk(m_pOutputs, values.data()) < 0)
                m_strFault = "Setting the lines " + LineNames(m_outputs) + " of " + m_strChip +
                             " failed: " + std::strerror(errno) + ". Nothing after this was done.";
        }
        m_levels = levels;
        if (step.edge != PinEdge::None)
            m_nLastEdgeNs = clock.NowNs();
        if (step.sample)
        {
            PinMask sampled = 0;
            if (m_strFault.empty() && m_bInputsRequested)
            {
                if (gpiod_line_get_value_bulk(m_pInputs, read.data()) < 0)
                    m_strFault = "Reading the lines " + LineNames(m_inputs) + " of " + m_strChip +
                                 " failed: " + std::strerror(errno) + ". Nothing after this was done.";
                for (std::size_t i = 0; i < inputs.size(); ++i)
                    if (read[i] > 0)
                        sampled |= LineBit(static_cast<int>(inputs[i]));
            }
            sequence.samples.push_back(m_strFault.empty() ? (sampled & step.sample) : 0);
        }
        if (step.nHoldNs > 0)
            clock.Spend(step.nHoldNs);
        if (step.nCountDown > 0)
            clock.CountDown(step.nCountDown);
        if (step.nSleepMs >= 0)
            clock.SleepMs(static_cast<unsigned>(step.nSleepMs));
        if (step.nSleepNs >= 0)
            clock.SleepNs(step.nSleepNs);
    }
}

std::vector<std::string> CGpioPort::List()
{
    std::vector<std::string> chips;
    gpiod_chip_iter* pIter = gpiod_chip_iter_new();
    if (!pIter)
        return chips;
    gpiod_chip* pChip = nullptr;
    gpiod_foreach_chip(pIter, pChip)
    {
        chips.push_back(std::string(gpiod_chip_name(pChip)) + " (" + gpiod_chip_label(pChip) + ", " +
                        std::to_string(gpiod_chip_num_lines(pChip)) + " lines)");
    }
    gpiod_chip_iter_free(pIter);
    return chips;
}

const CPortKind kGpioPortKind{
    PortKind::Gpio,
    {"gpiochipN", nullptr, nullptr},
    "gpiochipN: a Linux GPIO chip's lines",
    "a GPIO chip",
    "the GPIO chip ",
    nullptr,
    kGpioPortLines,
    "line",
    "A GPIO chip (--port gpiochipN), by line number",
    [](std::string_view strPort) { return CGpioPort::ParseName(strPort); },
    [](std::string& strNone) {
        std::vector<std::string> chips = CGpioPort::List();
        if (chips.empty())
            strNone = "(no GPIO chip found)";
        return chips;
    },
    [](const std::string& strPort) -> std::unique_ptr<CPinPort> { return std::make_unique<CGpioPort>(strPort); },
    false,
};
