/*
 * Pins the exact wording an operator gets to see: sector lists, phase and counter lines, the text
 * in the progress bar and the error report. The functions under test are called directly with
 * literal values, without a device, a firmware file or a window. Expected texts are compared
 * whole, so tabs, spaces and line ends count as much as the words. The report tests fill an
 * operation context by hand and check both texts built from it, the short one for the bar and the
 * full message.
 */
#include <gtest/gtest.h>

#include "ProgressTexts.h"
#include "SectorDescription.h"
#include "vardex/mainboard/ErrorReport.h"
#include "vardex/mainboard/TextProgressModel.h"

namespace vardex {
namespace {

TEST(SectorDescription, SizeTextsAtTheirBoundaries) {
    // The two limits are not alike: 1024 already reads as 1 Kb, but 1048576 still reads as 1024 Kb
    // and only one byte more gives 1 Mb. Sizes are cut down, not rounded, so 1048575 gives 1023
    // Kb.
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {16, "16 b"},         {1023, "1023 b"},     {1024, "1 Kb"},    {16384, "16 Kb"},
        {1048575, "1023 Kb"}, {1048576, "1024 Kb"}, {1048577, "1 Mb"}, {3 * 1048576, "3 Mb"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(sectorSizeText(size), text) << size;
}

TEST(SectorDescription, DescribesEverySectorAndHidesEraseForOptionBytes) {
    // Each group is count*size and the sectors follow one another from the start address. The
    // third one starts at 0x08000000 + 2 * 0x4000 = 0x08008000, and its end is the last byte
    // inside it, 0x08008000 + 0x10000 - 1 = 0x08017FFF.
    const dfu::MappingEntry flash = *dfu::parseMapping("@Internal Flash  /0x08000000/02*016Kg,01*064Kg", 0);
    EXPECT_EQ(describeSectors(flash),
              "Sector 000\t0x08000000\t0x08003FFF\t16 Kb\tRWE\n"
              "Sector 001\t0x08004000\t0x08007FFF\t16 Kb\tRWE\n"
              "Sector 002\t0x08008000\t0x08017FFF\t64 Kb\tRWE");
    // The access letter is the same g that gives RWE for the flash above, yet here the E is left
    // out. The blank in place of K makes the size plain bytes.
    const dfu::MappingEntry options = *dfu::parseMapping("@Option Bytes  /0x1FFFC000/01*016 g", 1);
    EXPECT_EQ(describeSectors(options), "Sector 000\t0x1FFFC000\t0x1FFFC00F\t16 b\tRW");
    const dfu::MappingEntry readOnly = *dfu::parseMapping("@OTP/0x1FFF7800/01*512 a", 2);
    EXPECT_EQ(describeSectors(readOnly), "Sector 000\t0x1FFF7800\t0x1FFF79FF\t512 b\tR");
}

TEST(ProgressTexts, PhasesCounterAndElapsedTime) {
    EXPECT_EQ(phaseText(dfu::OperationCode::erase, 37), "Manikin : Upgrading - Erase Phase (37%)...");
    EXPECT_EQ(phaseText(dfu::OperationCode::upgrade, 100), "Manikin : Upgrading - Download Phase (100%)...");
    EXPECT_EQ(phaseText(dfu::OperationCode::returnToApplication, 5), "Leaving upgrade mode 5%...");
    EXPECT_EQ(phaseText(dfu::OperationCode::detach, 0), "Detaching 0%...");
    EXPECT_EQ(phaseText(dfu::OperationCode::upload, 40), "Manikin : Upgrading - Verify Phase (40%)...");
    // Half of 10000 is 5000 bytes. Both KB figures drop the fraction: 5000 / 1024 gives 4 and
    // 10000 / 1024 gives 9.
    EXPECT_EQ(byteCounterText(10000, 50), "4 KB(5000 Bytes) of 9 KB(10000 Bytes)");
    EXPECT_EQ(byteCounterText(524288, 100), "512 KB(524288 Bytes) of 512 KB(524288 Bytes)");
    EXPECT_EQ(initialByteCounterText(10000), "0 KB(0 Bytes) of 9 KB(10000 Bytes)");
    EXPECT_EQ(elapsedTimeText(0), "00:00:00");
    EXPECT_EQ(elapsedTimeText(3725), "01:02:05");
    // Hours wrap after a day: 90000 seconds are 25 hours and show as 01.
    EXPECT_EQ(elapsedTimeText(90000), "01:00:00");
}

TEST(ProgressTexts, BarPositionPerPhase) {
    // Erase fills the first half of the bar and the download the second, with fractions dropped:
    // 37 / 2 gives 18, and 50 + 18 gives 68.
    EXPECT_EQ(progressPosition(dfu::OperationCode::erase, 37, 0), 18);
    EXPECT_EQ(progressPosition(dfu::OperationCode::erase, 100, 0), 50);
    EXPECT_EQ(progressPosition(dfu::OperationCode::upgrade, 37, 0), 68);
    EXPECT_EQ(progressPosition(dfu::OperationCode::upgrade, 100, 0), 100);
    // The return has no share of the bar here, so the position handed in as the third argument
    // comes back unchanged.
    EXPECT_EQ(progressPosition(dfu::OperationCode::returnToApplication, 50, 77), 77);
    // With a read-back, the download and the read-back share the second half.
    EXPECT_EQ(progressPosition(dfu::OperationCode::erase, 100, 0, true), 50);
    EXPECT_EQ(progressPosition(dfu::OperationCode::upgrade, 100, 0, true), 75);
    // The read-back covers the last quarter: 75 + 40 / 4 = 85.
    EXPECT_EQ(progressPosition(dfu::OperationCode::upload, 40, 75, true), 85);
    EXPECT_EQ(progressPosition(dfu::OperationCode::upload, 100, 75, true), 100);
}

TEST(TextProgress, BarWidthTextAndRepaints) {
    TextProgressModel bar;
    // The setter hands back the position it replaces, as setStep() does further down with the
    // step.
    EXPECT_EQ(bar.setPosition(25), 0);
    EXPECT_EQ(bar.barWidth(200), 50);
    EXPECT_EQ(bar.displayText(), "25%");
    EXPECT_TRUE(bar.setText("Manikin unplugged..."));
    // False means that the text did not change, so a caller can spare itself a repaint.
    EXPECT_FALSE(bar.setText("Manikin unplugged..."));
    EXPECT_EQ(bar.displayText(), "Manikin unplugged...");
    // An error text as a report gives it, with its line ends: drawn on one line, without them.
    bar.setText("Error 0x12345004\r\nat 0x08000000\r\n");
    EXPECT_EQ(bar.text(), "Error 0x12345004\r\nat 0x08000000\r\n");
    EXPECT_EQ(bar.displayText(), "Error 0x12345004 at 0x08000000");
    bar.setShowText(false);
    EXPECT_EQ(bar.displayText(), "");
    // An empty range must give a width of 0 rather than a division by zero. It leaves the position
    // alone: once the range is back, one step of 5 takes the bar from 25 to 30.
    bar.setRange(10, 10);
    EXPECT_EQ(bar.barWidth(200), 0);
    EXPECT_EQ(bar.setStep(5), 1);
    bar.setRange(0, 100);
    bar.stepIt();
    EXPECT_EQ(bar.position(), 30);
}

TEST(ErrorReport, LinesForEveryKnownAndUnknownValue) {
    EXPECT_EQ(errorCodeLine(0x12340000), "Error Code: no error (!)\n");
    EXPECT_EQ(errorCodeLine(0x1234500C), "Error Code: Retry error\n");
    EXPECT_EQ(errorCodeLine(0x12346001), "Error Code: Unknown error 0x12346001. \n");
    EXPECT_EQ(dfuStateLine(10), "DFU State: STATE_DFU_ERROR\n");
    // 10 is the last known state and 15 the last known status, so 11 and 16 check the first value
    // past each table.
    EXPECT_EQ(dfuStateLine(11), "DFU State: (Unknown 0x0B)\n");
    EXPECT_EQ(dfuStatusLine(15), "DFU Status: STATUS_errSTALLEDPKT\n");
    EXPECT_EQ(dfuStatusLine(16), "DFU Status: (Unknown 0x10)\n");
    EXPECT_EQ(requestLine(0x02000000), "Request: Getting Device Descriptor. \n");
    EXPECT_EQ(requestLine(0x16000000), "Request: Identifying device after reenumeration. \n");
    EXPECT_EQ(requestLine(0x17000000), "Request: (unknown 0x17000000). \n");
    // The low digits count too, and the fallback prints the value in full.
    EXPECT_EQ(requestLine(0x0D000001), "Request: (unknown 0x0D000001). \n");
    // An erase has no operation line, which is why the erase report below goes straight from the
    // error code to the transfer size.
    EXPECT_EQ(operationLine(dfu::OperationCode::erase), "");
}

TEST(ErrorReport, WholeReportForAnEraseAndAnUpgradeFailure) {
    dfu::DfuOperationContext context;
    context.operation = dfu::OperationCode::erase;
    context.error = dfu::ResultCode::dfuError;
    context.transferSize = 2048;
    // The six bytes of a status answer: the first is the status, 4 for errERASE, and the fifth is
    // the state, 10 for dfuERROR.
    context.lastStatus = {4, 0, 0, 0, 10, 0};
    context.request = 0x0F000000;
    context.length = 5;
    context.percent = 37;
    const ErrorReport erase = buildErrorReport(context, 0);
    EXPECT_EQ(erase.progressText, "Manikin : Error Code: DFU error\n");
    EXPECT_EQ(erase.message,
              "Target: 00\nError Code: DFU error\nTransferSize: 2048\nDFU State: STATE_DFU_ERROR\n"
              "DFU Status: STATUS_errERASE\nRequest: Get Status Request. \nCurrentNBlock: 0x0000\n"
              "CurrentLength: 0x0005\nPercent: 37%\n");
    // Only the operation and the code change. An unknown code loses the "Manikin : " prefix in the
    // bar text, and target -1 is printed without padding.
    context.operation = dfu::OperationCode::upgrade;
    context.error = static_cast<dfu::ResultCode>(0x12346005);
    const ErrorReport upgrade = buildErrorReport(context, -1);
    EXPECT_EQ(upgrade.progressText, "Error Code: Unknown error 0x12346005. \n");
    EXPECT_EQ(upgrade.message,
              "Target: -1\nError Code: Unknown error 0x12346005. \nOperation: UPGRADE\nTransferSize: 2048\n"
              "DFU State: STATE_DFU_ERROR\nDFU Status: STATUS_errERASE\nRequest: Get Status Request. \n"
              "CurrentNBlock: 0x0000\nCurrentLength: 0x0005\nPercent: 37%\n");
}

TEST(ErrorReport, AReadBackThatDiffersNamesTheAddress) {
    dfu::DfuOperationContext context;
    context.operation = dfu::OperationCode::upload;
    context.error = dfu::ResultCode::verifyMismatch;
    context.firstDifference = 0x08001234;
    context.transferSize = 2048;
    // The device itself reports no error, with status 0 and state 5. The difference is found by
    // comparing, so the address has to come from `firstDifference`.
    context.lastStatus = {0, 0, 0, 0, 5, 0};
    context.request = 0x0E000000;
    context.block = 4;
    context.length = 2048;
    context.percent = 23;
    const ErrorReport report = buildErrorReport(context, 0);
    EXPECT_EQ(report.progressText, "Manikin : Error Code: Verify error at address 0x08001234\n");
    EXPECT_EQ(report.message,
              "Target: 00\nError Code: Verify error at address 0x08001234\nOperation: UPLOAD\nTransferSize: 2048\n"
              "DFU State: STATE_DFU_DOWNLOAD_IDLE\nDFU Status: STATUS_OK\nRequest: Upload Request. \n"
              "CurrentNBlock: 0x0004\nCurrentLength: 0x0800\nPercent: 23%\n");
}

}  // namespace
}  // namespace vardex
