#pragma once

#include "DialogTemplate.h"

// The first-run dialog: tells the user to choose a parallel port. It stores
// nothing; the port is chosen afterwards with the main window's Lpt radios.
class CLptPort : public CTemplateDialog
{
    Q_OBJECT

public:
    explicit CLptPort(QWidget* pParent = nullptr);

    static const CDialogTemplate& Template();
};
