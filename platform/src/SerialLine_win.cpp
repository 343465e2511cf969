/*
 * Edits a DCB in memory for raw binary frames and touches no port. The caller fills it from
 * GetCommState first, because fields not set here keep the driver's values, and applies it with
 * SetCommState afterwards.
 */
#include "SerialLine_win.h"

namespace platform::win {

void setRawLine(DCB& settings, const LineSettings& line) {
    settings.DCBlength = sizeof(DCB);
    settings.BaudRate = CBR_115200;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;  // the only mode Windows supports
    settings.fParity = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = TRUE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fAbortOnError = FALSE;
    if (line.hardwareFlowControlOff) {
        settings.fOutxCtsFlow = FALSE;
        settings.fRtsControl = RTS_CONTROL_ENABLE;
    }
    // Unused without XON/XOFF, but a driver may check them on every SetCommState.
    settings.XonLim = 2048;
    settings.XoffLim = 512;
    // SetCommState rejects equal XON and XOFF characters, so these two must differ even with
    // software flow control off.
    settings.XonChar = 0x11;
    settings.XoffChar = 0x13;
    settings.ErrorChar = 0;
    settings.EofChar = 0;
    settings.EvtChar = 0;
}

}  // namespace platform::win
