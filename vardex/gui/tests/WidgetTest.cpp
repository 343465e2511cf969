/*
 * Drives the windows on the offscreen platform as an operator would and checks pixels, repaint
 * counts, call logs and dialog results. The fixtures build on one another: one provides the
 * application, one adds faked manikins with prompts that record their calls, and one adds a boot
 * loader on a virtual USB bus. A modal window blocks the test in its own event loop, so the clicks
 * that answer it are put on timers before it opens. The platform choice tests at the end need no
 * application. Several tests change environment variables of the whole process and put them back
 * afterwards.
 */
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CanModuleWaitDialog.h"
#include "ManikinTypeDialog.h"
#include "OffscreenApplication.h"
#include "OtherRunWaitDialog.h"
#include "SelectManikinDialog.h"
#include "SerialNumberDialog.h"
#include "TextProgressBar.h"
#include "UpgradeDialog.h"
#include "bench/compose/bench.hpp"
#include "bench/dfu/dfu_personality.h"
#include "dfu/dfu_device.h"
#include "dfu/dfuse_file.h"
#include "vardex/gui/PlatformChoice.h"
#include "vardex/gui/QtOperator.h"
#include "vardex/testing/OrchestrationFakes.h"

namespace vardex::gui {
namespace {

using namespace vardex::testing;
using namespace vardex::gui::testing;
using ::testing::ElementsAre;

class Widgets : public ::testing::Test {
protected:
    // Qt cannot construct a widget without an application object, so derived fixtures call this
    // before anything else in their own SetUp. The object is shared by the whole process, so later
    // calls just return it.
    void SetUp() override { offscreenApplication(); }
};

TEST_F(Widgets, TheProgressBarPaintsItsFractionAndTextInTwoColours) {
    TextProgressBar bar;
    bar.resize(200, 20);
    TextProgressModel model;
    model.setRange(0, 100);
    // 25 of 100 on 200 pixels fills 50 of them, columns 0 to 49. Columns 49 and 50 below are
    // therefore the two sides of the edge.
    model.setPosition(25);
    bar.show(model);
    const QImage image = bar.render();
    const QColor green(0, 128, 0);
    const QColor light(255, 255, 250);
    EXPECT_EQ(image.pixelColor(49, 1), green);
    EXPECT_EQ(image.pixelColor(50, 1), light);
    EXPECT_EQ(image.pixelColor(199, 1), light);
    // No text was set, so the model falls back to the percentage of its range.
    EXPECT_EQ(model.displayText(), "25%");
    // Text pixels exist in both halves: light ones over the bar, green ones over the rest.
    model.setPosition(50);
    // At position 50 the bar ends at column 100. The text is wide enough to lie across that edge,
    // so glyph pixels fall on both sides of it.
    model.setText("HHHHHHHHHHHH");
    bar.show(model);
    const QImage text = bar.render();
    bool lightOverBar = false;
    bool greenOverRest = false;
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 20; ++y) {
            const QColor pixel = text.pixelColor(x, y);
            // To the left of column 100 the bar is plain green, so a pixel of another colour there
            // must belong to the text. The right half is judged the same way against the light
            // background.
            if (x < 100 && pixel != green) lightOverBar = true;
            if (x >= 100 && pixel != light) greenOverRest = true;
        }
    }
    EXPECT_TRUE(lightOverBar);
    EXPECT_TRUE(greenOverRest);

    TextProgressModel error = model;
    error.setColours(ProgressColours::error());
    // A change of colours alone asks for no repaint, but the bar still takes over the new model,
    // and render() paints from that.
    bar.show(error);
    EXPECT_EQ(bar.render().pixelColor(10, 1), QColor(255, 0, 0));
}

