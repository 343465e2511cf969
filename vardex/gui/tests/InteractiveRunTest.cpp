// An interactive run on the bench, with the Qt windows on the offscreen platform and a
// test that clicks as an operator would.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CanModuleWaitDialog.h"
#include "ManikinTypeDialog.h"
#include "OffscreenApplication.h"
#include "SelectManikinDialog.h"
#include "UpgradeDialog.h"
#include "dfu/dfu_device.h"
#include "vardex/app/FirmwareFileCheck.h"
#include "vardex/app/ManikinCollection.h"
#include "vardex/app/NodeflashLauncher.h"
#include "vardex/app/VardexApplication.h"
#include "vardex/gui/QtOperator.h"
#include "vardex/mainboard/DFUDetect.h"
#include "vardex/testing/BenchScenario.h"
#include "vardex/testing/ExpectedReport.h"
#include "vardex/testing/FirmwareFiles.h"
#include "vardex/testing/InstalledVardex.h"
#include "vardex/testing/StartedProgram.h"

namespace vardex::gui {
namespace {

using namespace vardex::testing;
using namespace vardex::gui::testing;
using ::testing::Contains;
using ::testing::HasSubstr;

// Clicks through whatever window is in front, and notes every window it met.
class Operator final : public QObject {
public:
    explicit Operator(FirmwareChoice type) : type_(type) {
        connect(&timer_, &QTimer::timeout, this, [this] { act(); });
        timer_.start(20);
    }
    std::vector<std::string> seen;
    // The texts the upgrade window showed on its bar, in order.
    std::vector<std::string> bars;

private:
    void note(const std::string& what) {
        if (seen.empty() || seen.back() != what) seen.push_back(what);
    }
    void act() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<CanModuleWaitDialog*>(widget) != nullptr && widget->isVisible()) note("CAN wait");
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            note("message " + box->text().toStdString());
            press(box, QMessageBox::Ok);
        } else if (auto* selection = qobject_cast<SelectManikinDialog*>(modal)) {
            note(selection->windowTitle().toStdString());
            selection->list()->setCurrentItem(selection->list()->topLevelItem(0));
            selection->updateButton()->click();
        } else if (auto* type = qobject_cast<ManikinTypeDialog*>(modal)) {
            note(type->windowTitle().toStdString());
            type->option(type_)->click();
            type->updateButton()->click();
        } else if (auto* upgrade = qobject_cast<UpgradeDialog*>(modal)) {
            note(upgrade->windowTitle().toStdString());
            const UpgradeWindow& logic = upgrade->logic();
            const std::string bar = logic.progress().showText() ? logic.progress().text() : std::string();
            if (!bar.empty() && (bars.empty() || bars.back() != bar)) bars.push_back(bar);
            if (logic.upgradeSucceeded() && !logic.engine().running() && logic.returnedToApplication()) {
                note(upgrade->title()->text().toStdString());
                upgrade->closeButton()->click();
            }
        }
    }
    FirmwareChoice type_;
    QTimer timer_;
};

// The report of an interactive run that upgraded one baby manikin, or rescued one from its
// boot loader (then no manikin is listed).
std::string babyReport(bool rescued) {
    if (rescued) return expectedReport({.commands = {}, .result = 0, .inDfu = 1});
    return expectedReport({.commands = {}, .manikins = {{41, "B000000002", "1.0.0.1", 0}}, .result = 0});
}

Json babyWithFaults(const Json& faults) { return withBootLoaderFaults(legacyBaby("B000000002", "1.0.0.1"), faults); }

// Back on its serial port with the version of the image it was given.
std::string versionOnPort() {
    VivaxManikins manikins;
    for (int attempt = 0; attempt < 50; ++attempt) {
        manikins.discoverPorts();
        if (manikins.identifyManikins() && !manikins.manikins().empty()) break;
        QTest::qWait(100);
    }
    return manikins.manikins().size() == 1 ? manikins.manikins()[0].firmwareVersion : "";
}

class InteractiveRun : public ::testing::Test {
protected:
    void SetUp() override {
        offscreenApplication();
        // Installed before TEMP points into this test's folder: the standard library's
        // temporary folder follows TEMP, and that folder goes away with the test.
        installedPrefix();
        previousFolder_ = std::filesystem::current_path();
        // The program reads update.ini in its working directory.
        std::filesystem::current_path(vardex_.work());
    }
    void TearDown() override {
        std::filesystem::current_path(previousFolder_);
        for (const char* name : {"VARDEX_SYSFS", "VARDEX_DEVDIR", "VARDEX_USB_BUS", "TEMP"}) ::unsetenv(name);
    }

    void start(const Json& manikins) {
        bench_ = startBench(manikins);
        ASSERT_TRUE(bench_);
        for (const auto& [name, value] : bench_->environment()) ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("TEMP", vardex_.temporary().c_str(), 1);
        ASSERT_TRUE(writeMainBoardFirmware(vardex_.work() / "baby.dfu", {.version = "2.1.0.6"}));
        ASSERT_TRUE(writeMainBoardFirmware(vardex_.work() / "current.dfu", {.version = "3.1.0.1234", .size = 40000}));
        vardex_.writeSettings("VB=" + (vardex_.work() / "baby.dfu").string() + "\nMkII=" +
                              (vardex_.work() / "current.dfu").string() + "\nVBVER=2.1.0.6\nMkIIVER=3.1.0.1234\n");
    }

