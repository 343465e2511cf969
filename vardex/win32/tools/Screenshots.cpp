// vardex-screenshots.exe OUTPUT_FOLDER: makes every window of Vardex.exe with made-up
// manikins, prints each window's client area with PrintWindow (under wine: copies its painted
// surface) and saves it as a 24-bit BMP
// (tools/windows-screenshots.sh turns them into the README's PNGs).
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ManikinTypeWindow.h"
#include "SelectManikinWindow.h"
#include "SerialNumberWindow.h"
#include "UpgradeWindowView.h"
#include "WaitWindows.h"
#include "resource.h"
#include "vardex/win32/DesktopProbe.h"

namespace {

using namespace vardex;
using namespace vardex::win32;

// Nothing is talked to: the pictures are of the windows alone.
class NoBus final : public dfu::UsbBus {
public:
    // An empty list and a null device are all an upgrade window can get from this bus, so no
    // picture depends on what is plugged in.
    std::vector<std::string> ports() override { return {}; }
    std::unique_ptr<dfu::UsbDevice> open(const std::string&) override { return nullptr; }
};

ManikinInfo manikin(int variant, const char* model, const char* version, const char* serial, int compressions,
                    int ventilations) {
    ManikinInfo info;
    info.variantId = variant;
    info.modelName = model;
    info.firmwareVersion = version;
    info.serialNumber = serial;
    info.compressionCount = compressions;
    info.ventilationCount = ventilations;
    return info;
}

// BMP files hold numbers with the low byte first, whatever the machine: 0x4D42 is written as 42
// 4D, the letters BM that open the file.
void put16(std::vector<char>& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// Low half first, so 54 becomes the bytes 36 00 00 00.
void put32(std::vector<char>& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

// PrintWindow's flag for the whole content, controls included (Windows 8.1 and later).
constexpr UINT kRenderFullContent = 0x2;

// wine's ntdll exports a function that Windows' own does not have. The library is loaded in every
// process, and GetModuleHandleW adds no reference, so nothing has to be freed.
bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// wine's PrintWindow draws the dialog's own client area without its controls; the window's
// painted surface has them all.
bool copyPaintedSurface(HWND window, HDC canvas, int width, int height) {
    // RDW_UPDATENOW has the window and its controls painted before the call returns; otherwise the
    // copy below could catch a surface that is still blank or out of date.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    HDC surface = GetDC(window);
    if (surface == nullptr) return false;
    const bool copied = BitBlt(canvas, 0, 0, width, height, surface, 0, 0, SRCCOPY) != FALSE;
    ReleaseDC(window, surface);
    return copied;
}

// The window's client area as PrintWindow draws it, bottom-up rows of blue, green, red.
bool saveWindow(HWND window, const std::string& path) {
    // Shown without being activated, then painted at once by UpdateWindow, since no message loop
    // runs here to deliver the paint later.
    ShowWindow(window, SW_SHOWNA);
    UpdateWindow(window);
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return false;

    // A positive height makes the rows run from the bottom up, the order a BMP file uses, so the
    // pixels can go into the file as they are.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Points into memory that belongs to the bitmap and is gone once the bitmap is deleted, so the
    // pixels are copied into the file's buffer before that.
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC canvas = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (picture == nullptr || canvas == nullptr) return false;
    HGDIOBJ previous = SelectObject(canvas, picture);
    const bool printed = underWine() ? copyPaintedSurface(window, canvas, width, height)
                                     : PrintWindow(window, canvas, PW_CLIENTONLY | kRenderFullContent) != FALSE;
    // GDI may hold drawing calls back in a batch; they must be carried out before the bitmap's
    // memory is read directly.
    GdiFlush();

    // Each row is filled up to a multiple of four bytes. A width of 5 needs 15 bytes: 15 + 3 = 18,
    // rounded down to 16.
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t size = stride * static_cast<std::uint32_t>(height);
    std::vector<char> file;
    put16(file, 0x4D42);
    // The whole file's length: 14 bytes of file header, 40 of picture header, then the pixels. A
    // picture of 5 by 2 has 2 rows of 16 bytes, which gives 86.
    put32(file, 14 + 40 + size);
    put32(file, 0);
    // Where the pixels begin: at byte 54, right after the two headers, as 24-bit pictures have no
    // colour table.
    put32(file, 14 + 40);
    put32(file, 40);
    put32(file, static_cast<std::uint32_t>(width));
    put32(file, static_cast<std::uint32_t>(height));
    put16(file, 1);
    put16(file, 24);
    put32(file, BI_RGB);
    put32(file, size);
    // Pixels per metre across and then down, about 72 to the inch.
    put32(file, 2835);
    put32(file, 2835);
    put32(file, 0);
    put32(file, 0);
    const char* data = static_cast<const char*>(bits);
    file.insert(file.end(), data, data + size);
    // A bitmap cannot be deleted while it is selected into a device context, so the previous one
    // goes back first.
    SelectObject(canvas, previous);
    DeleteDC(canvas);
    DeleteObject(picture);
    ShowWindow(window, SW_HIDE);
    // Looked at only after the clean-up, so a failed print also frees its bitmap and hides the
    // window.
    if (!printed) return false;

    // Binary mode keeps each byte 0A among the pixels from being written as 0D 0A, which would
    // shift everything after it.
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

// An empty text also turns the showing of text off, so callers choose between a bar with and
// without text by the text alone.
TextProgressModel progressAt(int position, const std::string& text) {
    TextProgressModel model;
    model.setRange(0, 100);
    model.setPosition(position);
    model.setShowText(!text.empty());
    model.setText(text);
    return model;
}

}  // namespace

// Makes and saves the windows one after another. A picture that fails is reported and counted, and
// the rest are still made; the exit code is 1 if there was at least one failure. Bad usage gives
// 64 and a desktop without windows 69, so a calling script can tell them apart.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vardex-screenshots.exe OUTPUT_FOLDER\n";
        return 64;
    }
    if (!windowsCanBeShown()) {
        std::cerr << "vardex-screenshots: no window can be made on this desktop; run it on a desktop (under wine: "
                     "tools/windows-screenshots.sh)\n";
        return 69;
    }
    const std::string folder = std::string(argv[1]) + "\\";
    int failures = 0;
    const auto save = [&](HWND window, const std::string& name) {
        const std::string path = folder + name + ".bmp";
        if (saveWindow(window, path)) {
            std::cout << path << "\n";
        } else {
            std::cerr << "vardex-screenshots: cannot print or write " << path << "\n";
            ++failures;
        }
    };

    std::vector<ManikinInfo> manikins{
        manikin(40, "Vivax Adult Trax (legacy)", "1.9.0.12", "A000000001", 18234, 9120),
        manikin(41, "Vivax Baby Trax (legacy)", "2.0.3.40", "B000000002", 5012, 4410),
        manikin(43, "Vivax Adult/Junior/Baby Trax", "3.0.0.1180", "1812118001", 1200, 610)};
    const ManikinSelection selection{manikins, "1.9.0.14", "2.0.3.41", "3.0.0.1200"};
    // The prompts can stay empty: the row selected below is a legacy manikin, for which no serial
    // number is asked.
    SelectManikinWindow select(selection, {});
    LVITEMW state{};
    // Selected and focused, as a row is after a click, which also enables Update in the picture.
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(select.list(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    save(select.handle(), "138-select-manikin");

    ManikinTypeWindow type;
    SendMessageW(type.option(FirmwareChoice::CurrentGeneration), BM_CLICK, 0, 0);
    save(type.handle(), "142-manikin-type");

    SerialNumberWindow serial(43, 2026, {}, nullptr);
    // Seven of the ten digits, so the picture shows an entry still being typed.
    SetWindowTextW(serial.edit(), L"1812118");
    save(serial.handle(), "143-serial-number");

    CanModuleWaitWindow wait;
    save(wait.handle(), "146-can-module-wait");

    OtherRunWaitWindow otherRun;
    save(otherRun.handle(), "other-run-wait");

    const auto upgrade = [&](const std::string& name, const std::string& title, const TextProgressModel& progress) {
        // A new window for each picture, destroyed when the lambda returns, so no title, text or
        // colour carries over into the next one.
        UpgradeWindowView window(std::make_shared<NoBus>(), UpgradeWindowRequest{}, {});
        window.setTitle(title);
        window.setProgress(progress);
        save(window.handle(), name);
    };
    upgrade("102-upgrade-during", "Updating manikin software", progressAt(42, ""));
    upgrade("102-upgrade-done", "Mankin software successfully updated!", progressAt(100, ""));
    TextProgressModel error = progressAt(63, "Unplugged!");
    // Set after progressAt, which leaves the colours at their defaults.
    error.setColours(ProgressColours::error());
    upgrade("102-upgrade-error", "Updating manikin software", error);
    // A failed operation's text on the bar, with the line end its report gives it.
    TextProgressModel failed = progressAt(63, "Manikin : Error Code: DFU already running\n");
    failed.setColours(ProgressColours::error());
    upgrade("102-upgrade-failed", "Updating manikin software", failed);
    return failures == 0 ? 0 : 1;
}