TEST_F(Widgets, TheProgressBarRepaintsOnlyWhatChanges) {
    TextProgressBar bar;
    bar.resize(200, 20);
    // The qualified name is needed because TextProgressBar::show(model) hides the show() of
    // QWidget.
    bar.QWidget::show();
    QApplication::processEvents();
    TextProgressModel model;
    // Showing the widget may already have counted, so the checks below are relative to this value.
    const int start = bar.repaintRequests();
    model.setText("Erasing");
    bar.show(model);
    bar.show(model);  // the same text again
    EXPECT_EQ(bar.repaintRequests(), start + 1);
    QApplication::processEvents();
    model.setPosition(10);  // 20 pixels: a new width
    bar.show(model);
    QApplication::processEvents();
    EXPECT_EQ(bar.repaintRequests(), start + 2);
    model.setColours(ProgressColours::error());  // colours alone: no repaint
    bar.show(model);
    EXPECT_EQ(bar.repaintRequests(), start + 2);
    // The model is still at 10 of 100, so this resize paints 100 pixels. Position 11 of 1000 is
    // then 11 pixels, a real change. The resize itself does not add to the counter, as the total
    // of three shows.
    bar.resize(1000, 20);  // 1000 steps wide: every position is a new width
    QApplication::processEvents();
    model.setRange(0, 1000);
    model.setPosition(11);
    bar.show(model);
    EXPECT_EQ(bar.repaintRequests(), start + 3);
    // The remembered width has to follow the resize: 11 of 1000 is 1.1 pixels here, painted as 1,
    // and no longer 11. With a stale 11, position 12 would count as a change and the final total
    // would be five instead of four.
    bar.resize(100, 20);
    QApplication::processEvents();
    model.setPosition(12);  // 1.2 pixels, as painted after the resize: no change
    bar.show(model);
    QApplication::processEvents();
    model.setPosition(25);  // 2.5 pixels
    bar.show(model);
    EXPECT_EQ(bar.repaintRequests(), start + 4);
}

// Provides two manikins, one legacy and one of the current generation, and prompts that write each
// call to the log and answer from the fixture's fields. Tests can so check which questions came up
// and in what order.
class SelectionWindow : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        ManikinInfo legacy;
        legacy.variantId = 40;
        legacy.modelName = "Vivax Adult Trax (legacy)";
        legacy.firmwareVersion = "1.0.0.1";
        legacy.serialNumber = "0000000000";
        legacy.portPath = "/dev/ttyACM0";
        // A copy, so the two manikins share the firmware version and the serial number. They
        // differ in variant, model name and port, which makes the variant decide whether a repair
        // is offered.
        ManikinInfo current = legacy;
        current.variantId = 43;
        current.modelName = "Vivax Adult/Junior/Baby Trax";
        current.portPath = "/dev/ttyACM1";
        // The fake hands this result out when it is scanned: discoverPorts() comes first and
        // identifyManikins() then fills the list that the selection shows.
        manikins.scans = {Scan{2, {legacy, current}}};
        manikins.discoverPorts();
        manikins.identifyManikins();
        // The answers are read from the fixture when the prompt is called, so a test can change
        // repairAnswer or typedSerial between two selections of the same dialog.
        prompts.askRepair = [this](const QString&) {
            log.push_back("repair?");
            return repairAnswer;
        };
        prompts.enterSerial = [this](std::int32_t variant) {
            log.push_back("enter " + std::to_string(variant));
            return typedSerial;
        };
        prompts.showError = [this](const QString& text) { log.push_back("error " + text.toStdString()); };
    }
    void select(SelectManikinDialog& dialog, int row) {
        // In a QTreeWidget, making a row current also selects it. That selection change enables
        // the button and, where it applies, starts the repair question before this call returns.
        dialog.list()->setCurrentItem(dialog.list()->topLevelItem(row));
    }

    // The order of these members matters: the fake manikins are built on the log, and the
    // selection on the manikins. The selection is made before SetUp fills the list and still shows
    // both rows, so it reads the manikins live.
    EventLog log;
    FakeManikins manikins{log};
    ManikinSelection selection = ManikinSelection::over(manikins, "2.0.0.5", "2.1.0.6", "3.1.0.1234");
    SelectManikinDialog::Prompts prompts;
    bool repairAnswer = false;
    std::string typedSerial;
};

TEST_F(SelectionWindow, UpdateIsEnabledOnlyWhileARowIsSelected) {
    SelectManikinDialog dialog(selection, prompts);
    EXPECT_EQ(dialog.windowTitle(), "Select manikin to update");
    EXPECT_EQ(dialog.list()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.list()->headerItem()->text(1), "Current version");
    EXPECT_FALSE(dialog.updateButton()->isEnabled());
    select(dialog, 0);
    EXPECT_TRUE(dialog.updateButton()->isEnabled());
    EXPECT_EQ(dialog.selectedIndex(), 0);
    // Qt keeps the row current here and drops just the selection. The button and selectedIndex()
    // follow the selection, hence -1 and not 0.
    dialog.list()->clearSelection();
    EXPECT_FALSE(dialog.updateButton()->isEnabled());
    EXPECT_EQ(dialog.selectedIndex(), -1);
    EXPECT_TRUE(log.empty());  // a legacy manikin is never asked about its number
}

