/*
 * Drives the real upgrade window and its engine through whole upgrades, against simulated boot
 * loaders on a virtual USB bus kept in a scratch folder, and checks what reaches the view and the
 * device's flash. A test usually plugs a device, writes a firmware file, opens the window and sets
 * its options, then calls initialise(), which may start the first operation at once. From there
 * timer ticks carry the run on until the view is closed or the awaited state is reached. Faults,
 * poll times, clocks and special buses are chosen per test to force retries, refusals, time limits
 * and overlapping access.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "bench/dfu/dfu_personality.h"
#include "dfu/dfuse_file.h"
#include "dfu/testing/scratch_folder.h"
#include "dfu/testing/scripted_bus.h"
#include "vardex/mainboard/DFUDetect.h"
#include "vardex/mainboard/RescueAdvice.h"
#include "vardex/mainboard/UpgradeWindow.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;

// Takes the place of a real window and keeps what it is told. Single values are overwritten, while
// texts and positions whose sequence matters are collected. The reports of an interactive run
// arrive in `messages` and those of a silent run in `output`, so tests can also check that the
// other list stayed empty.
class RecordingView final : public UpgradeView {
public:
    void setTitle(const std::string& text) override { title = text; }
    void setStatusLine(const std::string& text) override { statusLine = text; }
    void setElapsedTime(const std::string& text) override { elapsed = text; }
    void setByteCounter(const std::string& text) override { byteCounter = text; }
    void setImageList(const std::vector<std::string>& lines) override { images = lines; }
    void setProgress(const TextProgressModel& progress) override {
        // Repeats are dropped because the same position may be drawn several times. That lets a
        // test compare an exact sequence such as 100, 0, 100 however often the bar was repainted.
        if (positions.empty() || positions.back() != progress.position()) positions.push_back(progress.position());
        // Bar texts keep their repeats. Tests look at the first entry, or search the list for a
        // text that must not appear.
        if (!progress.text().empty()) barTexts.push_back(progress.text());
        bar = progress;
    }
    void setPhase(const std::string& text) override {
        if (phases.empty() || phases.back() != text) phases.push_back(text);
    }
    void setSelectionControlsEnabled(bool enabled) override { selectionEnabled = enabled; }
    void setCloseEnabled(bool enabled) override { closeEnabled = enabled; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    // Answers with whatever the test has set and counts the questions, so that a close without a
    // question can be told from a confirmed one.
    bool confirmLeave() override {
        ++confirmations;
        return leaveAnswer;
    }
    void writeRunOutput(const std::string& text) override { output.push_back(text); }
    void closeWindow() override { closed = true; }
    void writeDiagnostic(const std::string& line) override { diagnostics.push_back(line); }

    std::string title, statusLine, elapsed, byteCounter;
    std::vector<std::string> images, phases, barTexts, messages, output, diagnostics;
    std::vector<int> positions;
    TextProgressModel bar;
    // The two control flags start out opposite to what the first test expects later, so its checks
    // fail if the window never sets them.
    bool selectionEnabled = true, closeEnabled = false, closed = false, leaveAnswer = true;
    int confirmations = 0;
};

constexpr const char* successTitle = "Mankin software successfully updated!";

// Owns everything a run needs. The members are destroyed in reverse order, so the window goes
// before the view it was given.
class UpgradeEngineRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<dfu::testing::ScratchFolder>("vardex-dfu-engine");
        std::filesystem::create_directories(*folder_ / "usb");
        firmwarePath_ = (*folder_ / "firmware.dfu").string();
    }
    // The order matters. The window goes first, as it may still be working on a device. The replug
    // thread must be joined before `second_` is touched, because that thread assigns it. The
    // folder goes last, since the simulated devices live in it. Loops over several cases call this
    // by hand, so it has to cope with members that are already empty.
    void TearDown() override {
        window_.reset();
        if (replug_.joinable()) replug_.join();
        second_.reset();
        device_.reset();
        folder_.reset();
    }

    // The knobs have to be complete before the call, since the device gets them when it is built.
    // A failed ASSERT ends only this helper, not the test that called it.
    void plugDevice(bench::DfuKnobs knobs = bench::DfuKnobs()) {
        device_ = std::make_unique<bench::DfuPersonality>(usbFolder(), "1-1", knobs);
        ASSERT_TRUE(device_->enter([this](const std::string& version) { onLeave(version); }));
    }
    // Runs when the device leaves its boot loader, with the version found in the flash. A promise
    // takes one value only, so a test that plugs several devices in turn must renew `version_`
    // before each. Virtual, so that a derived fixture can stage something else at that moment.
    virtual void onLeave(const std::string& version) { version_.set_value(version); }

    // The default ids are those of the simulated boot loader, which makes the file fit. Tests of
    // the refusal pass others.
    void writeFirmware(std::vector<dfu::Image> images, uint16_t vendorId = 0x0483, uint16_t productId = 0xDF11) {
        dfu::DfuseFile file;
        file.vendorId = vendorId;
        file.productId = productId;
        file.images = std::move(images);
        ASSERT_EQ(dfu::writeDfuseFile(firmwarePath_, file), dfu::ResultCode::success);
    }

    void openWindow(bool silent, bool closeWhenDone, UpgradeWindow::Clock clock = UpgradeWindow::monotonicSeconds,
                    std::shared_ptr<dfu::UsbBus> bus = nullptr) {
        // Without a bus of its own a test gets the virtual one on the scratch folder. The window
        // is only prepared here: initialise() is left to the test, because read-back, target
        // selection and the switched manikin have to be set before it.
        if (!bus) bus = dfu::openVirtualBus(usbFolder());
        window_ = std::make_unique<UpgradeWindow>(std::move(bus), view_, std::move(clock));
        window_->setFirmwarePath(firmwarePath_);
        window_->setSilentRun(silent);
        window_->setCloseWhenDone(closeWhenDone);
    }

    // The window's timer, faster than 300 ms so tests stay quick.
    void tickUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
        // Reaching the limit ends the loop without failing the test, so each caller has to check
        // the outcome itself. `done` runs on the test's thread before every tick, and some tests
        // use it to sample the engine's state along the way.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            window_->timerTick();
            std::this_thread::sleep_for(10ms);
        }
    }

    std::string usbFolder() const { return (*folder_ / "usb").string(); }

    std::unique_ptr<dfu::testing::ScratchFolder> folder_;
    std::string firmwarePath_;
    std::unique_ptr<bench::DfuPersonality> device_;
    std::unique_ptr<bench::DfuPersonality> second_;
    std::thread replug_;
    std::promise<std::string> version_;
    RecordingView view_;
    std::unique_ptr<UpgradeWindow> window_;
};

// Builds an image for target 0 with a version marker that the simulated device reports when it
// leaves. The size must leave room for the marker and its closing zero: "VERSION=3.1.4" has 13
// characters, so the zero lands at 0x188 + 13 = 0x195.
dfu::Image firmware(size_t size, const std::string& version) {
    std::vector<uint8_t> data(size);
    // i * 13 alone repeats every 256 bytes, which would make all 2048-byte blocks equal and hide
    // one written to the wrong place. The shifted term adds 1 per 512 bytes, so neighbouring
    // blocks differ by 4.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    const std::string marker = "VERSION=" + version;
    std::copy(marker.begin(), marker.end(), data.begin() + 0x188);
    data[0x188 + marker.size()] = 0;
    return {0, "Internal Flash  ", {{0x08000000, std::move(data)}}, {}, 0};
}

bool nonDecreasing(const std::vector<int>& values) { return std::is_sorted(values.begin(), values.end()); }

TEST_F(UpgradeEngineRun, ErasesDownloadsReturnsAndClosesWhenDone) {
    plugDevice();
    const dfu::Image image = firmware(70000, "3.1.4");
    writeFirmware({image});
    openWindow(false, true);
    // The device and the file are already there, so the erase starts inside this call, before the
    // first tick.
    window_->initialise();
    EXPECT_TRUE(window_->engine().running());
    EXPECT_FALSE(view_.selectionEnabled);
    tickUntil([&] { return view_.closed; });

    ASSERT_TRUE(view_.closed);
    EXPECT_TRUE(window_->upgradeSucceeded());
    EXPECT_TRUE(window_->returnedToApplication());
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(view_.images, std::vector<std::string>{"00\tInternal Flash  "});
    EXPECT_EQ(view_.title, successTitle);
    EXPECT_TRUE(view_.closeEnabled);
    EXPECT_EQ(view_.statusLine, "Leaving upgrade mode 100%...");
    EXPECT_EQ(view_.byteCounter, "68 KB(70000 Bytes) of 68 KB(70000 Bytes)");
    // Erase and download fill the bar; the return starts it again at 0 and ends at 100.
    const auto downloaded = std::find(view_.positions.begin(), view_.positions.end(), 100);
    ASSERT_NE(downloaded, view_.positions.end());
    // Only the part before the first 100 has to rise steadily. The return then sets the bar back
    // to 0, so checking the whole list would fail.
    EXPECT_TRUE(nonDecreasing(std::vector<int>(view_.positions.begin(), downloaded)));
    EXPECT_EQ(std::vector<int>(downloaded, view_.positions.end()), (std::vector<int>{100, 0, 100}));
    // The end of the erase must have been drawn as exactly half the bar.
    EXPECT_NE(std::find(view_.positions.begin(), view_.positions.end(), 50), view_.positions.end());
    ASSERT_GE(view_.phases.size(), 3u);
    EXPECT_EQ(view_.phases.front().rfind("Manikin : Upgrading - Erase Phase (", 0), 0u);
    EXPECT_EQ(view_.phases.back(), "Leaving upgrade mode 100%...");
    EXPECT_NE(std::find(view_.phases.begin(), view_.phases.end(), "Manikin : Upgrading - Download Phase (100%)..."),
              view_.phases.end());
    EXPECT_EQ(device_->readInternalFlash(0x08000000, 70000), image.elements[0].data);
    auto version = version_.get_future();
    // A wait with a limit turns a device that never left into a failed check, where get() alone
    // would hang.
    ASSERT_EQ(version.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(version.get(), "3.1.4");
}

TEST_F(UpgradeEngineRun, CountsManikinsInDfuMode) {
    const std::unique_ptr<dfu::UsbBus> bus = dfu::openVirtualBus(usbFolder());
    EXPECT_EQ(DFUDetect().dfuModeCount(*bus), 0);
    plugDevice();
    EXPECT_EQ(DFUDetect().dfuModeCount(*bus), 1);
}

TEST_F(UpgradeEngineRun, ReportsABlockErrorAndRetriesByItself) {
    bench::DfuKnobs knobs;
    // Without `repeat` the fault strikes once, so the automatic retry goes through.
    knobs.faults.errorOnBlock = 3;
    plugDevice(knobs);
    writeFirmware({firmware(10000, "2")});
    openWindow(false, true);
    window_->initialise();
    tickUntil([&] { return view_.closed; });

    ASSERT_EQ(view_.messages.size(), 1u);
    // DfuSe numbers data blocks from 2, so block 3 is the second one. One block of 2048 bytes out
    // of 10000 was through, which gives 20%, and 0x0800 is the length of the block that failed.
    EXPECT_EQ(view_.messages[0],
              "Target: 00\nError Code: DFU error\nOperation: UPGRADE\nTransferSize: 2048\n"
              "DFU State: STATE_DFU_ERROR\nDFU Status: STATUS_errWRITE\nRequest: Get Status Request. \n"
              "CurrentNBlock: 0x0003\nCurrentLength: 0x0800\nPercent: 20%\n");
    EXPECT_EQ(view_.barTexts.front(), "Manikin : Error Code: DFU error\n");
    // The bar keeps its error colours even though the retry succeeded.
    EXPECT_EQ(view_.bar.colours(), ProgressColours::error());
    EXPECT_TRUE(window_->upgradeSucceeded());
    EXPECT_TRUE(window_->returnedToApplication());
}

TEST_F(UpgradeEngineRun, RecoversFromAnUnplugDuringEraseOrDownload) {
    struct Case {
        const char* what;
        void (*set)(bench::DfuFaults&);
    };
    // The lambdas capture nothing, so they convert to the plain function pointers that Case holds.
    const std::vector<Case> cases = {
        {"erase", [](bench::DfuFaults& f) { f.unplugDuringErase = true; }},
        {"download", [](bench::DfuFaults& f) { f.unplugDuringDownload = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh folder, device and promise. The window must be gone before the
        // view is replaced, which TearDown() sees to.
        TearDown();
        SetUp();
        view_ = RecordingView();
        version_ = {};
        bench::DfuKnobs knobs;
        c.set(knobs.faults);
        // The device comes back by itself after 300 ms, so the run can go on without a hand on the
        // cable.
        knobs.faults.returnAfterMs = 300;
        plugDevice(knobs);
        const dfu::Image image = firmware(40000, "5.0");
        writeFirmware({image});
        openWindow(true, true);
        window_->initialise();
        tickUntil([&] { return view_.closed; });
        EXPECT_TRUE(window_->returnedToApplication());
        EXPECT_FALSE(window_->gaveUp());
        // An unplug shows in the bar but writes no report and does not make the silent run give
        // up.
        EXPECT_EQ(view_.barTexts.front(), "Manikin unplugged...");
        EXPECT_TRUE(view_.output.empty());
        EXPECT_EQ(device_->readInternalFlash(0x08000000, 40000), image.elements[0].data);
    }
}

TEST_F(UpgradeEngineRun, SilentRunGivesUpAfterThreeRetries) {
    bench::DfuKnobs knobs;
    knobs.faults.eraseFailure = true;
    // With `repeat` the fault strikes at every attempt, so no retry can succeed.
    knobs.faults.repeat = true;
    plugDevice(knobs);
    writeFirmware({firmware(1000, "1")});
    openWindow(true, true);
    window_->initialise();
    tickUntil([&] { return view_.closed; });
    EXPECT_TRUE(window_->gaveUp());
    EXPECT_FALSE(window_->upgradeSucceeded());
    EXPECT_TRUE(view_.messages.empty());
    // One report for the first attempt and one for each of the three retries.
    ASSERT_EQ(view_.output.size(), 4u);
    // The failing request is the erase command, sent as block 0 with five bytes: the command byte
    // and a four-byte address.
    EXPECT_EQ(view_.output[3],
              "Target: 00\nError Code: DFU error\nTransferSize: 2048\nDFU State: STATE_DFU_ERROR\n"
              "DFU Status: STATUS_errERASE\nRequest: Get Status Request. \nCurrentNBlock: 0x0000\n"
              "CurrentLength: 0x0005\nPercent: 0%\n");
}

// The flash takes a byte wrong at the first attempt: the read-back reports its address
// (nothing returns the board meanwhile), the retry writes it right, and only then does
// the board return to its application.
TEST_F(UpgradeEngineRun, ReadsTheImageBackAndRetriesWhenItDiffers) {
    bench::DfuKnobs knobs;
    knobs.faults.corruptByteAt = 0x08001234;
    plugDevice(knobs);
    const dfu::Image image = firmware(10000, "2.5");
    writeFirmware({image});
    openWindow(false, true);
    // Has to come before initialise(), which starts the first operation.
    window_->engine().setVerify(true);
    window_->initialise();
    tickUntil([&] { return view_.closed; });

    ASSERT_EQ(view_.messages.size(), 1u);
    // The offset 0x1234 is 4660, which lies in the third block of 2048 bytes. Counted from 2, that
    // is block 4. The percentage is cut off and not compared.
    EXPECT_EQ(view_.messages[0].substr(0, view_.messages[0].find("Percent:")),
              "Target: 00\nError Code: Verify error at address 0x08001234\nOperation: UPLOAD\nTransferSize: 2048\n"
              "DFU State: STATE_DFU_DOWNLOAD_IDLE\nDFU Status: STATUS_OK\nRequest: Upload Request. \n"
              "CurrentNBlock: 0x0004\nCurrentLength: 0x0800\n");
    EXPECT_EQ(view_.barTexts.front(), "Manikin : Error Code: Verify error at address 0x08001234\n");
    EXPECT_TRUE(window_->upgradeSucceeded());
    EXPECT_TRUE(window_->returnedToApplication());
    EXPECT_EQ(device_->readInternalFlash(0x08000000, 10000), image.elements[0].data);
    EXPECT_NE(std::find(view_.phases.begin(), view_.phases.end(), "Manikin : Upgrading - Verify Phase (100%)..."),
              view_.phases.end());
    // Erase to 50, download to 75, read-back to 100; then the return starts again at 0.
    EXPECT_NE(std::find(view_.positions.begin(), view_.positions.end(), 75), view_.positions.end());
    ASSERT_GE(view_.positions.size(), 3u);
    // The failed first attempt also left positions in the list, so only its tail can be compared
    // exactly.
    EXPECT_EQ(std::vector<int>(view_.positions.end() - 3, view_.positions.end()), (std::vector<int>{100, 0, 100}));
    auto version = version_.get_future();
    ASSERT_EQ(version.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(version.get(), "2.5");
}

// A silent run whose read-back differs at every attempt gives up with the board in its
// boot loader: an image that differs is never started.
TEST_F(UpgradeEngineRun, AnImageThatKeepsDifferingIsNeverReturnedTo) {
    bench::DfuKnobs knobs;
    knobs.faults.corruptByteAt = 0x08000010;
    knobs.faults.repeat = true;
    plugDevice(knobs);
    writeFirmware({firmware(3000, "9")});
    openWindow(true, true);
    window_->engine().setVerify(true);
    window_->initialise();
    tickUntil([&] { return view_.closed; });
    // The device still being on the bus at the end shows that it was never told to leave. The four
    // reports are the first attempt and its three retries.
    EXPECT_TRUE(window_->gaveUp());
    EXPECT_EQ(window_->giveUpReason(), UpgradeWindow::GiveUpReason::retriesUsedUp);
    EXPECT_FALSE(window_->upgradeSucceeded());
    EXPECT_FALSE(window_->returnedToApplication());
    ASSERT_EQ(view_.output.size(), 4u);
    EXPECT_NE(view_.output[3].find("Error Code: Verify error at address 0x08000010\n"), std::string::npos);
    EXPECT_TRUE(device_->onBus());
}

// A boot loader that refuses DfuSe uploads (it stalls them): the written image cannot be
// checked, so the run says so once, does not retry and leaves the board where it is.
TEST_F(UpgradeEngineRun, ABootLoaderThatCannotReadBackIsAClearErrorWithoutRetries) {
    // A minimal DFU state machine: 2 is idle, 3 a block waiting for its status request, 5 ready
    // for the next block and 10 the error state. It accepts downloads without storing them, since
    // the test is only about what follows them, and counts the requests that matter.
    struct NoUploadLoader {
        uint8_t state = 2;
        int leaves = 0;
        int uploads = 0;
        dfu::TransferResult handle(const dfu::SetupPacket& setup, std::span<const uint8_t> out) {
            const auto ok = [](std::vector<uint8_t> data = {}) {
                return dfu::TransferResult{dfu::TransferStatus::ok, std::move(data)};
            };
            if (setup.requestType == 0x01 && setup.request == 11) return ok();
            if (setup.requestType == 0x21 && setup.request == 1) {
                // In DfuSe an empty download tells the boot loader to leave, so this counter shows
                // whether the board was ever sent off.
                if (out.empty()) ++leaves;
                state = 3;
                return ok();
            }
            if (setup.requestType == 0xA1 && setup.request == 3) {
                // One status request completes a block. The poll time in the answer is 0, so the
                // host has nothing to wait for.
                if (state == 3) state = 5;
                return ok({0, 0, 0, 0, state, 0});
            }
            // Clear status and abort both lead back to idle, which lets the host recover after a
            // stall.
            if (setup.requestType == 0x21 && (setup.request == 4 || setup.request == 6)) {
                state = 2;
                return ok();
            }
            // Whatever was not handled above ends here, uploads included: it stalls and leaves the
            // state at 10 until the host clears it.
            if (setup.requestType == 0xA1 && setup.request == 2) ++uploads;
            state = 10;
            return {dfu::TransferStatus::stall, {}};
        }
    };
    // Shared between the test and the bus's handler, so the counters can still be read after the
    // run.
    auto loader = std::make_shared<NoUploadLoader>();
    auto bus = std::make_shared<dfu::testing::ScriptedBus>();
    bus->attach("1-1", {dfu::testing::DescriptorTable::bootLoader("OLD", {"@Internal Flash  /0x08000000/04*016Kg"}),
                        [loader](const dfu::SetupPacket& setup, std::span<const uint8_t> out) {
                            return loader->handle(setup, out);
                        },
                        dfu::OpenFailure::none});
    writeFirmware({firmware(3000, "9")});
    openWindow(true, true, UpgradeWindow::monotonicSeconds, bus);
    window_->engine().setVerify(true);
    window_->initialise();
    tickUntil([&] { return view_.closed; });
    EXPECT_TRUE(window_->gaveUp());
    // Kept apart from retriesUsedUp: trying again could not help here, so a single upload request
    // must be the end of it.
    EXPECT_EQ(window_->giveUpReason(), UpgradeWindow::GiveUpReason::cannotRetry);
    EXPECT_EQ(view_.output, std::vector<std::string>{
                                "This feature is not supported by this firmware.\nThe manikin's boot loader refuses "
                                "to read back what was written, so it cannot be verified; it stays in its boot "
                                "loader. Run again without --verify to write it without the check."});
    EXPECT_EQ(loader->uploads, 1);
    EXPECT_EQ(loader->leaves, 0);
}

TEST_F(UpgradeEngineRun, SilentRunWithoutADeviceGivesUpAfterSixtySeconds) {
    writeFirmware({firmware(1000, "1")});
    // The test moves this clock by hand, so the minute passes without waiting. It is captured by
    // reference, so each change reaches the window at the next tick.
    int64_t now = 5000;
    openWindow(true, true, [&now] { return now; });
    window_->initialise();
    // At 59 seconds the run must still wait. One second more makes it give up.
    now += 59;
    window_->timerTick();
    EXPECT_FALSE(view_.closed);
    now += 1;
    window_->timerTick();
    EXPECT_TRUE(view_.closed);
    EXPECT_TRUE(window_->gaveUp());
}

TEST_F(UpgradeEngineRun, InteractiveRunWithoutADeviceWaits) {
    writeFirmware({firmware(1000, "1")});
    int64_t now = 5000;
    openWindow(false, true, [&now] { return now; });
    window_->initialise();
    // A whole hour goes by, far past the limit of a silent run, and the window stays open.
    now += 3600;
    window_->timerTick();
    EXPECT_FALSE(view_.closed);
    EXPECT_TRUE(window_->discovery().devices().empty());
    window_->requestClose();
    // Nothing is running, so closing needs no question.
    EXPECT_EQ(view_.confirmations, 0);
    EXPECT_TRUE(view_.closed);
}

TEST_F(UpgradeEngineRun, SilentRunEndsAtOnceWhenTheFileIsDamaged) {
    plugDevice();
    // Replaced before the window opens. The file is refused inside initialise(), so the run is
    // over without a tick and the report shows a context in which no transfer took place.
    std::ofstream(firmwarePath_) << "not a firmware file";
    openWindow(true, true);
    window_->initialise();
    EXPECT_TRUE(view_.closed);
    EXPECT_TRUE(window_->gaveUp());
    ASSERT_EQ(view_.output.size(), 1u);
    EXPECT_EQ(view_.output[0],
              "Target: 00\nError Code: Unknown error 0x12346004. \nTransferSize: 0\nDFU State: STATE_IDLE\n"
              "DFU Status: STATUS_OK\nRequest: (unknown 0x00000000). \nCurrentNBlock: 0x0000\n"
              "CurrentLength: 0x0000\nPercent: 0%\n");
}

TEST_F(UpgradeEngineRun, CloseWhileRunningAsksAndStops) {
    bench::DfuKnobs knobs;
    // Slow erase polls keep the operation going long enough for both close requests to meet it.
    knobs.erasePollMs = 200;
    plugDevice(knobs);
    writeFirmware({firmware(200000, "1")});
    openWindow(false, false);
    window_->initialise();
    ASSERT_TRUE(window_->engine().running());
    view_.leaveAnswer = false;
    window_->requestClose();
    EXPECT_EQ(view_.confirmations, 1);
    EXPECT_FALSE(view_.closed);
    // A refused close must leave the operation untouched, not merely the window open.
    EXPECT_TRUE(window_->engine().running());
    view_.leaveAnswer = true;
    window_->requestClose();
    EXPECT_TRUE(view_.closed);
    // The engine has stopped by the time requestClose() returns; no further tick is needed.
    EXPECT_FALSE(window_->engine().running());
    EXPECT_FALSE(window_->upgradeSucceeded());
}

TEST_F(UpgradeEngineRun, TwoTargetsAreWrittenBeforeOneReturn) {
    plugDevice();
    const dfu::Image flash = firmware(5000, "7");
    const dfu::Image options{1, "Option Bytes  ", {{0x1FFFC000, {0xAA, 0x55, 0xAA, 0x55}}}, {}, 0};
    writeFirmware({flash, options});
    openWindow(false, true);
    // The target list has to be filled before target 1 can be selected in it, and both have to
    // happen before initialise() starts the run.
    window_->discovery().refresh();
    window_->discovery().targets().setSelected(1, true);
    window_->initialise();
    bool succeededDuringSecondTarget = false;
    // Success is sampled while the engine is on target 1: the flash alone already counts as
    // upgraded, although the return is still to come.
    tickUntil([&] {
        if (window_->engine().running() && window_->engine().targetNumber() == 1) {
            succeededDuringSecondTarget = window_->upgradeSucceeded();
        }
        return view_.closed;
    });
    EXPECT_TRUE(succeededDuringSecondTarget);
    EXPECT_TRUE(window_->returnedToApplication());
    EXPECT_EQ(view_.images, (std::vector<std::string>{"00\tInternal Flash  ", "01\tOption Bytes  "}));
    EXPECT_EQ(device_->readInternalFlash(0x08000000, 5000), flash.elements[0].data);
}

// Lets the device come back in its boot loader on the same port but with another serial number,
// which changes its device path.
class ReturnUnderANewPath : public UpgradeEngineRun {
protected:
    void onLeave(const std::string&) override {
        // A thread of its own lets the leave callback return at once, while the new device appears
        // 100 ms later. TearDown() joins it.
        replug_ = std::thread([this] {
            std::this_thread::sleep_for(100ms);
            bench::DfuKnobs knobs;
            knobs.serial = "SIM-NEW";
            second_ = std::make_unique<bench::DfuPersonality>(usbFolder(), "1-1", knobs);
            second_->enter(nullptr);
        });
    }
};

TEST_F(ReturnUnderANewPath, AdoptsThePathTheDeviceCameBackUnder) {
    plugDevice();
    writeFirmware({firmware(3000, "8")});
    // The window stays open when done, so the state after the return can still be examined.
    openWindow(false, false);
    window_->initialise();
    tickUntil([&] { return window_->returnedToApplication(); });
    ASSERT_TRUE(window_->returnedToApplication());
    EXPECT_FALSE(view_.closed);
    // The path is made up of the ids and the serial number, so SIM-NEW shows that the window
    // follows the new device.
    EXPECT_EQ(window_->discovery().currentPath(),
              "\\\\?\\USB#VID_0483&PID_DF11#SIM-NEW#{3FE809AB-FB91-4CB5-A643-69670D52366E}");
    EXPECT_FALSE(window_->engine().running());
    // The returned device is again in its boot loader with the same file at hand. A further tick
    // must not start a second upgrade.
    window_->timerTick();
    EXPECT_FALSE(window_->engine().running());
}

// A boot loader busy with an erase or a write answers nothing else: while one connection
// owns the device (has selected its memory target), descriptor reads on any other fail.
class BusyRefusingBus final : public dfu::UsbBus {
public:
    explicit BusyRefusingBus(const std::string& folder) : inner_(dfu::openVirtualBus(folder)) {}

    std::vector<std::string> ports() override { return inner_->ports(); }
    std::vector<dfu::BusDevice> devices() override { return inner_->devices(); }
    // Goes through openDevice(), so that no connection leaves the bus without its wrapper.
    std::unique_ptr<dfu::UsbDevice> open(const std::string& port) override { return openDevice(port).device; }
    dfu::OpenedDevice openDevice(const std::string& port) override {
        dfu::OpenedDevice opened = inner_->openDevice(port);
        // A failed open has no device to wrap and is passed on as it came.
        if (opened.device) opened.device = std::make_unique<Connection>(std::move(opened.device), shared_);
        return opened;
    }
    int refusedReads() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->refused;
    }

private:
    // Held jointly by the bus and its connections, which may be used from different threads. The
    // mutex guards both counters.
    struct Shared {
        std::mutex mutex;
        int owners = 0;
        int refused = 0;
    };

    class Connection final : public dfu::UsbDevice {
    public:
        Connection(std::unique_ptr<dfu::UsbDevice> inner, std::shared_ptr<Shared> shared)
            : inner_(std::move(inner)), shared_(std::move(shared)) {}
        // Ownership ends only with the connection, so the device counts as busy until its owner
        // has been closed.
        ~Connection() override {
            std::lock_guard lock(shared_->mutex);
            if (owner_) --shared_->owners;
        }
        dfu::TransferResult control(const dfu::SetupPacket& setup, std::span<const uint8_t> out) override {
            // The standard request to read a descriptor from the device. The owner itself may
            // still send it, and other requests pass through unchecked.
            if (setup.requestType == 0x80 && setup.request == 6) {
                std::lock_guard lock(shared_->mutex);
                if (shared_->owners > 0 && !owner_) {
                    ++shared_->refused;
                    return {dfu::TransferStatus::failed, {}};
                }
            }
            return inner_->control(setup, out);
        }
        dfu::TransferStatus selectAlternate(uint8_t interfaceNumber, uint8_t alternate) override {
            {
                // The inner block releases the lock before the real call, so a slow transfer does
                // not hold up other connections. A repeated selection must not count twice, or the
                // destructor's single decrement would leave the device busy for good.
                std::lock_guard lock(shared_->mutex);
                if (!owner_) ++shared_->owners;
                owner_ = true;
            }
            return inner_->selectAlternate(interfaceNumber, alternate);
        }

    private:
        std::unique_ptr<dfu::UsbDevice> inner_;
        std::shared_ptr<Shared> shared_;
        bool owner_ = false;
    };

    std::unique_ptr<dfu::UsbBus> inner_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

TEST_F(UpgradeEngineRun, TheDeviceWatchNeverAsksADeviceThatAnOperationIsWriting) {
    bench::DfuKnobs knobs;
    // Longer polls stretch the writing over many ticks, so that the device watch gets its chance
    // to interfere.
    knobs.erasePollMs = 20;
    knobs.downloadPollMs = 5;
    plugDevice(knobs);
    const dfu::Image image = firmware(70000, "4.4.4");
    writeFirmware({image});
    auto bus = std::make_shared<BusyRefusingBus>(usbFolder());
    openWindow(true, true, UpgradeWindow::monotonicSeconds, bus);
    window_->initialise();
    int ticksWhileWriting = 0;
    tickUntil([&] {
        if (window_->engine().running()) ++ticksWhileWriting;
        return view_.closed;
    });
    // Without this overlap the check for zero refused reads would prove nothing.
    EXPECT_GT(ticksWhileWriting, 5);
    EXPECT_TRUE(window_->returnedToApplication());
    EXPECT_FALSE(window_->gaveUp());
    EXPECT_EQ(bus->refusedReads(), 0);
    EXPECT_TRUE(std::find(view_.barTexts.begin(), view_.barTexts.end(), "Manikin unplugged...") ==
                view_.barTexts.end());
    EXPECT_TRUE(view_.output.empty());
    EXPECT_EQ(device_->readInternalFlash(0x08000000, 70000), image.elements[0].data);
}

// The report of a file refused before any operation, for a code without a text of its own.
std::string refusalReport(const char* code) {
    return std::string("Target: 00\nError Code: Unknown error ") + code +
           ". \nTransferSize: 0\nDFU State: STATE_IDLE\nDFU Status: STATUS_OK\nRequest: (unknown 0x00000000). "
           "\nCurrentNBlock: 0x0000\nCurrentLength: 0x0000\nPercent: 0%\n";
}

TEST_F(UpgradeEngineRun, AFileThatCannotGoIntoTheDeviceIsRefusedBeforeAnythingIsErased) {
    struct Case {
        const char* what;
        std::vector<dfu::Image> images;
        uint16_t vendorId;
        uint16_t productId;
        const char* code;  // nullptr: written
    };
    const dfu::Image good = firmware(3000, "9.9");
    // A code stands for a refusal and nullptr for a file that must be written. 0xFFFF in the
    // suffix fits any id, for the product alone or for both.
    const std::vector<Case> cases = {
        {"the suffix names another vendor and product", {good}, 0x1234, 0x5678, "0x1234600B"},
        {"the suffix names another product", {good}, 0x0483, 0x5740, "0x1234600B"},
        {"the image has no elements", {{0, "Internal Flash  ", {}, {}, 0}}, 0x0483, 0xDF11, "0x1234600A"},
        {"the image's element is empty",
         {{0, "Internal Flash  ", {{0x08000000, {}}}, {}, 0}},
         0x0483,
         0xDF11,
         "0x1234600A"},
        {"the suffix fits any device", {good}, 0xFFFF, 0xFFFF, nullptr},
        {"the suffix fits any product of the vendor", {good}, 0x0483, 0xFFFF, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        view_ = RecordingView();
        version_ = {};
        plugDevice();
        writeFirmware(c.images, c.vendorId, c.productId);
        openWindow(true, true);
        window_->initialise();
        tickUntil([&] { return view_.closed; });
        if (c.code == nullptr) {
            EXPECT_TRUE(window_->returnedToApplication());
            EXPECT_EQ(device_->readInternalFlash(0x08000000, 3000), good.elements[0].data);
            continue;
        }
        // The file stays as it is, so a retry would fail the same way; exactly one report is
        // expected.
        EXPECT_EQ(window_->giveUpReason(), UpgradeWindow::GiveUpReason::cannotRetry);
        EXPECT_EQ(view_.output, std::vector<std::string>{refusalReport(c.code)});
        // Not one request that changes the device went out.
        EXPECT_EQ(device_->announcedPollMs(), 0u);
        // The first byte of the test image is 0, so 0xFF here shows that nothing was written. An
        // erase of blank flash would look the same, which is why the poll time is checked as well.
        EXPECT_EQ(device_->readInternalFlash(0x08000000, 16), std::vector<uint8_t>(16, 0xFF));
    }
}

// Two manikins in their boot loaders with the same ids: the one left behind by an earlier
// failed return comes first on the bus, but only the switched manikin's port is written.
TEST_F(UpgradeEngineRun, OnlyTheSwitchedManikinsBootLoaderIsWritten) {
    // The device left behind sits on port 1-1 and the switched one on 1-2. Each reports its
    // leaving separately, so the version that arrives tells which of them was written.
    plugDevice();
    second_ = std::make_unique<bench::DfuPersonality>(usbFolder(), "1-2", bench::DfuKnobs());
    std::promise<std::string> secondVersion;
    ASSERT_TRUE(second_->enter([&](const std::string& version) { secondVersion.set_value(version); }));
    const dfu::Image image = firmware(5000, "7.7");
    writeFirmware({image});
    openWindow(true, true);
    // Ties the run to one port and must come before initialise(), which may already pick a device.
    window_->serveSwitchedManikin({"1-2", "", firmwarePath_});
    window_->initialise();
    tickUntil([&] { return view_.closed; });
    EXPECT_TRUE(window_->returnedToApplication())
        << window_->discovery().devices().size() << " " << static_cast<int>(window_->giveUpReason());
    std::future<std::string> written = secondVersion.get_future();
    ASSERT_EQ(written.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(written.get(), "7.7");
    // The other device must be untouched: blank flash, and no poll time ever announced.
    EXPECT_EQ(device_->readInternalFlash(0x08000000, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(device_->announcedPollMs(), 0u);
}

// A switched manikin whose file the boot loader refuses before anything is erased goes back
// to the firmware it had instead of waiting in its boot loader.
TEST_F(UpgradeEngineRun, ASwitchedManikinRefusedBeforeTheEraseReturnsToItsFirmware) {
    plugDevice();
    // The product id does not match the boot loader's, so the file is refused while the old
    // firmware is still whole.
    writeFirmware({firmware(3000, "9.9")}, 0x0483, 0x5740);
    openWindow(true, true);
    window_->serveSwitchedManikin({"1-1", "", firmwarePath_});
    window_->initialise();
    tickUntil([&] { return view_.closed; });
    EXPECT_EQ(window_->giveUpReason(), UpgradeWindow::GiveUpReason::cannotRetry);
    // Returned and yet not upgraded: the two results are independent, and here the return follows
    // a refusal.
    EXPECT_TRUE(window_->returnedToApplication());
    EXPECT_FALSE(window_->upgradeSucceeded());
    EXPECT_EQ(version_.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(device_->readInternalFlash(0x08000000, 16), std::vector<uint8_t>(16, 0xFF));
    // The manikin has left its boot loader, so there is nothing to rescue.
    EXPECT_EQ(window_->rescueAdvice(), std::nullopt);
}

// A manikin still on its serial port after the grace time refused the switch: a silent
// run says so at once instead of waiting for a boot loader for a minute.
TEST_F(UpgradeEngineRun, AManikinThatStaysOnItsSerialPortRefusedTheSwitch) {
    // A plain file in the scratch folder plays the serial port; whether it exists is what the two
    // cases differ in. No boot loader is plugged in either of them.
    const std::string serialPort = (*folder_ / "ttyACM0").string();
    for (const bool stays : {true, false}) {
        SCOPED_TRACE(stays ? "stays" : "leaves");
        if (stays) std::ofstream(serialPort).put('\n');
        if (!stays) std::filesystem::remove(serialPort);
        writeFirmware({firmware(3000, "9.9")});
        int64_t now = 1000;
        view_ = RecordingView();
        openWindow(true, true, [&now] { return now; });
        window_->serveSwitchedManikin({"1-1", serialPort, firmwarePath_});
        window_->initialise();
        // One second before the grace time ends both cases must still wait. At its end only the
        // manikin that is still on its port ends the run.
        now += UpgradeWindow::switchGraceSeconds - 1;
        window_->timerTick();
        EXPECT_FALSE(view_.closed);
        now += 1;
        window_->timerTick();
        EXPECT_EQ(view_.closed, stays);
        if (stays) {
            EXPECT_EQ(window_->giveUpReason(), UpgradeWindow::GiveUpReason::switchRefused);
        } else {
            // With the serial port gone the switch may still be under way, so the run waits on for
            // a boot loader and ends as idle only after the longer limit.
            now += 60;
            window_->timerTick();
            EXPECT_EQ(window_->giveUpReason(), UpgradeWindow::GiveUpReason::idle);
        }
        // The window goes before `now` leaves its scope, since its clock refers to that variable,
        // and before the next round replaces the view.
        window_.reset();
    }
}

// A return that fails after a good write names the manikin on standard error; one that
// gives up with the boot loader still there says how to rescue it.
TEST(RescueAdvice, NamesTheManikinItsPortAndTheCommand) {
    EXPECT_EQ(rescueCommand("/srv/fw/adult.dfu", "1-3"), "vardexctl dfu-write /srv/fw/adult.dfu --port 1-3");
    // A blank or an apostrophe puts the path in single quotes. The apostrophe itself has to close
    // the quotes, follow a backslash and open them again.
    EXPECT_EQ(rescueCommand("/srv/my fw/it's.dfu", "1-3"), "vardexctl dfu-write '/srv/my fw/it'\\''s.dfu' --port 1-3");
    // The port as Windows names it is given as it is; a word that begins with '#' is quoted.
    EXPECT_EQ(rescueCommand("/srv/fw/adult.dfu", "Port_#0003.Hub_#0001"),
              "vardexctl dfu-write /srv/fw/adult.dfu --port Port_#0003.Hub_#0001");
    // A shell takes # for a comment only at the start of a word, so the path stays bare while the
    // port is quoted.
    EXPECT_EQ(rescueCommand("/srv/fw/#1.dfu", "#3"), "vardexctl dfu-write /srv/fw/#1.dfu --port '#3'");
    EXPECT_EQ(rescueAdviceText("/dev/ttyACM2", "1-3", "/srv/fw/adult.dfu"),
              "the manikin switched from /dev/ttyACM2 waits in its boot loader on USB port 1-3 without complete "
              "firmware; rescue it with: vardexctl dfu-write /srv/fw/adult.dfu --port 1-3 (or run vardex at the "
              "desktop, without switches, and choose the manikin's type)");
}

TEST_F(UpgradeEngineRun, TimesAreReadFromTheMonotonicClock) {
    bench::DfuKnobs knobs;
    // Slow polls make sure the engine is still running when its start time is read.
    knobs.erasePollMs = 200;
    plugDevice(knobs);
    writeFirmware({firmware(20000, "1")});
    // Reads the steady clock in whole seconds, as the window's default clock is expected to. Taken
    // before and after initialise(), the two readings enclose the start time; a wall clock would
    // normally fall far outside them.
    const auto steadySeconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    openWindow(false, false);
    const int64_t before = steadySeconds();
    window_->initialise();
    const int64_t after = steadySeconds();
    ASSERT_TRUE(window_->engine().running());
    EXPECT_GE(window_->engine().startTime(), before);
    EXPECT_LE(window_->engine().startTime(), after);
}

}  // namespace
}  // namespace vardex
