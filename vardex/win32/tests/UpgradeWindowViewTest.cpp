// The upgrade window as the operator sees it: the close rules over the window logic, the
// 300 ms timer, and the progress bar that repaints only when what it shows changed.
#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "UpgradeWindowView.h"
#include "WindowTesting.h"
#include "dfu/dfuse_file.h"
#include "dfu/testing/scripted_bus.h"
#include "resource.h"
#include "vardex/win32/InterruptedRunCloser.h"

namespace vardex::win32 {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;
using testing::shown;
using testing::textOf;

// No manikin in its boot loader: the window stays open with its title and an empty bar.
class EmptyBus final : public dfu::UsbBus {
public:
    std::vector<std::string> ports() override { return {}; }
    std::unique_ptr<dfu::UsbDevice> open(const std::string&) override { return nullptr; }
};

class UpgradeWindowViewTest : public testing::WindowTest {
protected:
    std::unique_ptr<UpgradeWindowView> open(bool silent = false) {
        UpgradeWindowRequest request;
        request.firmwarePath = "main.dfu";
        request.silent = silent;
        auto view = std::make_unique<UpgradeWindowView>(
            std::make_shared<EmptyBus>(), request,
            UpgradeWindowView::Prompts{[this](HWND, const std::wstring& text) { warnings_.push_back(text); },
                                       [this](HWND, const std::wstring& question) {
                                           questions_.push_back(question);
                                           return false;
                                       }});
        EXPECT_TRUE(view->made());
        return view;
    }
    std::vector<std::wstring> warnings_;
    std::vector<std::wstring> questions_;
};

TEST_F(UpgradeWindowViewTest, StartsWithItsTextsAndTicksEveryThreeHundredMilliseconds) {
    auto view = open();
    view->start();
    EXPECT_EQ(textOf(view->handle()), L"Manikin Update Tool");
    EXPECT_EQ(textOf(view->item(IDC_UPGRADE_TITLE)), L"Updating manikin software");
    EXPECT_EQ(textOf(view->item(IDC_UPGRADE_SUBTITLE)), L"Please wait...");
    EXPECT_TRUE(shown(view->item(IDC_UPGRADE_SUBTITLE)));
    EXPECT_EQ(textOf(view->item(IDCANCEL)), L"&Close");
    EXPECT_FALSE(IsWindowEnabled(view->item(IDCANCEL)));
    EXPECT_FALSE(view->logic().isClosed());
    EXPECT_TRUE(pumpUntil([&] { return view->ticksDelivered() >= 2; }, 5s));
}

TEST_F(UpgradeWindowViewTest, ACloseRequestWithoutAnOperationClosesWithoutAsking) {
    auto view = open();
    view->start();
    SendMessageW(view->handle(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(view->logic().isClosed());
    EXPECT_TRUE(view->ended());
    // No tick reaches a closed window.
    const int ticks = view->ticksDelivered();
    view->timerTick();
    EXPECT_EQ(view->ticksDelivered(), ticks);
}

TEST_F(UpgradeWindowViewTest, TicksWaitWhileTheWindowsMessageBoxIsOpen) {
    auto view = open();
    view->start();
    int ticksDuringBox = -1;
    UpgradeWindowView* shown = view.get();
    warnings_.clear();
    // A message of the logic opens a box; the timer's ticks meanwhile reach nothing.
    auto boxView = std::make_unique<UpgradeWindowView>(
        std::make_shared<EmptyBus>(), UpgradeWindowRequest{},
        UpgradeWindowView::Prompts{[&](HWND, const std::wstring&) {
                                       const int before = shown->ticksDelivered();
                                       shown->timerTick();
                                       ticksDuringBox = shown->ticksDelivered() - before;
                                   },
                                   {}});
    ASSERT_TRUE(boxView->made());
    shown = boxView.get();
    boxView->showMessage("No DFU capable USB device available");
    EXPECT_EQ(ticksDuringBox, 0);
}

// A boot loader whose every request waits until the test lets it go (at most 20 s): the
// window's operation stays running meanwhile.
class HeldBootLoader {
public:
    dfu::TransferResult handle() {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, std::chrono::seconds(20), [this] { return released; });
        return {dfu::TransferStatus::stall, {}};
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool released = false;
};

std::string firmwareFile() {
    const std::filesystem::path path =
        // In the test folder: the prefix's TEMP may name a folder an earlier run removed.
        std::filesystem::current_path() / ("vardex-win32-" + std::to_string(GetCurrentProcessId()) + ".dfu");
    dfu::DfuseFile file;
    file.images.push_back({0, "Internal Flash  ", {{0x08000000, std::vector<std::uint8_t>(4096, 0x5A)}}, {}, 0});
    EXPECT_EQ(dfu::writeDfuseFile(path.string(), file), dfu::ResultCode::success);
    return path.string();
}

// While an operation runs, a close request asks first: Cancel keeps the window and the
// operation, and the timer's ticks reach nothing while the question stands; OK closes.
TEST_F(UpgradeWindowViewTest, ACloseRequestDuringAnOperationAsksFirst) {
    auto loader = std::make_shared<HeldBootLoader>();
    auto bus = std::make_shared<dfu::testing::ScriptedBus>();
    bus->attach("1-1", {dfu::testing::DescriptorTable::bootLoader("OLD", {"@Internal Flash  /0x08000000/04*016Kg"}),
                        [loader](const dfu::SetupPacket&, std::span<const std::uint8_t>) { return loader->handle(); },
                        dfu::OpenFailure::none});
    const std::string firmware = firmwareFile();
    UpgradeWindowRequest request;
    request.firmwarePath = firmware;
    UpgradeWindowView* view = nullptr;
    std::vector<std::wstring> questions;
    int ticksDuringQuestion = -1;
    UpgradeWindowView window(bus, request,
                             {[](HWND, const std::wstring&) {},
                              [&](HWND, const std::wstring& question) {
                                  questions.push_back(question);
                                  const int before = view->ticksDelivered();
                                  view->timerTick();
                                  ticksDuringQuestion = view->ticksDelivered() - before;
                                  const bool leave = questions.size() == 2;
                                  if (leave) loader->release();
                                  return leave;
                              }});
    view = &window;
    ASSERT_TRUE(window.made());
    window.start();
    ASSERT_TRUE(window.logic().engine().running());

    SendMessageW(window.handle(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(questions, std::vector<std::wstring>{L"Operation on-going. Leave anyway ?"});
    EXPECT_EQ(ticksDuringQuestion, 0);
    EXPECT_FALSE(window.ended());
    EXPECT_TRUE(window.logic().engine().running());

    SendMessageW(window.handle(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(window.ended());
    EXPECT_FALSE(window.logic().engine().running());
    EXPECT_FALSE(window.logic().upgradeSucceeded());
    loader->release();
    std::filesystem::remove(firmware);
}

// The run's end request closes the window without its question, even during an upgrade.
TEST_F(UpgradeWindowViewTest, AnEndedRunClosesItWithoutAsking) {
    auto view = open();
    view->start();
    ShowWindow(view->handle(), SW_SHOWNA);
    EXPECT_EQ(InterruptedRunCloser::closeOpenWindows(), 1);
    EXPECT_TRUE(view->ended());
    EXPECT_EQ(view->result(), IDCANCEL);
    EXPECT_TRUE(questions_.empty());
}

TEST_F(UpgradeWindowViewTest, TheProgressBarRepaintsOnlyForANewBarWidthOrText) {
    auto view = open();
    ShowWindow(view->handle(), SW_SHOWNA);
    UpdateWindow(view->handle());
    const TextProgressControl& bar = view->progressBar();
    RECT client{};
    GetClientRect(bar.handle(), &client);
    const int width = client.right - client.left;
    ASSERT_GT(width, 100);

    TextProgressModel progress;
    progress.setText("Erasing");
    view->setProgress(progress);
    const int requests = bar.repaintRequests();
    const int paints = bar.paints();
    EXPECT_GE(paints, 1);

    view->setProgress(progress);  // the same text again
    EXPECT_EQ(bar.repaintRequests(), requests);

    // Out of a range wider than the bar, a step of one does not always move a pixel.
    progress.setRange(0, width * 4);
    progress.setPosition(1);
    view->setProgress(progress);
    EXPECT_EQ(bar.repaintRequests(), requests);

    progress.setPosition(width * 2);
    view->setProgress(progress);
    EXPECT_EQ(bar.repaintRequests(), requests + 1);
    EXPECT_EQ(bar.paints(), paints + 1);

    progress.setText("Writing");
    view->setProgress(progress);
    EXPECT_EQ(bar.repaintRequests(), requests + 2);
    EXPECT_EQ(bar.paints(), paints + 2);
}

TEST_F(UpgradeWindowViewTest, ALongTitleHidesTheSubtitleItWouldCover) {
    auto view = open();
    view->setTitle("Mankin software successfully updated! The manikin restarts with its new software now");
    EXPECT_FALSE(shown(view->item(IDC_UPGRADE_SUBTITLE)));
    view->setTitle("Updating manikin software");
    EXPECT_TRUE(shown(view->item(IDC_UPGRADE_SUBTITLE)));
}

}  // namespace
}  // namespace vardex::win32
