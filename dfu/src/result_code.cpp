/*
 * Turns result codes and failing addresses into text for people. The switch maps a ResultCode to a
 * fixed English sentence, and the second function builds the verify error message for one address.
 * Both work from their argument alone and keep no state, so they can be called in any order and
 * from any thread.
 */
#include "dfu/result_code.h"

#include <cstdio>

namespace dfu {

const char* resultCodeMeaning(ResultCode code) {
    // With no default label here, a compiler that checks enum switches can report a code added to
    // ResultCode without a text.
    switch (code) {
        case ResultCode::success:
            // The texts are string literals: they live as long as the program, so the caller may
            // keep the pointer and must not free it.
            return "no error";
        case ResultCode::threadProblem:
            return "the operation's thread could not be started (the system is short of resources)";
        case ResultCode::noSuchDevice:
            return "no DFU device with this interface path is attached";
        case ResultCode::usbFailure:
            return "a USB transfer failed: the device did not answer in time or the USB stack refused the request";
        case ResultCode::badDescriptor:
            return "the device's descriptors are malformed or describe no DFU interface or memory map";
        case ResultCode::noSuchTarget:
            return "the device has no such memory target (alternate setting)";
        case ResultCode::noSuchOperation:
            return "no operation has this handle";
        case ResultCode::alreadyRunning:
            return "an operation is already running on this device";
        case ResultCode::badParameter:
            return "bad parameter: the operation lacks its device path or image, or is unknown";
        case ResultCode::badStateMachine:
            return "the device's DFU state machine is in a state the operation cannot go on from";
        case ResultCode::unexpected:
            return "unexpected error";
        case ResultCode::dfuError:
            return "the device refused a request or reported an error status (see its DFU status)";
        case ResultCode::retryError:
            return "the device stayed busy, or on the bus, for longer than the operation may take";
        case ResultCode::unsupported:
            return "the operation is not supported";
        case ResultCode::verifyMismatch:
            return "what was read back after writing differs from the image (verify error)";
        case ResultCode::deviceGone:
            return "the device left the USB bus during the operation";
        case ResultCode::fileNotFound:
            return "the firmware file cannot be opened (it does not exist or may not be read)";
        case ResultCode::fileReadFailed:
            return "the firmware file could not be read";
        case ResultCode::fileBadPrefix:
            return "the firmware file is not a DfuSe file (bad prefix or size), or is larger than 64 MiB";
        case ResultCode::fileBadSuffix:
            return "the firmware file's DFU suffix is missing or damaged";
        case ResultCode::fileBadCrc:
            return "the firmware file is damaged: its CRC does not match its contents";
        case ResultCode::fileTruncated:
            return "the firmware file is cut short";
        case ResultCode::fileBadTarget:
            return "the firmware file has a damaged image (target) header";
        case ResultCode::fileBadElement:
            return "the firmware file has an element that runs past the end of the address space";
        case ResultCode::fileWriteFailed:
            return "the firmware file could not be written";
        case ResultCode::fileNoData:
            return "the firmware file holds no data for the device's memory target";
        case ResultCode::fileWrongDevice:
            return "the firmware file is made for another USB device (the vendor and product ids of its DFU suffix)";
        case ResultCode::imageOutsideMapping:
            return "the firmware image has data outside the target's writeable memory";
        case ResultCode::imageOverlap:
            return "the firmware image has elements that overlap";
    }
    // Reached only by a value that matches no case, such as an integer cast to ResultCode; without
    // this return the function would then end without a value, which is undefined behaviour.
    return "unknown result code";
}

std::string verifyErrorText(uint32_t address) {
    // The fixed words and 0x take 26 characters, eight hex digits make 34 and the closing zero 35,
    // so 48 bytes hold every address.
    char text[48];
    // %08X pads with zeros to eight digits: 0x1F400 is printed as 0x0001F400.
    std::snprintf(text, sizeof(text), "Verify error at address 0x%08X", address);
    return text;
}

}  // namespace dfu
