#include "LptPort.h"

namespace
{
using namespace DialogStyle;

constexpr CDialogItem kItems[] = {
    {IDOK, EControl::DefPushButton, "OK", 155, 58, 50, 14, kTabStop},
    {IDC_STATIC, EControl::Static, "In the first time on KORVEXBURNER,you must select LPT PORT", 5, 4, 190, 8, kGroup},
    {IDC_STATIC, EControl::Static, "LPT1,LPT2 or LPT3", 6, 13, 189, 8, kGroup},
    {IDC_STATIC, EControl::Static, "After you selected LPT PORT,pc will be recognition LPT PORT", 6, 23, 199, 8, kGroup},
    {IDC_STATIC, EControl::Static, "Until,you change or reinstall OS.", 5, 32, 170, 8, kGroup},
    {IDC_STATIC, EControl::Bitmap, "", 5, 46, 41, 26, kModalFrame},
};

constexpr CDialogTemplate kTemplate{"First Run KORVEXBURNER", 209, 77, kItems};
}  // namespace

CLptPort::CLptPort(QWidget* pParent) : CTemplateDialog(pParent)
{
    CreateFromTemplate(kTemplate);
}

const CDialogTemplate& CLptPort::Template()
{
    return kTemplate;
}
