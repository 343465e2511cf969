// vardex-click-through.exe SCRIPT EXIT_CODE_FILE VARDEX_EXE [ARGUMENT...]
//
// Plays the operator at the desktop: starts Vardex.exe, waits for each of its windows in
// turn, clicks what an operator clicks, and writes Vardex.exe's exit code into
// EXIT_CODE_FILE (the desktop's explorer does not hand exit codes on).
//
//   update          select the first manikin (Home in the list), Update, the CAN-module wait
//                   window, the upgrade to its success text, Close
//   rescue-adult    the programming-mode message (OK), the type choice for the adult legacy
//   rescue-baby     family, the baby legacy family or the current generation, Update, the
//   rescue-current  upgrade to its success text, Close
//
// Everything is done through messages to Vardex.exe's windows, as the mouse and keyboard
// would, so the program's own windows and rules are what is tested. Exits 0 when every step
// was seen, 1 naming the step that was not (Vardex.exe is then ended), 64 on bad usage.
// VARDEX_EXE is an absolute path.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WideText.h"
#include "platform/ChildProcess.h"
#include "platform/CommandLine.h"
#include "platform/PathText.h"
#include "resource.h"

namespace {

using namespace std::chrono_literals;
using vardex::win32::wide;
using platform::ChildProcess;
using Clock = ChildProcess::Clock;

// wine's and Windows' message boxes give their text this control id.
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr auto kPollInterval = 20ms;

struct Failure {
    std::string step;
};

// A control's text through WM_GETTEXT, which the system carries across processes; a hung
// window gives an empty text instead of hanging the test.
std::wstring textOf(HWND window) {
    if (window == nullptr) return {};
    wchar_t buffer[1024] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer),
                             SMTO_ABORTIFHUNG, 2000, &copied))
        return {};
    return std::wstring(buffer, copied);
}

bool startsWith(const std::wstring& text, const std::wstring& beginning) { return text.rfind(beginning, 0) == 0; }

using WindowTest = std::function<bool(HWND)>;

// The first visible top-level window of the process that passes the test.
HWND findWindow(DWORD processId, const WindowTest& test) {
    struct Search {
        DWORD processId;
        const WindowTest* test;
        HWND found;
    } search{processId, &test, nullptr};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* state = reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != state->processId || !IsWindowVisible(window) || !(*state->test)(window)) return TRUE;
            state->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

WindowTest captioned(const std::wstring& caption) {
    return [caption](HWND window) { return textOf(window) == caption; };
}

WindowTest messageBoxSaying(const std::wstring& beginning) {
    return [beginning](HWND window) {
        return startsWith(textOf(GetDlgItem(window, kMessageBoxTextId)), beginning);
    };
}

class Operator {
public:
    explicit Operator(ChildProcess& vardex) : vardex_(vardex) {}

    // Polls until the condition holds; fails the step when Vardex.exe ends or time runs out.
    void waitUntil(const std::string& step, std::chrono::seconds limit, const std::function<bool()>& condition) {
        const auto deadline = Clock::now() + limit;
        while (!condition()) {
            vardex_.poll();
            if (vardex_.ended()) throw Failure{step + " (Vardex.exe ended before it)"};
            if (Clock::now() > deadline) throw Failure{step + " (not within " + std::to_string(limit.count()) + " s)"};
            std::this_thread::sleep_for(kPollInterval);
        }
        std::fprintf(stderr, "click-through: %s\n", step.c_str());
    }

    HWND waitForWindow(const std::string& step, std::chrono::seconds limit, const WindowTest& test) {
        HWND found = nullptr;
        const auto processId = static_cast<DWORD>(vardex_.pid());
        waitUntil(step, limit, [&] { return (found = findWindow(processId, test)) != nullptr; });
        return found;
    }

    // A click as the button itself takes it: nothing happens when the button is disabled.
    static void click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

    static void pressKey(HWND control, WPARAM key) {
        PostMessageW(control, WM_KEYDOWN, key, 1);
        PostMessageW(control, WM_KEYUP, key, 0xC0000001);
    }

