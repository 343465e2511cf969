// The windows of an interactive run, made from the program's templates and driven by
// messages: what each view decides itself, over the logic it shows.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>
#include <vector>

#include "ManikinTypeWindow.h"
#include "SelectManikinWindow.h"
#include "SerialNumberWindow.h"
#include "WaitWindows.h"
#include "WindowTesting.h"
#include "platform/Environment.h"
#include "platform/WindowsCommandLine.h"
#include "resource.h"
#include "vardex/mainboard/RescueAdvice.h"
#include "vardex/win32/DesktopProbe.h"
#include "vardex/win32/InterruptedRunCloser.h"

namespace vardex::win32 {
namespace {

using testing::textOf;

using Windows = testing::WindowTest;

// Fills the fields the list shows with known values. The counts of 12 and -1 come back as the
// texts of columns 3 and 4, so a negative count has to reach the list with its sign.
ManikinInfo manikin(std::int32_t variant, const std::string& model, const std::string& serial) {
    ManikinInfo info;
    info.variantId = variant;
    info.modelName = model;
    info.firmwareVersion = "1.2.3.4";
    info.serialNumber = serial;
    info.compressionCount = 12;
    info.ventilationCount = -1;
    return info;
}

// Changes the selection bit alone: stateMask limits the message to LVIS_SELECTED, so the row's
// focus stays as it was. The message is sent, not posted, so the list has told its window of the
// change, and the window has reacted, before this returns. The tests can check the result on their
// next line.
void setRowSelected(HWND list, int row, bool selected) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    state.state = selected ? LVIS_SELECTED : 0;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

// Reads one cell back from the control itself, so a test sees what the list shows and not what the
// model holds. The row goes in the message's WPARAM and the column in iSubItem. A text of more
// than 63 characters would come back cut.
std::wstring cell(HWND list, int row, int column) {
    wchar_t text[64] = {};
    LVITEMW entry{};
    entry.iSubItem = column;
    entry.pszText = text;
    entry.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&entry));
    return text;
}

// Gives each test a selection of two manikins whose store callback writes into the fixture instead
// of to a device. selection_ is declared last because it is built from manikins_ and its callback
// uses stored_ and storeSucceeds_, which must exist before it and outlive it.
class ManikinSelectionWindow : public Windows {
protected:
    // Both rows carry the same serial number, so a difference in how the window treats them comes
    // from the manikin's type and not from its number.
    std::vector<ManikinInfo> manikins_{manikin(2, "Vivax Adult Trax (legacy)", "0000000000"),
                                       manikin(39, "Vivax Adult/Junior/Baby Trax", "0000000000")};
    std::vector<std::pair<std::size_t, std::string>> stored_;
    // The callback reads this at each call, so a test can let one store fail and the next succeed
    // on the same window.
    bool storeSucceeds_ = true;
    // The versions are given in the order adult legacy, baby legacy, current generation, which is
    // not the order in which the test below reads the lines. All three differ, so a mix-up shows
    // as a wrong number.
    ManikinSelection selection_{manikins_, "2.0.0.1", "3.0.0.1", "4.0.0.1",
                                [this](std::size_t index, const std::string& serial) {
                                    // Recorded before the answer is given, so a refused store
                                    // counts too.
                                    stored_.emplace_back(index, serial);
                                    return storeSucceeds_;
                                }};
};

