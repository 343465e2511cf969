#pragma once
// The operator side on a Windows desktop: message boxes and the windows of a run, made
// from the program's dialog templates.
#include <functional>
#include <memory>

#include "dfu/usb_transport.h"
#include "vardex/app/Operator.h"

namespace vardex::win32 {

class CanModuleWaitWindow;
class OtherRunWaitWindow;

class Win32Operator final : public Operator {
public:
    using BusOpener = std::function<std::shared_ptr<dfu::UsbBus>()>;

    explicit Win32Operator(BusOpener openBus);
    ~Win32Operator() override;

    MessageAnswer showMessage(const std::string& text, MessageButtons buttons, MessageIcon icon) override;
    std::optional<int> selectManikin(const ManikinSelection& selection) override;
    std::optional<FirmwareChoice> chooseManikinType() override;
    void showCanModuleWait() override;
    void keepResponsive() override;
    void hideCanModuleWait() override;
    void showOtherRunWait() override;
    bool otherRunWaitCancelled() override;
    void hideOtherRunWait() override;
    bool runUpgradeWindow(const UpgradeWindowRequest& request) override;

private:
    BusOpener openBus_;
    std::unique_ptr<CanModuleWaitWindow> wait_;
    std::unique_ptr<OtherRunWaitWindow> otherRunWait_;
};

}  // namespace vardex::win32