// Selects the same manikin twice. The first time the repair is declined, which leaves it
// selectable as it is. The second time it is accepted, and the typed number is written to the
// manikin on its port and shown in the list.
TEST_F(SelectionWindow, ACurrentGenerationManikinWithoutSerialNumberIsRepaired) {
    SelectManikinDialog dialog(selection, prompts);
    select(dialog, 1);  // declined
    EXPECT_TRUE(dialog.updateButton()->isEnabled());
    repairAnswer = true;
    typedSerial = "1812118001";
    // Choosing a row that is already selected changes nothing, so the selection is cleared first.
    // The second choice is then a new one and asks again.
    dialog.list()->clearSelection();
    select(dialog, 1);
    // The first "repair?" is the declined one, with nothing after it. The second leads to the
    // entry for variant 43 and then to the write, which the fake manikins log themselves.
    EXPECT_THAT(log, ElementsAre("repair?", "repair?", "enter 43", "serial /dev/ttyACM1 1812118001"));
    EXPECT_EQ(dialog.list()->topLevelItem(1)->text(2), "1812118001");
    EXPECT_EQ(manikins.manikins()[1].serialNumber, "1812118001");
}

TEST_F(Widgets, TheSerialNumberEntryChecksBeforeAccepting) {
    EventLog log;
    SerialNumberDialog::Prompts prompts;
    bool confirmAnswer = false;
    // Captured by reference, so setting confirmAnswer later changes the reply of a dialog that
    // already holds a copy of the prompts.
    prompts.confirm = [&](const QString& question) {
        log.push_back(question.toStdString());
        return confirmAnswer;
    };
    prompts.showError = [&](const QString& text) { log.push_back(text.toStdString()); };
    SerialNumberDialog dialog(43, 2026, prompts);
    dialog.show();
    // Ten digits are held, and the eleventh makes a text that is too long, for which the rule
    // returns an empty entry rather than the first ten.
    QTest::keyClicks(dialog.edit(), "12345678901");  // the eleventh digit empties it
    EXPECT_EQ(dialog.edit()->text(), "");
    dialog.edit()->insert("17");
    // The paste arrives as one change, from "17" to "172a4", and the rule goes back to the last
    // accepted text "17". Its digits 2 and 4 are lost along with the letter.
    dialog.edit()->insert("2a4");  // a paste with a letter is refused whole
    EXPECT_EQ(dialog.edit()->text(), "17");
    dialog.edit()->clear();
    dialog.edit()->insert("1722118a015");  // eleven characters empty it, whatever they hold
    EXPECT_EQ(dialog.edit()->text(), "");
    // Typed keys arrive as one change each, so the "a" and the "x" are refused alone and the ten
    // digits around them remain: 18, 1211 and 8001.
    QTest::keyClicks(dialog.edit(), "18a1211x8001");  // letters are not taken
    EXPECT_EQ(dialog.edit()->text(), "1812118001");
    dialog.okButton()->click();  // asked, answered No: stays open
    EXPECT_FALSE(dialog.result() == QDialog::Accepted);
    confirmAnswer = true;
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.enteredSerial(), "1812118001");

    // Set from code and never shown, this dialog still runs the same entry rule and the same
    // check, because both hang on signals of the controls.
    SerialNumberDialog wrong(39, 2026, prompts);
    wrong.edit()->setText("1752118001");
    wrong.okButton()->click();
    EXPECT_EQ(wrong.enteredSerial(), "");
    // Two questions from the first dialog and one error from the second: a number that fails the
    // check is never put to the operator for confirmation.
    EXPECT_THAT(log, ElementsAre("Is the entered serial number (1812118001) exactly as printed on the label?",
                                 "Is the entered serial number (1812118001) exactly as printed on the label?",
                                 "The entered serial number (1752118001) is not a possible serial number for this "
                                 "manikin"));
}