// Follows one window from its first display to its end. The prompts are left empty because only
// row 0 is selected here, a legacy manikin for which the window asks nothing.
TEST_F(ManikinSelectionWindow, ShowsTheRowsAndVersionLinesAndEnablesUpdateOnlyWithASelection) {
    SelectManikinWindow window(selection_, {});
    ASSERT_TRUE(window.made());
    EXPECT_EQ(textOf(window.handle()), L"Select manikin to update");
    // An ASSERT, because the cells read next mean nothing without both rows.
    ASSERT_EQ(ListView_GetItemCount(window.list()), 2);
    EXPECT_EQ(cell(window.list(), 1, 0), L"Vivax Adult/Junior/Baby Trax");
    EXPECT_EQ(cell(window.list(), 1, 1), L"1.2.3.4");
    EXPECT_EQ(cell(window.list(), 0, 3), L"12");
    EXPECT_EQ(cell(window.list(), 0, 4), L"-1");
    EXPECT_EQ(textOf(window.item(IDC_ADULT_VERSION)), L"Update Vivax Adult (legacy) to:             2.0.0.1");
    EXPECT_EQ(textOf(window.item(IDC_CURRENT_GEN_VERSION)), L"Update Vivax Adult/Junior/Baby to:      4.0.0.1");
    EXPECT_EQ(textOf(window.item(IDC_BABY_VERSION)), L"Update Vivax Baby (legacy) to:             3.0.0.1");
    // Drawn by the window, versions at one place, not by the blanks of a proportional font.
    for (const int id : {IDC_ADULT_VERSION, IDC_CURRENT_GEN_VERSION, IDC_BABY_VERSION}) {
        // The static control's type is a number in the low bits of the style, not a flag, so the
        // mask has to cut it out before it is compared.
        EXPECT_EQ(GetWindowLongPtrW(window.item(id), GWL_STYLE) & SS_TYPEMASK, SS_OWNERDRAW) << id;
    }
    // Every title whole in the window's font, and the columns within the list: no scroll bar.
    int total = 0;
    for (int column = 0; column < 5; ++column) {
        wchar_t title[64] = {};
        LVCOLUMNW entry{};
        entry.mask = LVCF_TEXT;
        entry.pszText = title;
        entry.cchTextMax = 64;
        ASSERT_TRUE(ListView_GetColumn(window.list(), column, &entry));
        const int width = ListView_GetColumnWidth(window.list(), column);
        // The string width covers the text alone, without the header's own margins; the 12 pixels
        // leave room for those.
        EXPECT_GE(width, ListView_GetStringWidth(window.list(), title) + 12) << column;
        total += width;
    }
    // The client area excludes the list's border, so columns that fill it exactly still pass.
    RECT client{};
    GetClientRect(window.list(), &client);
    EXPECT_LE(total, client.right - client.left);

    EXPECT_FALSE(IsWindowEnabled(window.updateButton()));
    // Update without a row does not end the window.
    SendMessageW(window.handle(), WM_COMMAND, IDOK, 0);
    // The command went straight to the window because a disabled button passes no click on. It is
    // the window's own check that is tested here, not the button's state.
    EXPECT_FALSE(window.ended());

    setRowSelected(window.list(), 0, true);
    EXPECT_TRUE(IsWindowEnabled(window.updateButton()));
    EXPECT_EQ(window.selectedIndex(), 0);
    // Taking the selection back must undo both effects: the button is disabled again and the index
    // returns to -1, the value for no row.
    setRowSelected(window.list(), 0, false);
    EXPECT_FALSE(IsWindowEnabled(window.updateButton()));
    EXPECT_EQ(window.selectedIndex(), -1);

    setRowSelected(window.list(), 0, true);
    // Now the real button is clicked. It is enabled, so it sends its own command, and the same
    // IDOK that was ignored without a row ends the window.
    SendMessageW(window.updateButton(), BM_CLICK, 0, 0);
    EXPECT_TRUE(window.ended());
    EXPECT_EQ(window.result(), IDOK);
}

