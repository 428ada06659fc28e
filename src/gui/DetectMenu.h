#pragma once

#include "ChipReader.h"

#include <QDialog>

class QPushButton;
class QPlainTextEdit;
struct CPart;

// What Detect read from the chip, as the command line's "info" prints it: the
// signature and the part it names, the lock byte, the fuse bytes field by
// field. "Choose <part>" is offered when the signature names a part that is
// not the one chosen; Close ends the dialog either way.
class CDetectDlg : public QDialog
{
    Q_OBJECT

public:
    // pChosen: the part the window uses now; nullptr for AUTO or none.
    CDetectDlg(const CChipInfo& info, const CPart* pChosen, QWidget* pParent = nullptr);

    // The part the signature names; nullptr when it names none.
    const CPart* Detected() const { return m_pDetected; }
    // The user asked for the detected part.
    bool ChoseDetected() const { return m_bChose; }
    QPushButton* ChooseButton() const { return m_pChoose; }
    QPlainTextEdit* Report() const { return m_pReport; }

    // "ATmega8 (1E 93 07)", or "no known part (1E 99 99)".
    static QString PartLine(const CChipInfo& info);

private:
    const CPart* m_pDetected = nullptr;
    QPushButton* m_pChoose = nullptr;
    QPlainTextEdit* m_pReport = nullptr;
    bool m_bChose = false;
};