TEST_F(Widgets, TheTypeChoice) {
    ManikinTypeDialog none;
    // Update without a choice is allowed and reports FirmwareChoice::None, so a caller has to
    // handle that value even after Accepted.
    none.updateButton()->click();
    EXPECT_EQ(none.result(), QDialog::Accepted);
    EXPECT_EQ(none.firmwareChoice(), FirmwareChoice::None);
    ManikinTypeDialog chosen;
    chosen.option(FirmwareChoice::CurrentGeneration)->click();
    // The options exclude each other, so this click replaces the one before it.
    chosen.option(FirmwareChoice::AdultLegacy)->click();
    EXPECT_EQ(chosen.option(FirmwareChoice::AdultLegacy)->text(), "Vivax Adult Trax (legacy)");
    chosen.updateButton()->click();
    EXPECT_EQ(chosen.firmwareChoice(), FirmwareChoice::AdultLegacy);
}

// A boot loader on a virtual bus whose erase is slow enough to be caught running.
class UpgradeWindowOnABus : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        // mkdtemp writes the generated name into this buffer, so it has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/vardex-gui-usb-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        bench::DfuKnobs knobs;
        // Longer than the window's 300 ms timer interval, so that the erase is still going on when
        // a test asks to close.
        knobs.erasePollMs = 400;
        device_ = std::make_unique<bench::DfuPersonality>(folder_.string(), "1-1", knobs);
        ASSERT_TRUE(device_->enter([](const std::string&) {}));
        std::vector<std::uint8_t> data(300000, 0x5A);
        dfu::DfuseFile file;
        file.images.push_back({0, "Internal Flash  ", {{0x08000000, data}}, {}, 0});
        firmware_ = (folder_ / "main.dfu").string();
        ASSERT_EQ(dfu::writeDfuseFile(firmware_, file), dfu::ResultCode::success);
        ::setenv("VARDEX_USB_BUS", folder_.c_str(), 1);
    }
    void TearDown() override {
        // The device was built on the folder and goes before it. The environment belongs to the
        // process, so the variable is unset as well and does not reach the tests that follow.
        device_.reset();
        ::unsetenv("VARDEX_USB_BUS");
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
    std::string firmware_;
    std::unique_ptr<bench::DfuPersonality> device_;
};

// Asks to close twice during the erase, answering Cancel and then OK. Three event loops are nested
// here: that of the dialog, that of the question, and the timers which act as the operator inside
// both.
TEST_F(UpgradeWindowOnABus, ClosingWhileAnOperationRunsAsksAndTicksWaitForTheAnswer) {
    UpgradeDialog dialog(std::shared_ptr<dfu::UsbBus>(dfu::openSystemBus()), {firmware_, false, false});
    int ticksWhileAsked = -1;
    bool runningWhileAsked = false;
    // This runs on the first poll after the window appears, well before its first 300 ms tick. The
    // engine is already running by then, so the start-up itself began the erase. requestClose()
    // returns only once the question has been answered.
    whenModalOpens([&](QWidget*) {  // the window itself, erasing
        EXPECT_TRUE(dialog.logic().engine().running());
        dialog.logic().requestClose();
    });
    // The question: while it is open, ticks reach nothing; Cancel keeps the operation
    // running, OK on the second question closes the window.
    auto* answer = new QTimer(&dialog);
    int questions = 0;
    QObject::connect(answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        ++questions;
        EXPECT_EQ(box->text(), "Operation on-going. Leave anyway ?");
        const int before = dialog.ticksDelivered();
        // Called directly, so the check does not depend on a real tick falling into the short time
        // the box is open. Neither call may reach the window's logic.
        dialog.timerTick();
        dialog.timerTick();
        ticksWhileAsked = dialog.ticksDelivered() - before;
        // Overwritten at the second question, so the check after run() tells that the operation
        // was still running after the first one had been cancelled.
        runningWhileAsked = dialog.logic().engine().running();
        press(box, questions == 1 ? QMessageBox::Cancel : QMessageBox::Ok);
        // Queued, not called: the first box has been clicked but its event loop has not returned
        // yet, and a direct call would open the second question inside this handler.
        if (questions == 1) QTimer::singleShot(0, &dialog, [&] { dialog.logic().requestClose(); });
    });
    answer->start(10);
    // False because the window was left before the image had been written.
    EXPECT_FALSE(dialog.run());
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(ticksWhileAsked, 0);
    EXPECT_TRUE(runningWhileAsked);
    EXPECT_TRUE(dialog.logic().isClosed());
}

