#pragma once

#include "UpdiFuseWords.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A UPDI chip's fuse bytes field by field: a list for each field of more bits,
// a check box for each one-bit field (ticked = 1: UPDI fuse bits hold their
// value as written), the meaning of a section's end beside its hex entry, all
// kept in step with each fuse's hex entry in both directions. Under each fuse
// the guard says what its value risks. Write hands the fuse to fnWrite; a
// value that takes the UPDI pin away is refused until "Write even if it takes
// the UPDI pin away" is ticked (the command line's --force).
class CUpdiFuseBitsDlg : public QDialog
{
    Q_OBJECT

public:
    // Writes one fuse (bForce: the pin guard was overridden) and says whether it passed.
    using WriteFn = std::function<bool(const CUpdiFuse& fuse, std::uint8_t byValue, bool bForce)>;

    // abyFuses: the part's fuse span as read from its fuse base.
    CUpdiFuseBitsDlg(const CUpdiPart& part, const std::vector<std::uint8_t>& abyFuses, WriteFn fnWrite,
                     QWidget* pParent = nullptr);

    std::uint8_t Value(const std::string& strFuse) const;
    QLineEdit* HexEntry(const std::string& strFuse) const;
    QPushButton* WriteButton(const std::string& strFuse) const;
    // The list or check box of a field ("RSTPINCFG"), or a section's meaning label.
    QWidget* FieldControl(const std::string& strFuse, const std::string& strField) const;
    // What the guard says of the fuse's value now, empty when nothing.
    QLabel* Risk(const std::string& strFuse) const;
    QCheckBox* Force() const { return m_pForce; }
    QLabel* Status() const { return m_pStatus; }

private:
    struct CControl
    {
        const CUpdiFuseField* pField;
        QComboBox* pList = nullptr;
        QCheckBox* pCheck = nullptr;
        QLabel* pSection = nullptr;
    };
    struct CFuseRow
    {
        const CUpdiFuse* pFuse;
        std::uint8_t byValue;
        QLineEdit* pHex = nullptr;
        QPushButton* pWrite = nullptr;
        QLabel* pRisk = nullptr;
        std::vector<CControl> controls;
    };

    QWidget* MakeFuseGroup(CFuseRow& row);
    void SetValue(CFuseRow& row, std::uint8_t byValue, const QObject* pFrom);
    void OnHexEdited(CFuseRow& row);
    void OnWrite(CFuseRow& row);
    const CFuseRow* Row(const std::string& strFuse) const;

    const CUpdiPart& m_part;
    WriteFn m_fnWrite;
    std::vector<CFuseRow> m_rows;
    QCheckBox* m_pForce = nullptr;
    QLabel* m_pStatus = nullptr;
    bool m_bShowing = false;  // controls being set from a value: their signals keep out
};