    // Waits for the title's success text, then for the manikin's return to its application
    // (its last phase shows in the status line), and closes the window as the operator would.
    void finishUpgrade() {
        HWND upgrade = waitForWindow("the upgrade window", 120s, captioned(L"Manikin Update Tool"));
        waitUntil("the success text", 300s, [&] {
            return textOf(GetDlgItem(upgrade, IDC_UPGRADE_TITLE)) == L"Mankin software successfully updated!";
        });
        waitUntil("the return to the application", 120s, [&] {
            return startsWith(textOf(GetDlgItem(upgrade, IDC_UPGRADE_STATUS)), L"Leaving upgrade mode 100%");
        });
        HWND close = GetDlgItem(upgrade, IDCANCEL);
        waitUntil("Close enabled", 10s, [&] { return IsWindowEnabled(close) != FALSE; });
        click(close);
        waitUntil("the upgrade window closed", 30s, [&] { return !IsWindow(upgrade) || !IsWindowVisible(upgrade); });
    }

    void selectAndUpdate() {
        HWND selection = waitForWindow("the manikin selection", 120s, captioned(L"Select manikin to update"));
        HWND update = GetDlgItem(selection, IDOK);
        if (IsWindowEnabled(update)) throw Failure{"Update disabled while no manikin is selected"};
        pressKey(GetDlgItem(selection, IDC_MANIKIN_LIST), VK_HOME);
        waitUntil("Update enabled by the selected manikin", 10s, [&] { return IsWindowEnabled(update) != FALSE; });
        click(update);
        waitForWindow("the CAN-module wait window", 60s, [](HWND window) {
            return startsWith(textOf(GetDlgItem(window, IDC_WAIT_TEXT)), L"Updating or checking CAN modules");
        });
        finishUpgrade();
    }

    void rescue(int typeButton) {
        HWND message = waitForWindow("the programming-mode message", 120s,
                                     messageBoxSaying(L"One or more manikins were detected to be in programming mode."));
        click(GetDlgItem(message, IDOK));
        HWND choice = waitForWindow("the manikin-type choice", 30s, captioned(L"Select Manikin Type"));
        HWND type = GetDlgItem(choice, typeButton);
        click(type);
        waitUntil("the manikin type chosen", 10s,
                  [&] { return SendMessageW(type, BM_GETCHECK, 0, 0) == BST_CHECKED; });
        click(GetDlgItem(choice, IDOK));
        finishUpgrade();
    }

private:
    ChildProcess& vardex_;
};

std::optional<std::function<void(Operator&)>> scriptNamed(const std::string& name) {
    if (name == "update") return [](Operator& person) { person.selectAndUpdate(); };
    if (name == "rescue-adult") return [](Operator& person) { person.rescue(IDC_TYPE_ADULT_LEGACY); };
    if (name == "rescue-baby") return [](Operator& person) { person.rescue(IDC_TYPE_BABY_LEGACY); };
    if (name == "rescue-current") return [](Operator& person) { person.rescue(IDC_TYPE_CURRENT_GEN); };
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::commandLineArguments(argc, argv);
    const auto script = arguments.size() >= 4 ? scriptNamed(arguments[1]) : std::nullopt;
    if (!script) {
        std::fprintf(stderr,
                     "usage: vardex-click-through SCRIPT EXIT_CODE_FILE VARDEX_EXE [ARGUMENT...]\n"
                     "SCRIPT: update, rescue-adult, rescue-baby or rescue-current\n");
        return 64;
    }
    // Its standard output and error are ours, which the run's caller reads.
    platform::Expected<ChildProcess> started =
        ChildProcess::start({.program = arguments[3], .arguments = {arguments.begin() + 4, arguments.end()}});
    if (!started) {
        std::fprintf(stderr, "click-through: %s could not be started: %s\n", arguments[3].c_str(),
                     started.error().message.c_str());
        return 1;
    }
    ChildProcess& vardex = *started;
    Operator person(vardex);
    try {
        (*script)(person);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "click-through: FAILED at: %s\n", failure.step.c_str());
        return 1;
    }
    vardex.waitUntil(Clock::now() + 60s);
    if (!vardex.ended()) {
        std::fprintf(stderr, "click-through: FAILED at: Vardex.exe ending after its last window (not within 60 s)\n");
        return 1;
    }
    const int code = vardex.status()->code;
    std::ofstream(platform::pathOf(arguments[2])) << code << '\n';
    std::fprintf(stderr, "click-through: Vardex.exe ended with %d\n", code);
    return 0;
}
