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

#include "../../app/tests/InstalledVardex.h"
#include "CanModuleWaitDialog.h"
#include "ManikinTypeDialog.h"
#include "OffscreenApplication.h"
#include "SelectManikinDialog.h"
#include "UpgradeDialog.h"
#include "bench/compose/bench.hpp"
#include "dfu/dfu_device.h"
#include "vardex/app/FirmwareFileCheck.h"
#include "vardex/app/ManikinCollection.h"
#include "vardex/app/NodeflashLauncher.h"
#include "vardex/app/VardexApplication.h"
#include "vardex/gui/QtOperator.h"
#include "vardex/mainboard/DFUDetect.h"

namespace vardex::gui {
namespace {

using namespace vardex::testing;
using namespace vardex::gui::testing;
using ::testing::Contains;
using ::testing::HasSubstr;
using Json = nlohmann::json;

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
        auto started = bench::Bench::start(Json{{"manikins", manikins}});
        ASSERT_TRUE(started) << started.error().message;
        bench_ = std::move(*started);
        for (const auto& [name, value] : bench_->environment()) ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("TEMP", vardex_.temporary().c_str(), 1);
        writeMainBoardFirmware(vardex_.work() / "baby.dfu", "2.1.0.6");
        writeMainBoardFirmware(vardex_.work() / "current.dfu", "3.1.0.1234", 40000);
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
    start(Json::array({{{"usb", {{"vendor", "1a3a"}, {"product", "0008"}}},
                        {"manikin", {{"model", 18}, {"variant", 43}, {"version", "3.0.0.1"}, {"serial", "1812118001"}}},
                        {"nodes", Json::array({{{"nodeId", 2},
                                                {"extendedId", "0x1234"},
                                                {"uniqueId", "0x0000AABBCCDD"},
                                                {"config", {{"4", 42}, {"8", 7}}},
                                                {"versions", {{"2", "1.0.0"}, {"3", "1.0.0"}}}}})}}}));
    std::ofstream(vardex_.canFirmwareFolder() / "42_application.bin", std::ios::binary)
        << canModuleFirmware(2, "2.0.0");
    Operator robot(FirmwareChoice::None);
    EXPECT_EQ(runVardex(), 0);
    EXPECT_EQ(robot.seen, (std::vector<std::string>{"CAN wait", "Select manikin to update", "CAN wait",
                                                    "Manikin Update Tool", "Mankin software successfully updated!"}));
    EXPECT_EQ(report_, logText(filled(R"x({
  "Commands": [],
  "Manikins": [
    {
      "Type": "Vivax Adult/Junior/Baby Trax",
      "Variant_ID": {
        "Value": 43,
        "Description": "Vivax Junior"
      },
      "SerialNumber": "1812118001",
      "Firmware_Version_Current": "3.0.0.1",
      "Firmware_Version_Expected": "3.1.0.1234",
      "Compression_Count": 1000,
      "Ventilation_Count": 500,
      "CAN_Module_Info": [
        "{HEAD1}",
        "{HEAD2}",
        "Detecting modules to upgrade...",
        "Modules in boot mode: 0",
        "Modules in app mode: 1",
        "Node=2\tAppId=42\tVer=1.0.0\tExpect=2.0.0"
      ],
      "CAN_Modules_Update_Needed": true,
      "CAN_Module_Operations": [
        "{HEAD1}",
        "{HEAD2}",
        "Detecting modules to upgrade...",
        "Modules in boot mode: 0",
        "Modules in app mode: 1",
        "Updating node 2 (Ver. 1.0.0) with 42_application.bin (Ver. 2.0.0)...     Success!",
        "Modules updated: 1"
      ],
      "Manikin_Result": {
        "Value": 0,
        "Description": "Upgrade success"
      }
    }
  ],
  "ManikinsInDfU": {
    "Count": 0
  },
  "ManikinsOccupied": {
    "Count": 0
  },
  "Application_Result": {
    "Value": 0,
    "Description": "Upgrade success"
  }
}
)x",
                                      vardex_.nodeflashHeadValues())));
}

TEST_F(InteractiveRun, AnOperatorRescuesAManikinStuckInItsBootLoader) {
    start(Json::array({{{"usb", {{"vendor", "1a3a"}, {"product", "0007"}}},
                        {"startIn", "dfu"},
                        {"manikin", {{"model", 17}, {"variant", 41}, {"version", "1.0.0.1"}}}}}));
    Operator robot(FirmwareChoice::BabyLegacy);
    EXPECT_EQ(runVardex(), 0);
    EXPECT_THAT(robot.seen,
                Contains(HasSubstr("message One or more manikins were detected to be in programming mode")));
    EXPECT_THAT(robot.seen, Contains("Select Manikin Type"));
    EXPECT_EQ(robot.seen.back(), "Mankin software successfully updated!");
    EXPECT_THAT(report_, HasSubstr("\"ManikinsInDfU\": {\r\r\n    \"Count\": 1\r\r\n  },"));
    EXPECT_THAT(report_, HasSubstr("\"Application_Result\": {\r\r\n    \"Value\": 0,"));
    // Back on its serial port with the version of the image it was given.
    VivaxManikins manikins;
    for (int attempt = 0; attempt < 50; ++attempt) {
        manikins.discoverPorts();
        if (manikins.identifyManikins()) break;
        QTest::qWait(100);
    }
    ASSERT_EQ(manikins.manikins().size(), 1u);
    EXPECT_EQ(manikins.manikins()[0].firmwareVersion, "2.1.0.6");
}

// The report of an interactive run that upgraded one baby manikin, or rescued one from its
// boot loader (then no manikin is listed).
std::string babyReport(bool rescued) {
    const std::string listed = R"x(
    {
      "Type": "Vivax Baby Trax (legacy)",
      "Variant_ID": {
        "Value": 41,
        "Description": "Vivax Baby (Legacy)"
      },
      "SerialNumber": "B000000002",
      "Firmware_Version_Current": "1.0.0.1",
      "Firmware_Version_Expected": "2.1.0.6",
      "Compression_Count": 1000,
      "Ventilation_Count": 500,
      "CAN_Module_Info": [],
      "CAN_Modules_Update_Needed": false,
      "CAN_Module_Operations": [],
      "Manikin_Result": {
        "Value": 0,
        "Description": "Upgrade success"
      }
    }
  )x";
    return logText(filled(R"x({
  "Commands": [],
  "Manikins": [{LISTED}],
  "ManikinsInDfU": {
    "Count": {DFU}
  },
  "ManikinsOccupied": {
    "Count": 0
  },
  "Application_Result": {
    "Value": 0,
    "Description": "Upgrade success"
  }
}
)x",
                          {{"LISTED", rescued ? "" : listed}, {"DFU", rescued ? "1" : "0"}}));
}

Json babyWithFaults(const Json& faults) {
    return {{"usb", {{"vendor", "1a3a"}, {"product", "0007"}}},
            {"manikin", {{"model", 17}, {"variant", 41}, {"version", "1.0.0.1"}, {"serial", "B000000002"}}},
            {"dfu", {{"faults", faults}}}};
}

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
