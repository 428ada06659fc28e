#pragma once

#include "Panel.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A CPanel for tests: records every call in order and answers from a script.
// Header only; a test executable adds tests/support to its include path.
class CRecordingPanel : public CPanel
{
public:
    // Every call, in order, one line each:
    //   "box:<text>"  "text:<text>"  "range:<lower>,<upper>"  "pos:<n>"  "step:<n>"  "stepit"
    //   "firstrun"  "radio:<port>"  "update:<0|1>"  "choose"
    std::vector<std::string> m_events;

    // The script.
    int m_nStoredPort = 1;
    bool m_bLock1Checked = false;
    bool m_bLock2Checked = false;
    bool m_bUpdateDataResult = true;
    std::optional<std::string> m_strChosenFile;  // nullopt: the file dialog is cancelled
    // Runs inside UpdateData, for instance to put a typed entry into a member.
    std::function<void(bool bSaveAndValidate)> m_onUpdateData;
    // Runs after each call has been recorded, with its line: a test looks at the
    // port or the chip at that moment (is the target released when a box opens?).
    std::function<void(const std::string& strEvent)> m_onEvent;

    // The bar as a progress control holds it: no clamping, no wrapping.
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    int m_nStep = 10;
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
    void SetRange(int nLower, int nUpper) override
    {
        m_nLower = nLower;
        m_nUpper = nUpper;
        Record("range:" + std::to_string(nLower) + "," + std::to_string(nUpper));
    }
    void SetPos(int nPos) override
    {
        m_nPos = nPos;
        Record("pos:" + std::to_string(nPos));
    }
    void SetStep(int nStep) override
    {
        m_nStep = nStep;
        Record("step:" + std::to_string(nStep));
    }
    void StepIt() override
    {
        m_nPos += m_nStep;
        Record("stepit");
    }
    int GetStoredPort() override { return m_nStoredPort; }
    void ShowFirstRunDialog() override { Record("firstrun"); }
    void CheckPortRadio(int nPort) override { Record("radio:" + std::to_string(nPort)); }
    bool UpdateData(bool bSaveAndValidate) override
    {
        if (m_onUpdateData)
            m_onUpdateData(bSaveAndValidate);
        Record(bSaveAndValidate ? "update:1" : "update:0");
        return m_bUpdateDataResult;
    }
    bool IsLock1Checked() override { return m_bLock1Checked; }
    bool IsLock2Checked() override { return m_bLock2Checked; }
    bool ChooseHexFile(std::string& strPath) override
    {
        Record("choose");
        if (!m_strChosenFile)
            return false;
        strPath = *m_strChosenFile;
        return true;
    }

    bool ChooseEepromFile(bool bSave, std::string& strPath) override
    {
        Record(bSave ? "choose-eeprom:save" : "choose-eeprom:open");
        if (!m_strChosenFile)
            return false;
        strPath = *m_strChosenFile;
        return true;
    }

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
    bool BarFull() const { return m_nPos == m_nUpper; }

    void ClearEvents() { m_events.clear(); }

private:
    void Record(const std::string& strEvent)
    {
        m_events.push_back(strEvent);
        if (m_onEvent)
            m_onEvent(strEvent);
    }
};
