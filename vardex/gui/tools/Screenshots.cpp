// vardex-screenshots OUTPUT_FOLDER: draws every window of vardex on the offscreen
// platform, with made-up manikins, and saves each as a PNG.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <cstdlib>
#include <iostream>

#include "CanModuleWaitDialog.h"
#include "ManikinTypeDialog.h"
#include "OtherRunWaitDialog.h"
#include "SelectManikinDialog.h"
#include "SerialNumberDialog.h"
#include "TextProgressBar.h"
#include "UpgradeDialog.h"
#include "dfu/dfu_device.h"
#include "vardex/app/ManikinCollection.h"
#include "vardex/app/SerialNumberRule.h"

namespace {

using namespace vardex;

// Manikins as a technician might see them; nothing is talked to.
class ExampleManikins final : public ManikinCollection {
public:
    // The variant ids lie within 38 to 43, the range BLS2010Manikin accepts as known. The list is
    // complete after construction, so identifyManikins has nothing to fill in.
    ExampleManikins() {
        list_.push_back(manikin(40, "Vivax Adult Trax (legacy)", "1.9.0.12", "A000000001", 18234, 9120));
        list_.push_back(manikin(41, "Vivax Baby Trax (legacy)", "2.0.3.40", "B000000002", 5012, 4410));
        list_.push_back(manikin(43, "Vivax Adult/Junior/Baby Trax", "3.0.0.1180", "0000000000", 1200, 610));
    }
    // Returns 3, the size of the fixed list, on every call.
    int discoverPorts() override { return static_cast<int>(list_.size()); }
    void identifyManikins() override {}
    std::vector<ManikinInfo>& manikins() override { return list_; }
    // This call and the two below report success without touching list_, so the example data stays
    // the same throughout the run.
    bool rebootManikin(const ManikinInfo&) override { return true; }
    bool enterUpgradeMode(const ManikinInfo&) override { return true; }
    bool writeSerialNumber(const ManikinInfo&, const std::string&) override { return true; }

private:
    // model, version and serial are all plain strings, so swapping two of them still compiles;
    // keep the order version, then serial.
    static ManikinInfo manikin(int variant, const char* model, const char* version, const char* serial,
                               int compressions, int ventilations) {
        ManikinInfo info;
        info.variantId = variant;
        info.modelName = model;
        info.firmwareVersion = version;
        info.serialNumber = serial;
        info.compressionCount = compressions;
        info.ventilationCount = ventilations;
        return info;
    }
    std::vector<ManikinInfo> list_;
};

// Shows the window without entering a modal loop, since nobody is there to close it. On success
// the path goes to standard output and on failure to standard error, so standard output lists just
// the files that were written.
bool save(QWidget& window, const QDir& folder, const QString& name) {
    window.show();
    // Lets the queued show and layout events run first; without this the grab could catch a window
    // that is not yet laid out.
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    // Qt picks the image format from the file extension, so each name passed in must end in .png.
    if (!window.grab().save(path)) {
        std::cerr << "vardex-screenshots: cannot write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    window.hide();
    return true;
}

// An empty text also switches the text display off: progressAt(43, "") gives a bar at 43 of 100
// without text, while progressAt(0, "No file to write") gives an empty bar with the message.
TextProgressModel progressAt(int position, const std::string& text) {
    TextProgressModel model;
    model.setRange(0, 100);
    model.setPosition(position);
    model.setShowText(!text.empty());
    model.setText(text);
    return model;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: vardex-screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // An empty virtual bus: the upgrade window finds no device and touches nothing.
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::cerr << "vardex-screenshots: cannot make the folder " << argv[1] << "\n";
        return 1;
    }
    const QString emptyBus = folder.filePath(QStringLiteral(".no-usb"));
    QDir().mkpath(emptyBus);
    ::setenv("VARDEX_USB_BUS", emptyBus.toLocal8Bit().constData(), 1);
    QApplication application(argc, argv);
    bool ok = true;

    ExampleManikins manikins;
    const ManikinSelection selection = ManikinSelection::over(manikins, "2.0.0.5", "2.1.0.6", "3.1.0.1234");
    gui::SelectManikinDialog select(selection, {});
    select.list()->setCurrentItem(select.list()->topLevelItem(0));
    ok = save(select, folder, QStringLiteral("138-select-manikin.png")) && ok;

    gui::ManikinTypeDialog type;
    type.option(FirmwareChoice::CurrentGeneration)->setChecked(true);
    ok = save(type, folder, QStringLiteral("142-manikin-type.png")) && ok;

    gui::SerialNumberDialog serial(43, currentLocalYear(), {});
    serial.edit()->setText(QStringLiteral("1812118001"));
    ok = save(serial, folder, QStringLiteral("143-serial-number.png")) && ok;

    gui::CanModuleWaitDialog wait;
    ok = save(wait, folder, QStringLiteral("146-can-module-wait.png")) && ok;

    gui::OtherRunWaitDialog otherRun;
    ok = save(otherRun, folder, QStringLiteral("other-run-wait.png")) && ok;

    const std::shared_ptr<dfu::UsbBus> bus(dfu::openSystemBus());
    gui::UpgradeDialog during(bus, {});
    during.setProgress(progressAt(43, ""));
    during.setCloseEnabled(false);
    ok = save(during, folder, QStringLiteral("102-upgrade-during.png")) && ok;

    gui::UpgradeDialog after(bus, {});
    after.setProgress(progressAt(100, ""));
    after.setTitle("Mankin software successfully updated!");
    after.setCloseEnabled(true);
    ok = save(after, folder, QStringLiteral("102-upgrade-done.png")) && ok;

    gui::UpgradeDialog failed(bus, {});
    TextProgressModel error = progressAt(0, "No file to write");
    error.setColours(ProgressColours::error());
    failed.setProgress(error);
    failed.setProgress(progressAt(0, "No file to write"));
    failed.setCloseEnabled(true);
    ok = save(failed, folder, QStringLiteral("102-upgrade-error.png")) && ok;

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vardex"),
                    QStringLiteral("No manikin found.  Connect by cable and try again."),
                    QMessageBox::Retry | QMessageBox::Cancel);
    ok = save(box, folder, QStringLiteral("message-no-manikin.png")) && ok;

    QDir(emptyBus).removeRecursively();
    return ok ? 0 : 1;
}
