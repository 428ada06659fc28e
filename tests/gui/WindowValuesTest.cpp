#include "GuiFixture.h"

#include "SimulatedChip.h"

#include <QLineEdit>

// The values the window hands the programmer: the lock mode its radios give,
// a fuse entry's byte as the form exchange last read it, the file its dialog
// chose.
namespace
{
using Dlg = CKorvexburnerDlg;
using WindowValuesTest = DialogFixture;

const char* const kProfile = "[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n";

struct LockRadioCase
{
    const char* pszName;
    int nRadio;  // 0: none checked
    std::uint8_t byLockBits;
    const char* pszStatus;
    const char* pszMessage;  // "" for none
};

class LockRadioTest : public DialogFixture, public ::testing::WithParamInterface<LockRadioCase>
{
};

TEST_P(LockRadioTest, LockBitWritesTheCheckedMode)
{
    const LockRadioCase& c = GetParam();
    WriteProfile(kProfile);
    Dlg& dlg = Open();
    const std::string strStatusBefore = dlg.m_progress.GetWindowText().toStdString();
    if (c.nRadio)
        Button(c.nRadio)->click();

    Button(Dlg::IDC_LOCKBIT)->click();

    EXPECT_EQ(dlg.SimulatedChip()->LockByte() & 0x03, c.byLockBits);
    EXPECT_EQ(dlg.m_progress.GetWindowText().toStdString(), *c.pszStatus ? c.pszStatus : strStatusBefore);
    EXPECT_EQ(m_messages, *c.pszMessage ? std::vector<std::string>{c.pszMessage} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Radios, LockRadioTest,
                         ::testing::Values(LockRadioCase{"Lock1", Dlg::IDC_LOCK1, 0x02, "Lock 1 Bit Ok", ""},
                                           LockRadioCase{"Lock2", Dlg::IDC_LOCK2, 0x00, "Lock 2 Bit Ok", ""},
                                           LockRadioCase{"None", 0, 0x03, "", "No select Lock bit"}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// An entry that is not two hex digits is refused before the port is touched,
// under the fuse's status text.
TEST_F(WindowValuesTest, FuseEntryThatIsNoByteIsRefusedUnderItsStatus)
{
    WriteProfile(kProfile);
    Dlg& dlg = Open();
    const std::uint8_t byBefore = dlg.SimulatedChip()->FuseLow();
    QTest::keyClicks(Edit(Dlg::IDC_FUSELOW), "g1");

    Button(Dlg::IDC_FUSELOWBITS)->click();

    EXPECT_EQ(m_messages, std::vector<std::string>{"Error!,please enter 2 digits hexadecimal number."});
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Write Fuse Low Bits.");
    EXPECT_EQ(dlg.m_progress.GetPos(), 0);
    EXPECT_EQ(dlg.SimulatedChip()->FuseLow(), byBefore);
    EXPECT_TRUE(dlg.Burner().m_bFailed);
}

// The entry is read by the form exchange that the button runs; when another
// entry does not validate, the exchange keeps every member as it was and the
// write goes on with the byte read last time.
TEST_F(WindowValuesTest, FuseWriteTakesTheEntryAsTheFormExchangeLastReadIt)
{
    WriteProfile(kProfile);
    Dlg& dlg = Open();
    dlg.Burner().Link().m_nDelayBit = 0;
    QTest::keyClicks(Edit(Dlg::IDC_FUSELOW), "b4");
    Button(Dlg::IDC_FUSELOWBITS)->click();
    ASSERT_EQ(dlg.SimulatedChip()->FuseLow(), 0xB4);
    ASSERT_TRUE(m_messages.empty());

    Edit(Dlg::IDC_DELAYBIT)->setText(QStringLiteral("x"));
    Edit(Dlg::IDC_FUSELOW)->setText(QStringLiteral("A4"));
    m_messages.clear();
    Button(Dlg::IDC_FUSELOWBITS)->click();

    EXPECT_EQ(dlg.SimulatedChip()->FuseLow(), 0xB4);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Write Fuse Low Bits. Passed.");
    ASSERT_FALSE(m_messages.empty());
    EXPECT_EQ(m_messages.front(), "Please enter a positive integer.");
}

// A cancelled file dialog runs nothing: the image stays as it was.
TEST_F(WindowValuesTest, OpenHexFileCancelledChangesNothing)
{
    Dlg& dlg = Open();
    dlg.Burner().Flash().m_nLastAddress = 99;
    const unsigned nOperations = dlg.Burner().OperationCount();
    m_strHexFile.clear();

    Button(Dlg::IDC_OPENHEX)->click();

    EXPECT_EQ(dlg.Burner().Flash().m_nLastAddress, 99u);
    EXPECT_EQ(dlg.Burner().OperationCount(), nOperations);
    EXPECT_TRUE(m_messages.empty());
}
}  // namespace

// A flash of 64 KB and more counts past the bar control's 16-bit range: the
// window's bar still fills by the share done.
TEST_F(WindowValuesTest, ProgressOfTheLargestFlashFillsByItsShare)
{
    WriteProfile(kProfile);
    Dlg& dlg = Open();

    static_cast<CPanel&>(dlg).Progress("Read Flash", 0x20000, 0x40000, 50);

    EXPECT_EQ(dlg.m_progress.GetRangeLimit(false), 0x40000);
    EXPECT_EQ(dlg.m_progress.GetPos(), 0x20000);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Read Flash 50%");
}