// Selecting a row is what starts the repair: a question, then the entry of a number, then the
// store, then either the new number in the list or an error. The test goes through it twice, first
// with a store that fails and then with one that succeeds.
TEST_F(ManikinSelectionWindow, RepairsAMissingSerialNumberOfACurrentGenerationManikinOnly) {
    std::vector<std::wstring> questions;
    std::vector<std::int32_t> entries;
    std::vector<std::wstring> errors;
    // The three prompts are the question, the number's entry and the error message. Each records
    // its call and answers at once, so no modal window opens and holds up the test.
    SelectManikinWindow window(selection_, {[&](HWND, const std::wstring& question) {
                                                questions.push_back(question);
                                                return true;
                                            },
                                            [&](HWND, std::int32_t variant) {
                                                entries.push_back(variant);
                                                return std::string("1722118001");
                                            },
                                            [&](HWND, const std::wstring& text) { errors.push_back(text); }});
    ASSERT_TRUE(window.made());
    setRowSelected(window.list(), 0, true);  // legacy: not asked
    EXPECT_TRUE(questions.empty());

    storeSucceeds_ = false;
    setRowSelected(window.list(), 1, true);
    ASSERT_EQ(questions.size(), 1u);
    // Finding the text at position 0 makes this a comparison of the beginning only; the rest of
    // the question may change without breaking the test.
    EXPECT_EQ(questions[0].rfind(L"Manikin does not have a valid serial number stored in memory\r\n", 0), 0u);
    EXPECT_EQ(entries, std::vector<std::int32_t>{39});
    EXPECT_EQ(errors, std::vector<std::wstring>{L"Failed to add serial number onto manikin!"});
    // After a failed store the list keeps the old number, since the manikin still has it, but the
    // row stays selected and can be updated.
    EXPECT_EQ(cell(window.list(), 1, 2), L"0000000000");
    EXPECT_TRUE(IsWindowEnabled(window.updateButton()));

    storeSucceeds_ = true;
    // The row is still selected from the first attempt, and a list reports only changes of state.
    // Without this step the next line would change nothing and no second question would come.
    setRowSelected(window.list(), 1, false);
    setRowSelected(window.list(), 1, true);
    EXPECT_EQ(questions.size(), 2u);
    // Two entries, because the refused store of the first attempt was recorded as well; the second
    // entry is the one that succeeded.
    ASSERT_EQ(stored_.size(), 2u);
    EXPECT_EQ(stored_[1], (std::pair<std::size_t, std::string>{1, "1722118001"}));
    EXPECT_EQ(cell(window.list(), 1, 2), L"1722118001");
}

// Collects what the window asks and reports, and answers every question with yes. The prompts hold
// a pointer to the fixture, so a window made with them must not outlive the test, which local
// variables ensure.
class SerialNumberEntry : public Windows {
protected:
    std::vector<std::wstring> questions_;
    std::vector<std::wstring> errors_;
    SerialNumberWindow::Prompts prompts() {
        return {[this](HWND, const std::wstring& question) {
                    questions_.push_back(question);
                    return true;
                },
                [this](HWND, const std::wstring& text) { errors_.push_back(text); },
                {}};
    }
};

