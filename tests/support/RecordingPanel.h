#pragma once

#include "LptChoice.h"
#include "Panel.h"

#include <functional>
#include <string>
#include <vector>

// A CPanel for tests: records every call in order and answers from a script.
// It is also where a test's burner reads its LPT number. Header only; a test
// executable adds tests/support to its include path.
class CRecordingPanel : public CPanel, public CLptChoice
{
public:
    // Every call, in order, one line each:
    //   "box:<text>"  "ask:<text>"  "note:<text>"  "text:<text>"  "bar:<done>/<total>"  "lpt:<port>"
    // A progress report records "text:" for its percentage (the status with it,
    // as the window shows it) or for a status that changes the line, then "bar:".
    std::vector<std::string> m_events;

    // The script.
    int m_nStoredPort = 1;
    // Runs after each call has been recorded, with its line: a test looks at the
    // port or the chip at that moment (is the target released when a box opens?).
    std::function<void(const std::string& strEvent)> m_onEvent;

    // The bar as the last report left it.
    int m_nDone = 0;
    int m_nTotal = 100;
    std::string m_strText;

    void MessageBox(const std::string& strText) override { Record("box:" + strText); }
    // The answer given to every question, recorded as "ask:".
    bool m_bConfirm = false;
    bool Confirm(const std::string& strText) override
    {
        Record("ask:" + strText);
        return m_bConfirm;
    }
    void Notice(const std::string& strText) override { Record("note:" + strText); }
    void SetWindowText(const std::string& strText) override
    {
        m_strText = strText;
        Record("text:" + strText);
    }
    void Progress(const std::string& strStatus, int nDone, int nTotal, int nPercent) override
    {
        if (nPercent != kNoPercent || (!strStatus.empty() && strStatus != m_strText))
            SetWindowText(ProgressText(strStatus, nPercent));
        m_nDone = nDone;
        m_nTotal = nTotal;
        Record("bar:" + std::to_string(nDone) + "/" + std::to_string(nTotal));
    }
    int StoredPort() override { return m_nStoredPort; }
    void PortSelected(int nPort) override { Record("lpt:" + std::to_string(nPort)); }

    // The recorded lines that start with strPrefix, the prefix taken off.
    std::vector<std::string> Only(const std::string& strPrefix) const
    {
        std::vector<std::string> lines;
        for (const std::string& strEvent : m_events)
            if (strEvent.compare(0, strPrefix.size(), strPrefix) == 0)
                lines.push_back(strEvent.substr(strPrefix.size()));
        return lines;
    }
    std::vector<std::string> MessageBoxes() const { return Only("box:"); }
    std::vector<std::string> Texts() const { return Only("text:"); }
    bool BarFull() const { return m_nDone == m_nTotal; }

    void ClearEvents() { m_events.clear(); }

private:
    void Record(const std::string& strEvent)
    {
        m_events.push_back(strEvent);
        if (m_onEvent)
            m_onEvent(strEvent);
    }
};