TEST_F(UpgradeWindowOnABus, AnUnattendedUpgradeRunsToTheEndAndClosesItself) {
    UpgradeDialog dialog(std::shared_ptr<dfu::UsbBus>(dfu::openSystemBus()), {firmware_, true, true});
    // Nothing clicks here, so run() returns only because the window closes itself once the upgrade
    // is over.
    EXPECT_TRUE(dialog.run());
    EXPECT_EQ(dialog.title()->text(), "Mankin software successfully updated!");
    EXPECT_EQ(dialog.progressBar()->model().position(), 100);
}

// Erase, write and return each end between two of the window's 300 ms ticks: the window
// follows each up when it ends, so the whole upgrade takes less than the three ticks that
// waiting for them would.
TEST_F(Widgets, AnUnattendedUpgradeFollowsEachEndedOperationAtOnce) {
    auto started = bench::Bench::start(nlohmann::json::parse(R"({"manikins": [{"startIn": "dfu", "manikin": {},
        "dfu": {"erasePollMs": 0, "downloadPollMs": 0}}]})"));
    ASSERT_TRUE(started) << started.error().message;
    const std::filesystem::path root = (*started)->root().path();
    std::vector<std::uint8_t> data(4096, 0x5A);
    dfu::DfuseFile file;
    file.images.push_back({0, "Internal Flash  ", {{0x08000000, data}}, {}, 0});
    const std::string firmware = (root / "main.dfu").string();
    ASSERT_EQ(dfu::writeDfuseFile(firmware, file), dfu::ResultCode::success);
    // Opens the bench's bus by its folder, so this test does not need the environment variable the
    // fixture above sets.
    std::shared_ptr<dfu::UsbBus> bus(dfu::openVirtualBus((root / "usb").string()));

    UpgradeDialog dialog(bus, {firmware, true, true});
    // Taken after the dialog is built, so that the limit covers the upgrade and not the making of
    // the widgets.
    const auto opened = std::chrono::steady_clock::now();
    EXPECT_TRUE(dialog.run());
    // Waiting for a tick after each of the three operations would take 3 x 300 = 900 ms. The limit
    // of 600 ms is two ticks and leaves room for the work itself.
    EXPECT_LT(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(600));
    EXPECT_TRUE(dialog.logic().returnedToApplication());
}

// A DFU device and no file chosen: the report comes while the window starts, before it
// is first shown. Its colours must survive the start-up, and its message box must stand
// over the window as every other one does, not at the screen's corner.
TEST_F(UpgradeWindowOnABus, AnErrorReportedAtStartKeepsItsColoursAndItsBoxIsCentred) {
    UpgradeDialog dialog(std::shared_ptr<dfu::UsbBus>(dfu::openSystemBus()), {"", false, false});
    QPoint boxCentre;
    QString boxText;
    whenModalOpens([&](QWidget* box) {
        boxCentre = box->frameGeometry().center();
        boxText = qobject_cast<QMessageBox*>(box)->text();
        press(box, QMessageBox::Ok);
        // Registered from inside the first answer because the next modal window is the upgrade
        // window itself. It does not close on its own after an error, and run() would otherwise
        // never return.
        whenModalOpens([&](QWidget*) { dialog.logic().requestClose(); });
    });
    EXPECT_FALSE(dialog.run());
    EXPECT_FALSE(boxText.isEmpty());
    EXPECT_EQ(dialog.progressBar()->model().colours(), ProgressColours::error());
    const QPoint windowCentre = dialog.geometry().center();
    // The Manhattan length adds the horizontal and vertical distance. The 40 pixels allow for the
    // frame, which counts for the box but not for the window.
    EXPECT_LE((boxCentre - windowCentre).manhattanLength(), 40)
        << "box at " << boxCentre.x() << "," << boxCentre.y() << ", window at " << windowCentre.x() << ","
        << windowCentre.y();
}