    // The program's start routine in this process, with the Qt operator; the robot of
    // the test clicks meanwhile.
    int runVardex() {
        QtOperator windows([] { return std::shared_ptr<dfu::UsbBus>(dfu::openSystemBus()); });
        NodeflashLauncher::Settings launch;
        launch.programFolder = vardex_.libraryFolder().string();
        launch.outputPath = (vardex_.temporary() / "nodeflash.tmp").string();
        std::ostringstream errors;
        NodeflashLauncher launcher(launch, windows, errors);
        SerialPortManikins manikins;
        const DFUDetect detector;
        const std::string log = (vardex_.temporary() / "run.log").string();
        const std::vector<std::string> arguments{"vardex"};
        const int status = vardex::runVardex(arguments, {manikins,
                                                         [&] { return detector.dfuModeCount(); },
                                                         launcher,
                                                         windows,
                                                         [&] { return log; },
                                                         errors,
                                                         firmwareFileProblem,
                                                         {}});
        report_ = fileText(log);
        return status;
    }

    InstalledVardex vardex_;
    std::unique_ptr<bench::Bench> bench_;
    std::string report_;
    std::filesystem::path previousFolder_;
};

TEST_F(InteractiveRun, AnOperatorUpdatesACurrentGenerationManikin) {
    // A node that answers within the bench's default window.
    Json node = canNode("1.0.0");
    node.erase("window");
    start(Json::array({currentGeneration("1812118001", "3.0.0.1", node)}));
    InstalledVardex::installCanModuleFirmware("42_application.bin", canModuleFirmware(2, "2.0.0"));
    Operator robot(FirmwareChoice::None);
    EXPECT_EQ(runVardex(), 0);
    EXPECT_EQ(robot.seen, (std::vector<std::string>{"CAN wait", "Select manikin to update", "CAN wait",
                                                    "Manikin Update Tool", "Mankin software successfully updated!"}));
    const NodeflashHead head = vardex_.nodeflashHead();
    EXPECT_EQ(
        report_,
        expectedReport(
            {.commands = {},
             .manikins = {{43, "1812118001", "3.0.0.1", 0,
                           nodeflashOutput(head, 0, 1, {"Node=2\tAppId=42\tVer=1.0.0\tExpect=2.0.0"}),
                           nodeflashOutput(head, 0, 1,
                                           {"Updating node 2 (Ver. 1.0.0) with 42_application.bin (Ver. 2.0.0)...  "
                                            "   Success!",
                                            "Modules updated: 1"})}},
             .result = 0}));
}

TEST_F(InteractiveRun, AnOperatorRescuesAManikinStuckInItsBootLoader) {
    Json stuck = legacyBaby("", "1.0.0.1");
    stuck["manikin"].erase("serial");
    start(Json::array({inBootLoader(stuck)}));
    Operator robot(FirmwareChoice::BabyLegacy);
    EXPECT_EQ(runVardex(), 0);
    EXPECT_THAT(robot.seen,
                Contains(HasSubstr("message One or more manikins were detected to be in programming mode")));
    EXPECT_THAT(robot.seen, Contains("Select Manikin Type"));
    EXPECT_EQ(robot.seen.back(), "Mankin software successfully updated!");
    EXPECT_EQ(report_, babyReport(true));
    EXPECT_EQ(versionOnPort(), "2.1.0.6");
}

// The boot loader leaves the bus in the middle of the download and comes back: the window
// says so on its bar and starts again by itself.
TEST_F(InteractiveRun, AnUnpluggedManikinIsUpgradedWhenItComesBack) {
    for (const char* fault : {"unplugDuringErase", "unplugDuringDownload"}) {
        SCOPED_TRACE(fault);
        // Away long enough for the bar to show it: a device back before the window's next
        // tick is restarted in that same tick.
        ASSERT_NO_FATAL_FAILURE(start(Json::array({babyWithFaults({{fault, true}, {"returnAfterMs", 1500}})})));
        Operator robot(FirmwareChoice::None);
        EXPECT_EQ(runVardex(), 0);
        EXPECT_EQ(robot.seen, (std::vector<std::string>{"Select manikin to update", "Manikin Update Tool",
                                                        "Mankin software successfully updated!"}));
        EXPECT_EQ(robot.bars, std::vector<std::string>{"Manikin unplugged..."});
        EXPECT_EQ(report_, babyReport(false));
        EXPECT_EQ(versionOnPort(), "2.1.0.6");
        bench_.reset();
    }
}

// A silent run gives up after four failed writes and leaves the manikin in its boot loader;
// an operator's run takes it from there and writes the image.
TEST_F(InteractiveRun, AnOperatorRescuesAManikinThatASilentRunLeftInItsBootLoader) {
    ASSERT_NO_FATAL_FAILURE(start(Json::array({babyWithFaults({{"errorOnBlock", 5}, {"times", 4}})})));
    vardex_.useRoots(bench_->environment());
    const VardexRun silent = vardex_.run({"--silent"});
    EXPECT_EQ(silent.status, 2) << silent.err;
    const std::filesystem::path bootLoader = bench_->root().usbBus() / "1-1.sock";
    for (int attempt = 0; attempt < 100 && !std::filesystem::exists(bootLoader); ++attempt) QTest::qWait(50);
    ASSERT_TRUE(std::filesystem::exists(bootLoader));

    Operator robot(FirmwareChoice::BabyLegacy);
    EXPECT_EQ(runVardex(), 0);
    EXPECT_EQ(robot.seen, (std::vector<std::string>{
                              "message One or more manikins were detected to be in programming mode. Please "
                              "try to disconnect and connect the USB cable before you press OK.",
                              "Select Manikin Type", "Manikin Update Tool", "Mankin software successfully updated!"}));
    EXPECT_EQ(robot.bars, std::vector<std::string>{});
    EXPECT_EQ(report_, babyReport(true));
    EXPECT_EQ(versionOnPort(), "2.1.0.6");
}

}  // namespace
}  // namespace vardex::gui
