#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <map>
#include <span>
#include <vector>

class QButtonGroup;

// The dialogs are laid out as templates: every control with its id, kind, text,
// styles and its place in dialog units, which turn into pixels by the dialog
// font's metrics the way Windows does it. Template order is the stacking order
// (each control lies above the ones before it) and the tab order.

enum class EControl
{
    GroupBox,
    PushButton,
    DefPushButton,
    AutoRadio,
    Static,  // left-aligned text
    Bitmap,  // bitmap 129 at its own size
    Edit,
    Progress,
    Custom,  // a widget the dialog makes itself and binds by id
};

namespace DialogStyle
{
inline constexpr unsigned kGroup = 0x01;       // starts a group: the arrow keys move within a group
inline constexpr unsigned kTabStop = 0x02;     // reached with Tab; a radio button is one while checked
inline constexpr unsigned kBorder = 0x04;      // a thin line
inline constexpr unsigned kModalFrame = 0x08;  // a raised double border
inline constexpr unsigned kUpperCase = 0x10;   // an edit that turns letters into capitals
inline constexpr unsigned kNoPrefix = 0x20;    // a text whose '&' is shown as it is
}  // namespace DialogStyle

inline constexpr int IDC_STATIC = -1;
inline constexpr int IDOK = 1;

struct CDialogItem
{
    int nId;
    EControl kind;
    const char* pszText;
    int x, y, cx, cy;  // dialog units
    unsigned nStyle;
};

struct CDialogTemplate
{
    const char* pszCaption;
    int cx, cy;  // size of the client area in dialog units
    std::span<const CDialogItem> items;
};

// The font of every dialog: the desktop's sans serif at 8 points, standing in
// for "MS Sans Serif" 8.
QFont DialogFont();

// Pixels per 4 horizontal and per 8 vertical dialog units: the font's average
// width of the 52 Latin letters, rounded as Windows rounds it, and its height.
QSize DialogBaseUnits(const QFont& font);
QRect MapDialogRect(const QRect& rcDialogUnits, QSize sizeBase);

// A dialog built from a template. The derived dialog calls CreateFromTemplate
// from its constructor; controls it keeps as members are passed in by id and
// take the template's place, the others are made here and owned by the dialog.
// The keyboard follows the dialog manager's rules: Tab and Shift+Tab go through
// the tab stops in template order, entering a radio group at its checked
// button; an arrow key on a button moves to the next or previous control of
// its group. A radio button that gets the focus from the keyboard checks
// itself. Alt with the letter after '&' in a button's text clicks it, in a
// static text's or group box's focuses the next tab stop.
class CTemplateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CTemplateDialog(QWidget* pParent = nullptr);

    // The control with this id, nullptr for none.
    QWidget* GetDlgItem(int nId) const;
    // Every control in template order.
    const std::vector<QWidget*>& Items() const { return m_items; }
    QSize BaseUnits() const { return m_sizeBase; }

protected:
    void CreateFromTemplate(const CDialogTemplate& dialogTemplate, const std::map<int, QWidget*>& bound = {});
    // Controls of a dialog that grows after its creation: they come after the
    // template's in stacking and tab order.
    void AddItems(std::span<const CDialogItem> items, const std::map<int, QWidget*>& bound = {});
    bool focusNextPrevChild(bool bNext) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QWidget* CreateItem(const CDialogItem& item, QWidget* pBound);
    // Index of the item that is or holds pWidget; m_items.size() for none.
    std::size_t IndexOf(const QWidget* pWidget) const;
    bool CanTakeFocus(std::size_t nIndex) const;
    bool HasTabStop(std::size_t nIndex) const;
    bool IsTabStop(std::size_t nIndex) const;
    void SyncRadioFocusPolicies();
    void FocusItem(std::size_t nIndex, Qt::FocusReason reason);
    bool FocusNextTabStop(std::size_t nFrom, bool bNext);
    // Moves the focus to the next or previous control of nIndex's group.
    void MoveInGroup(std::size_t nIndex, bool bNext);

    QSize m_sizeBase;
    std::vector<QWidget*> m_items;
    std::vector<unsigned> m_styles;  // each item's template styles
    std::map<int, QWidget*> m_byId;
    QButtonGroup* m_pRadioGroup = nullptr;
};