// Each text a window shows, measured in its font against its control at the template's size.
std::vector<std::string> clippedTexts(QWidget& window) {
    std::vector<std::string> clipped;
    const auto note = [&](const QWidget& control, const QString& text) {
        clipped.push_back(std::string(control.metaObject()->className()) + " \"" + text.toStdString() + "\" in " +
                          std::to_string(control.width()) + "x" + std::to_string(control.height()));
    };
    const auto inside = [&](const QWidget& control) {
        // Mapped to the window first, because a control's own position is relative to its parent,
        // which need not be the window.
        return window.rect().contains(QRect(control.mapTo(&window, QPoint(0, 0)), control.size()));
    };
    // Where each label's text is drawn, in the window; two texts must not overlap either.
    std::vector<std::pair<QRect, QLabel*>> drawn;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        // Hidden labels are left out: the upgrade window hides its subtitle when the title needs a
        // second line, and the two would otherwise be reported as overlapping.
        if (!label->isVisibleTo(&window) || label->text().isEmpty()) continue;
        // The font metrics would measure the tags of a link as if they were drawn, so they are
        // taken out first.
        const QString text = QString(label->text()).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        const QRect room = label->contentsRect();
        // With wrapping on, a long text grows in height instead of width, so both are compared
        // with the room below.
        const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = label->fontMetrics().boundingRect(room, flags, text);
        if (needed.width() > room.width() || needed.height() > room.height() || !inside(*label)) note(*label, text);
        const QRect onWindow(label->mapTo(&window, needed.topLeft()), needed.size());
        for (const auto& [other, otherLabel] : drawn) {
            // The inner quotation marks close and reopen those that note() puts around the text,
            // which gives "one" over "other".
            if (other.intersects(onWindow)) note(*label, text + "\" over \"" + otherLabel->text());
        }
        drawn.emplace_back(onWindow, label);
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window)) continue;
        // The ampersand marks the shortcut letter and takes no room: "&Close" is measured as
        // "Close".
        const QString text = QString(button->text()).remove(QLatin1Char('&'));
        int needed = button->fontMetrics().horizontalAdvance(text);
        if (qobject_cast<QRadioButton*>(button) != nullptr) {
            // A radio button needs room for its indicator and the gap after it, a push button for
            // a margin on either side.
            needed += button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
                      button->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button);
        } else {
            needed += 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        }
        if (needed > button->width() || button->fontMetrics().height() > button->height() || !inside(*button)) {
            note(*button, text);
        }
    }
    return clipped;
}

TEST_F(Widgets, EveryTextFitsItsControl) {
    EventLog log;
    FakeManikins manikins(log);
    ManikinInfo manikin;
    manikin.variantId = 43;
    manikin.modelName = "Vivax Adult/Junior/Baby Trax";
    manikin.firmwareVersion = "3.0.0.1180";
    manikin.serialNumber = "0000000000";
    manikins.scans.push_back({1, {manikin}});
    manikins.discoverPorts();
    manikins.identifyManikins();
    const ManikinSelection selection = ManikinSelection::over(manikins, "2.0.0.5", "2.1.0.6", "3.1.0.1234");
    SelectManikinDialog select(selection, {});
    ManikinTypeDialog type;
    SerialNumberDialog serial(43, 2026, {});
    CanModuleWaitDialog canWait;
    OtherRunWaitDialog otherRunWait;
    const std::shared_ptr<dfu::UsbBus> bus(dfu::openSystemBus());
    UpgradeDialog starting(bus, {});
    UpgradeDialog succeeded(bus, {});
    // Two upgrade windows cover both layouts: the first with a short title and the subtitle
    // visible, this one with a title that wraps and hides the subtitle.
    succeeded.setTitle("Mankin software successfully updated!");
    const std::vector<std::pair<const char*, QWidget*>> windows{{"selection", &select},
                                                                {"type choice", &type},
                                                                {"serial number", &serial},
                                                                {"CAN wait", &canWait},
                                                                {"other run wait", &otherRunWait},
                                                                {"upgrade", &starting},
                                                                {"upgraded", &succeeded}};
    for (const auto& [name, window] : windows) {
        SCOPED_TRACE(name);
        window->show();  // controls placed without a size take their own on showing
        QApplication::processEvents();
        EXPECT_THAT(clippedTexts(*window), ::testing::IsEmpty());
        window->hide();
    }
}

