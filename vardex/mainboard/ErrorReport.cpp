/*
 * Turns the context of a failed operation into a short line for the progress bar and a message of
 * several lines. Small functions each translate one number into a fixed text and print the number
 * in hexadecimal if they do not know it. buildErrorReport() joins their results, and since each
 * line brings its own line break, a line can be left out by returning an empty string.
 */
#include "vardex/mainboard/ErrorReport.h"

#include <array>
#include <cstdio>

namespace vardex {
namespace {

// The values pass through C variable arguments, so each caller must match its pattern; a uint8_t
// arrives promoted to int. Text beyond 127 characters would be cut.
std::string format(const char* pattern, auto... values) {
    char text[128];
    std::snprintf(text, sizeof(text), pattern, values...);
    return text;
}

// The position in the table is the state number, so the order must not change: state 5 reads
// STATE_DFU_DOWNLOAD_IDLE.
constexpr std::array<const char*, 11> stateNames = {"STATE_IDLE",
                                                    "STATE_DETACH",
                                                    "STATE_DFU_IDLE",
                                                    "STATE_DFU_DOWNLOAD_SYNC",
                                                    "STATE_DFU_DOWNLOAD_BUSY",
                                                    "STATE_DFU_DOWNLOAD_IDLE",
                                                    "STATE_DFU_MANIFEST_SYNC",
                                                    "STATE_DFU_MANIFEST",
                                                    "STATE_DFU_MANIFEST_WAIT_RESET",
                                                    "STATE_DFU_UPLOAD_IDLE",
                                                    "STATE_DFU_ERROR"};

// Indexed by the status number in the same way: status 10 reads STATUS_errFIRMWARE.
constexpr std::array<const char*, 16> statusNames = {
    "STATUS_OK",         "STATUS_errTARGET",      "STATUS_errFILE",     "STATUS_errWRITE",
    "STATUS_errERASE",   "STATUS_errCHECK_ERASE", "STATUS_errPROG",     "STATUS_errVERIFY",
    "STATUS_errADDRESS", "STATUS_errNOTDONE",     "STATUS_errFIRMWARE", "STATUS_errVENDOR",
    "STATUS_errUSBR",    "STATUS_errPOR",         "STATUS_errUNKNOWN",  "STATUS_errSTALLEDPKT"};

// requestLine() indexes this table with the top byte of the request minus 2, so a new text may
// only be added at the end, and only for the next number.
constexpr std::array<const char*, 21> requestTexts = {"Getting Device Descriptor",
                                                      "Getting DFU Descriptor",
                                                      "Getting String Descriptor",
                                                      "Getting amount of configurations",
                                                      "Getting Configuration Descriptor",
                                                      "Getting amount of interfaces",
                                                      "Getting amount of alternates",
                                                      "Getting interface Descriptor",
                                                      "Opening device",
                                                      "Closing device",
                                                      "Detach Request",
                                                      "Download Request",
                                                      "Upload Request",
                                                      "Get Status Request",
                                                      "Clear Status Request",
                                                      "Get State Request",
                                                      "Abort Request",
                                                      "Selecting target",
                                                      "Awaiting UNPLUG EVENT",
                                                      "Awaiting PLUG EVENT",
                                                      "Identifying device after reenumeration"};

}  // namespace

// Codes are matched exactly. Numbers between the listed ones are unknown too: 0x12345002 prints as
// an unknown error with its eight digits.
std::string errorCodeLine(uint32_t code) {
    switch (code) {
        case 0x12340000:
            return "Error Code: no error (!)\n";
        case 0x12345001:
            return "Error Code: Unable to launch operation (Thread problem)\n";
        case 0x12345007:
            return "Error Code: DFU already running\n";
        case 0x12345008:
            return "Error Code: Bad parameter\n";
        case 0x12345009:
            return "Error Code: Bad state machine in firmware\n";
        case 0x1234500A:
            return "Error Code: Unexpected error\n";
        case 0x1234500B:
            return "Error Code: DFU error\n";
        case 0x1234500C:
            return "Error Code: Retry error\n";
        default:
            return format("Error Code: Unknown error 0x%08X. \n", code);
    }
}

std::string operationLine(dfu::OperationCode operation) {
    switch (operation) {
        case dfu::OperationCode::detach:
            return "Operation: DETACH\n";
        case dfu::OperationCode::returnToApplication:
            return "Operation: RETURN\n";
        case dfu::OperationCode::upload:
            return "Operation: UPLOAD\n";
        case dfu::OperationCode::upgrade:
            return "Operation: UPGRADE\n";
        case dfu::OperationCode::erase:
            // An erase adds no operation line to the message.
            return "";
    }
    // Reached only by a value outside the enumerators handled above.
    return "";
}

std::string dfuStateLine(uint8_t state) {
    // The size check guards the lookup, as the state byte may hold a value beyond the table: 0x0A
    // is the last known state, and 0x0B prints as unknown.
    if (state < stateNames.size()) return std::string("DFU State: ") + stateNames[state] + "\n";
    return format("DFU State: (Unknown 0x%02X)\n", state);
}

std::string dfuStatusLine(uint8_t status) {
    // The table covers 0x00 to 0x0F; 0x10 is the first status printed as a number.
    if (status < statusNames.size()) return std::string("DFU Status: ") + statusNames[status] + "\n";
    return format("DFU Status: (Unknown 0x%02X)\n", status);
}

std::string requestLine(uint32_t request) {
    const uint32_t index = request >> 24;
    // A known request has its number in the top byte and zeros below. 0x0D000000 gives index 13,
    // thus entry 11, "Download Request". The test for at least 2 must come before the subtraction,
    // which would wrap around in unsigned arithmetic. The last entry belongs to 0x16000000;
    // anything else prints in full.
    if ((request & 0x00FFFFFF) == 0 && index >= 2 && index - 2 < requestTexts.size()) {
        return std::string("Request: ") + requestTexts[index - 2] + ". \n";
    }
    return format("Request: (unknown 0x%08X). \n", request);
}

// A negative targetNumber means that no target is being worked on: the bar text then loses its
// prefix, while the message still shows the number, for example "Target: -1".
ErrorReport buildErrorReport(const dfu::DfuOperationContext& context, int targetNumber) {
    // A read-back that differs names the first differing byte's address.
    const std::string codeLine = context.error == dfu::ResultCode::verifyMismatch
                                     ? "Error Code: " + dfu::verifyErrorText(context.firstDifference) + "\n"
                                     : errorCodeLine(dfu::codeValue(context.error));
    ErrorReport report;
    report.progressText = targetNumber >= 0 ? "Manikin : " + codeLine : codeLine;
    // The raw status answer follows the DFU GETSTATUS layout: byte 0 is the status, bytes 1 to 3
    // are the poll timeout and byte 4 is the state. The casts make the values fit %i, which
    // expects an int.
    report.message = format("Target: %02i\n", targetNumber) + codeLine + operationLine(context.operation) +
                     format("TransferSize: %i\n", static_cast<int>(context.transferSize)) +
                     dfuStateLine(context.lastStatus[4]) + dfuStatusLine(context.lastStatus[0]) +
                     requestLine(context.request) + format("CurrentNBlock: 0x%04X\n", context.block) +
                     format("CurrentLength: 0x%04X\n", context.length) +
                     format("Percent: %i%%\n", static_cast<int>(context.percent));
    return report;
}

}  // namespace vardex
