#pragma once
// Everything the run shows to, or asks of, the person at the computer: message boxes,
// the manikin selection, the manikin-type choice, the CAN-module wait window and the
// upgrade window. The Qt windows and the headless stand-in both implement it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vardex/app/ManikinCollection.h"
#include "vardex/link/ManikinInfo.h"

namespace vardex {

enum class MessageButtons { Ok, RetryCancel, YesNo };
enum class MessageIcon { Warning, Error, Information };
enum class MessageAnswer { Ok, Cancel, Retry, Yes, No };

// What the manikin selection shows, and how a serial number entered there is written: the
// run's own collection writes it into the manikin and, on success, into the manikin's
// record, so the window only reads the list.
struct ManikinSelection {
    const std::vector<ManikinInfo>& manikins;
    std::string adultLegacyVersion;
    std::string babyLegacyVersion;
    std::string currentGenVersion;
    std::function<bool(std::size_t index, const std::string& serialNumber)> storeSerialNumber{};

    // The selection over `collection`'s manikins, writing serial numbers through it.
    static ManikinSelection over(ManikinCollection& collection, std::string adultLegacyVersion,
                                 std::string babyLegacyVersion, std::string currentGenVersion);
};

// The firmware family chosen for a manikin stuck in its boot loader.
enum class FirmwareChoice { BabyLegacy = 0, AdultLegacy = 1, CurrentGeneration = 2, None = 3 };

struct UpgradeWindowRequest {
    std::string firmwarePath;  // empty: no file chosen
    bool closeWhenDone = false;
    bool silent = false;
    // Read the image back after writing and compare it before leaving the boot loader.
    bool verify = false;
    // A manikin this run switched into its boot loader: the USB port where it appears and
    // the serial port it left. Empty for a manikin found in its boot loader already.
    std::string usbPort{};
    std::string serialPort{};
};

// What the wait window says while another vardex run holds the manikins.
inline constexpr const char* kOtherRunWaitText =
    "Another vardex run is working on the manikins of this computer. This run goes on when it has ended.";

class Operator {
public:
    virtual ~Operator() = default;

    virtual MessageAnswer showMessage(const std::string& text, MessageButtons buttons, MessageIcon icon) = 0;
    // The index of the manikin chosen with "Update", or nullopt for Cancel or no choice.
    virtual std::optional<int> selectManikin(const ManikinSelection& selection) = 0;
    // The choice made with "Update" (None when no type was chosen), nullopt for Cancel.
    virtual std::optional<FirmwareChoice> chooseManikinType() = 0;
    // The wait window stands while the CAN-module updater runs; `keepResponsive` is
    // called often during that wait.
    virtual void showCanModuleWait() = 0;
    virtual void keepResponsive() = 0;
    virtual void hideCanModuleWait() = 0;
    // The wait window stands while another vardex run holds the manikins and this one
    // waits for it; `keepResponsive` is called often during that wait. True once the
    // operator has cancelled the wait.
    virtual void showOtherRunWait() = 0;
    virtual bool otherRunWaitCancelled() = 0;
    virtual void hideOtherRunWait() = 0;
    // Shows the upgrade window until it closes; true when the image was written whole.
    virtual bool runUpgradeWindow(const UpgradeWindowRequest& request) = 0;
};

}  // namespace vardex