TEST_F(Widgets, TheOtherRunWaitWindowIsCancelled) {
    // The bus opener may be empty here, as this test opens no upgrade window.
    QtOperator person(nullptr);
    EXPECT_FALSE(person.otherRunWaitCancelled());
    person.showOtherRunWait();
    ASSERT_NE(person.otherRunWaitWindow(), nullptr);
    EXPECT_TRUE(person.otherRunWaitWindow()->isVisible());
    EXPECT_FALSE(person.otherRunWaitCancelled());
    auto* cancel = person.otherRunWaitWindow()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();
    // Cancel merely sets a state that the run asks for. The window stays until hideOtherRunWait()
    // destroys it, after which the pointer is null.
    EXPECT_TRUE(person.otherRunWaitCancelled());
    EXPECT_TRUE(person.otherRunWaitWindow()->isVisible()) << "the run takes it down, not Cancel";
    person.hideOtherRunWait();
    EXPECT_EQ(person.otherRunWaitWindow(), nullptr);
}

// The application's message boxes carry its name, as the run's questions do on Windows.
TEST_F(Widgets, TheApplicationsMessageBoxesCarryItsName) {
    QtOperator person(nullptr);
    QString caption;
    // Queued beforehand because showMessage() blocks until the box is answered. The call runs in
    // the event loop of the box, when that is the active modal window.
    QTimer::singleShot(0, [&caption] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        caption = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(person.showMessage("No manikin found.", MessageButtons::Ok, MessageIcon::Warning), MessageAnswer::Ok);
    EXPECT_EQ(caption.toStdString(), "Vardex");
}

// Qt aborts when every platform it may use fails; a display that does not answer is
// never handed to it, whatever QT_QPA_PLATFORM asks for.
TEST(PlatformChoice, OnlyPlatformsWhoseDisplayAnswersReachQt) {
    struct Case {
        const char* requested;
        bool waylandDisplay;
        bool x11;
        bool wayland;
        const char* usable;
    };
    // Worked cases: with nothing requested and a Wayland display that does not answer, xcb
    // remains. A request for wayland-egl does not fall back to X11 even though X11 answers.
    // Options such as ":nograb" stay with their entry. A request for offscreen alone gives an
    // empty result, and eglfs is kept without any probe.
    const Case cases[] = {
        {"xcb", false, false, false, ""},
        {"xcb", false, true, false, "xcb;offscreen"},
        {"", false, true, false, "xcb;offscreen"},
        {"", false, false, false, ""},
        {"", true, true, true, "wayland;xcb;offscreen"},
        {"", true, true, false, "xcb;offscreen"},
        {"wayland-egl", true, true, false, ""},
        {"xcb:nograb;wayland", true, true, true, "xcb:nograb;wayland;offscreen"},
        {"offscreen", false, true, false, ""},
        {"eglfs", false, false, false, "eglfs;offscreen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.requested) + (c.waylandDisplay ? " with WAYLAND_DISPLAY" : ""));
        const DisplayProbes probes{[&] { return c.x11; }, [&] { return c.wayland; }};
        EXPECT_EQ(usablePlatforms(c.requested, c.waylandDisplay, probes), c.usable);
    }
}

TEST(PlatformChoice, ADisplayThatIsNotThereDoesNotAnswer) {
    const auto current = [](const char* name) {
        const char* value = std::getenv(name);
        // Copied into a string, since the pointer from getenv need not stay valid once setenv
        // changes the variable.
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> previous = current("DISPLAY");
    const std::optional<std::string> previousWayland = current("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", ":97", 1);
    ::setenv("WAYLAND_DISPLAY", "/nonexistent/vardex-wayland-0", 1);
    const DisplayProbes probes = systemDisplayProbes();
    // Both checks are non-fatal on purpose: a fatal one would leave the test before the variables
    // are restored.
    EXPECT_FALSE(probes.x11Reachable());
    EXPECT_FALSE(probes.waylandReachable());
    // Null means the variable was not set before. It is then removed again, because an empty value
    // is not the same as none.
    const auto restore = [](const char* name, const char* value) {
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    restore("DISPLAY", previous ? previous->c_str() : nullptr);
    restore("WAYLAND_DISPLAY", previousWayland ? previousWayland->c_str() : nullptr);
}

}  // namespace
}  // namespace vardex::gui
