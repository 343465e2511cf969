/*
 * Alters a terminal's settings by reading them, changing some fields and writing them back, so the
 * fields not named here keep their values. Both functions print a failure; only
 * set_interface_attribs() also returns it.
 */
#include "PortSettings.h"

#include <termios.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace NV_CAN {

int set_interface_attribs(int descriptor, unsigned int speed)
{
    termios settings{};
    if (tcgetattr(descriptor, &settings) < 0) {
        std::printf("Error from tcgetattr: %s\n", std::strerror(errno));
        return -1;
    }
    cfsetospeed(&settings, speed);
    cfsetispeed(&settings, speed);

    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    settings.c_cflag |= CS8;
    settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CRTSCTS);

    // Binary bytes must arrive unchanged: with ICRNL a 0x0D would be read as 0x0A, and IXON would
    // swallow 0x11 and 0x13.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR |
                                               IGNCR | ICRNL | IXON);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);

    // With VMIN 1 the VTIME timer starts at the first byte, so a blocking read waits for that byte
    // without limit.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 1;
    if (tcsetattr(descriptor, TCSANOW, &settings) != 0) {
        std::printf("Error from tcsetattr: %s\n", std::strerror(errno));
        return -1;
    }
    return 0;
}

void set_mincount(int descriptor, int count)
{
    termios settings{};
    if (tcgetattr(descriptor, &settings) < 0) {
        std::printf("Error tcgetattr: %s\n", std::strerror(errno));
        return;
    }
    // A count of 5 also gives 1. With 0, a blocking read returns after 0.1 s even if no byte came.
    settings.c_cc[VMIN] = count != 0 ? 1 : 0;
    settings.c_cc[VTIME] = 1;
    if (tcsetattr(descriptor, TCSANOW, &settings) < 0) {
        std::printf("Error tcsetattr: %s\n", std::strerror(errno));
    }
}

}  // namespace NV_CAN
