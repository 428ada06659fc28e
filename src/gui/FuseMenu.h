#pragma once

#include "ChipReader.h"
#include "FuseBits.h"
#include "UpdiFuseDlg.h"

#include <QDialog>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The chip's fuse bytes and lock byte field by field: a check box for each
// one-bit field (ticked = programmed, 0) and a list for each field of more
// bits, kept in step with the byte's hex entry in both directions. Each byte
// has a Write button that hands it to fnWrite (the window's own fuse
// operation, and the whole lock byte's, boot lock bits included). Bits serial
// programming cannot change (SPIEN) are shown but cannot be ticked.
class CFuseBitsDlg : public QDialog
{
    Q_OBJECT

public:
    // fnWrite writes one fuse byte and says whether it passed.
    CFuseBitsDlg(const CPart& part, const CChipInfo& info,
                 std::function<bool(ConfigByte, std::uint8_t)> fnWrite, QWidget* pParent = nullptr);

    std::uint8_t Value(ConfigByte which) const;
    QLineEdit* HexEntry(ConfigByte which) const;
    QPushButton* WriteButton(ConfigByte which) const;
    // The check box or list of the field named strField ("CKSEL", "BODEN").
    QWidget* FieldControl(ConfigByte which, const std::string& strField) const;
    QLabel* Status() const { return m_pStatus; }

private:
    struct CControl
    {
        const CConfigField* pField;
        QCheckBox* pCheck = nullptr;
        QComboBox* pList = nullptr;
    };
    struct CByteRow
    {
        ConfigByte which;
        std::uint8_t byValue;
        QLineEdit* pHex = nullptr;
        QPushButton* pWrite = nullptr;
        std::vector<CControl> controls;
    };

    QWidget* MakeByteGroup(CByteRow& row);
    // Takes byValue into the row and shows it everywhere but in pFrom.
    void SetValue(CByteRow& row, std::uint8_t byValue, const QObject* pFrom);
    void OnHexEdited(CByteRow& row);
    void OnWrite(CByteRow& row);
    const CByteRow* Row(ConfigByte which) const;

    const CPart& m_part;
    std::function<bool(ConfigByte, std::uint8_t)> m_fnWrite;
    std::vector<CByteRow> m_rows;
    QLabel* m_pStatus = nullptr;
    bool m_bShowing = false;  // controls being set from a value: their signals keep out
};

// "Fuse and lock bits..." in the window's context menu: reads the chip through
// fnRead and opens CFuseBitsDlg on what it read; a failed read has been told
// by the window and opens nothing. With a UPDI part in use (the UPDI hooks'
// fnPartInUse names one) it reads the chip's fuse span through their fnRead
// and opens CUpdiFuseBitsDlg instead, whose writes go to their fnWrite.
class CFuseMenu : public QObject
{
    Q_OBJECT

public:
    using ReadFn = std::function<bool(CChipInfo& info, const CPart*& pPart)>;
    using WriteFn = std::function<bool(ConfigByte, std::uint8_t)>;

    CFuseMenu(QWidget& window, ReadFn fnRead, WriteFn fnWrite, std::function<void(QDialog&)> fnRunModal);

    // What the session hands the menu once it reaches UPDI chips: the part in
    // use (nullptr while a serial-programming part is), the read of its fuse
    // span from the fuse base (false: told by the window, nothing opens), and
    // the write of one fuse (bForce: the pin guard overridden).
    struct CUpdiHooks
    {
        std::function<const CUpdiPart*()> fnPartInUse;
        std::function<bool(std::vector<std::uint8_t>& abyFuses)> fnRead;
        CUpdiFuseBitsDlg::WriteFn fnWrite;
    };
    void SetUpdiHooks(CUpdiHooks hooks) { m_updi = std::move(hooks); }

    QAction* Action() const { return m_pAction; }
    void OnFuseBits();

private:
    QWidget& m_window;
    ReadFn m_fnRead;
    WriteFn m_fnWrite;
    std::function<void(QDialog&)> m_fnRunModal;
    CUpdiHooks m_updi;
    QAction* m_pAction = nullptr;
};