// Typed characters reach the entry only as digits; a pasted text with anything else is
// refused whole; a text longer than ten characters empties it, whatever it holds.
TEST_F(SerialNumberEntry, HoldsTheEntryToTenDigits) {
    // One insertion: the entry's text before it, the text inserted at its end and the text
    // expected after it.
    struct Case {
        const char* what;
        std::wstring before;
        std::wstring pasted;
        std::wstring after;
    };
    // The two rules leave different results. "2a4" after "17" is refused, so "17" stays and does
    // not become "1724". A "5" after ten digits makes eleven characters, so the entry ends up
    // empty instead of keeping its ten.
    const std::vector<Case> cases{
        {"digits", L"", L"172", L"172"},
        {"a letter among digits", L"17", L"2a4", L"17"},
        {"a blank", L"17", L" ", L"17"},
        {"ten digits", L"", L"1722118001", L"1722118001"},
        {"the eleventh digit", L"1722118001", L"5", L""},
        {"eleven digits at once", L"", L"17221180015", L""},
        {"eleven characters, one a letter", L"", L"1722118a015", L""},
    };
    // Each case gets a new window, so no text or selection is left over from the case before.
    for (const Case& c : cases) {
        SerialNumberWindow window(39, 2026, prompts(), nullptr);
        ASSERT_TRUE(window.made());
        SetWindowTextW(window.edit(), c.before.c_str());
        // Setting the text leaves the caret at the start. Moving it to the end makes the insertion
        // follow the text, as it would for someone who goes on typing.
        SendMessageW(window.edit(), EM_SETSEL, static_cast<WPARAM>(c.before.size()),
                     static_cast<LPARAM>(c.before.size()));
        // With nothing selected, replacing the selection inserts the whole text in one step, as a
        // paste does, without touching the clipboard. TRUE lets the insertion be undone.
        SendMessageW(window.edit(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(c.pasted.c_str()));
        EXPECT_EQ(textOf(window.edit()), c.after) << c.what;
    }
    // Typed keys are judged one by one, unlike a paste: of "1x7-2" the x and the dash are dropped
    // and 172 remains.
    SerialNumberWindow typed(39, 2026, prompts(), nullptr);
    for (wchar_t key : std::wstring(L"1x7-2")) SendMessageW(typed.edit(), WM_CHAR, key, 0);
    EXPECT_EQ(textOf(typed.edit()), L"172");
}

TEST_F(SerialNumberEntry, AcceptsOnlyAPossibleNumberAndAsksBeforeClosing) {
    SerialNumberWindow rejected(39, 2026, prompts(), nullptr);
    // Differs from the number accepted below in its third digit alone, 5 instead of 2, so length
    // and digits are not what gets it rejected.
    SetWindowTextW(rejected.edit(), L"1752118001");
    SendMessageW(rejected.item(IDOK), BM_CLICK, 0, 0);
    EXPECT_FALSE(rejected.ended());
    EXPECT_TRUE(rejected.enteredSerial().empty());
    EXPECT_EQ(errors_, std::vector<std::wstring>{
                           L"The entered serial number (1752118001) is not a possible serial number for this manikin"});
    // The number is checked before the question is asked, so nobody has to confirm one that cannot
    // be right.
    EXPECT_TRUE(questions_.empty());

    // Shares the recorded questions with the first window. That list was just seen to be empty, so
    // the one question expected next comes from this window.
    SerialNumberWindow accepted(39, 2026, prompts(), nullptr);
    SetWindowTextW(accepted.edit(), L"1722118001");
    SendMessageW(accepted.item(IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(questions_,
              std::vector<std::wstring>{L"Is the entered serial number (1722118001) exactly as printed on the label?"});
    EXPECT_TRUE(accepted.ended());
    EXPECT_EQ(accepted.result(), IDOK);
    EXPECT_EQ(accepted.enteredSerial(), "1722118001");
}

TEST_F(Windows, TheTypeChoiceGivesTheChosenFamilyOrNone) {
    ManikinTypeWindow unchosen;
    ASSERT_TRUE(unchosen.made());
    EXPECT_EQ(textOf(unchosen.handle()), L"Select Manikin Type");
    // OK without a choice still ends the window with IDOK. A caller therefore has to look at
    // firmwareChoice() as well as at the result.
    SendMessageW(unchosen.item(IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(unchosen.result(), IDOK);
    EXPECT_EQ(unchosen.firmwareChoice(), FirmwareChoice::None);

    ManikinTypeWindow chosen;
    EXPECT_EQ(textOf(chosen.option(FirmwareChoice::CurrentGeneration)), L"Vivax Adult/Junior/Baby Trax (post 2018)");
    SendMessageW(chosen.option(FirmwareChoice::AdultLegacy), BM_CLICK, 0, 0);
    EXPECT_EQ(chosen.firmwareChoice(), FirmwareChoice::AdultLegacy);
    SendMessageW(chosen.item(IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(chosen.result(), IDCANCEL);
}

TEST_F(Windows, TheOtherRunWaitIsCancelledByItsButtonAndStays) {
    OtherRunWaitWindow wait;
    ASSERT_TRUE(wait.made());
    EXPECT_EQ(textOf(wait.item(IDC_WAIT_TEXT)),
              L"Another vardex run is working on the manikins of this computer. "
              L"This run goes on when it has ended.");
    EXPECT_FALSE(wait.cancelled());
    SendMessageW(wait.item(IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_TRUE(wait.cancelled());
    // Cancelling only sets a flag that the waiting code can read; the window itself is not
    // destroyed by the click.
    EXPECT_TRUE(IsWindow(wait.handle()));
}

// A request to end the run ends every visible window as cancelled, a message box among them.
TEST_F(Windows, AnEndedRunClosesItsWindowsAsCancelled) {
    CanModuleWaitWindow wait;
    ASSERT_TRUE(wait.made());
    EXPECT_TRUE(IsWindowVisible(wait.handle()));
    EXPECT_EQ(textOf(wait.item(IDC_WAIT_TEXT)),
              L"Updating or checking CAN modules...Please wait... (This might take up to 2 minutes)");
    ManikinTypeWindow choice;
    int closed = -1;
    int boxAnswer = 0;
    // Closed from inside the box's own loop, as the run's timer does.
    SetTimer(choice.handle(), 7, 50, [](HWND window, UINT, UINT_PTR id, DWORD) {
        // A timer set this way repeats every 50 ms until it is killed, so it is stopped before the
        // windows are closed.
        KillTimer(window, id);
        // A timer callback cannot capture variables, so the count travels in the window's user
        // data and is read after the box returns. This works because closing ends the choice
        // window without destroying it.
        SetWindowLongPtrW(window, GWLP_USERDATA, InterruptedRunCloser::closeOpenWindows());
    });
    // The choice window has to be visible to be among those closed; SW_SHOWNA shows it without
    // activating it.
    ShowWindow(choice.handle(), SW_SHOWNA);
    // Blocks in the box's own message loop, which is what delivers the timer. If the box were not
    // closed from there, this call would wait for a person.
    boxAnswer = MessageBoxW(choice.handle(), L"question", L"vardex", MB_YESNO);
    closed = static_cast<int>(GetWindowLongPtrW(choice.handle(), GWLP_USERDATA));
    // A box with only Yes and No has no button that gives IDCANCEL, so this answer shows that it
    // was closed from outside.
    EXPECT_EQ(boxAnswer, IDCANCEL);
    // The wait window, the type choice and the message box.
    EXPECT_EQ(closed, 3);
    EXPECT_TRUE(wait.ended());
    EXPECT_TRUE(choice.ended());
    EXPECT_EQ(choice.result(), IDCANCEL);
}

// The rescue a run prints is typed into cmd.exe: vardexctl.exe by its whole path (no install
// folder is on PATH), each argument quoted by the Windows rules.
TEST(RescueCommand, IsQuotedForCmd) {
    // Built from the running program's own folder, so the expectation holds wherever the test is
    // run from, with or without blanks in the path.
    const std::string vardexctl = platform::quoteCmdArgument(platform::executableFolder() + "\\vardexctl.exe");
    // The blank in the path calls for quotes, while the port's # and dot do not. The \xC3\xA9 is
    // one accented letter in UTF-8 and must pass through unchanged.
    EXPECT_EQ(rescueCommand("C:\\Program Files\\Vard\xC3\xA9x\\adult.dfu", "Port_#0001.Hub_#0001"),
              vardexctl + " dfu-write \"C:\\Program Files\\Vard\xC3\xA9x\\adult.dfu\" --port Port_#0001.Hub_#0001");
    // An apostrophe and parentheses need no escape of their own inside the double quotes.
    EXPECT_EQ(rescueCommand("C:\\fw\\it's (1).dfu", "Port_#0002.Hub_#0001"),
              vardexctl + " dfu-write \"C:\\fw\\it's (1).dfu\" --port Port_#0002.Hub_#0001");
}

}  // namespace
}  // namespace vardex::win32
