#!/usr/bin/env python3
"""A COM port of the wine prefix on a pseudo-terminal whose settings another program left
cooked (XON/XOFF, CR translation, parity), with serial_line_probe.exe on it: after the
suite's configure the line must be raw, pass every byte unchanged, and a read must return
as soon as its first byte is there, not at the end of its answer window.

    serial-line-peer.py WINE_RUN PROBE.exe manikin|can
"""
import os
import pty
import subprocess
import sys
import termios
import time

COM = 77  # above the bench's ports (COM10 and up)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def main():
    wine_run, probe, line = sys.argv[1:4]
    prefix = os.environ["WINEPREFIX"]
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[0] |= termios.IXON | termios.IXOFF | termios.ICRNL | termios.ISTRIP
    attrs[2] |= termios.PARENB | termios.CRTSCTS
    attrs[3] |= termios.ICANON | termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    link = os.path.join(prefix, "dosdevices", "com%d" % COM)
    os.makedirs(os.path.dirname(link), exist_ok=True)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    # What the USB serial driver writes on a PC while its device is there.
    serial_comm = ["bash", wine_run, "reg", "add", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/v",
                   "\\Device\\USBSER077", "/t", "REG_SZ", "/d", "COM%d" % COM, "/f"]
    subprocess.run(serial_comm, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        child = subprocess.Popen(["bash", wine_run, probe, str(COM), line], stdout=subprocess.PIPE, text=True)
        present = child.stdout.readline().strip()
        if present != "present 1 0":
            fail("COM%d is there and COM%d is not, but the probe says %r" % (COM, COM + 1, present))
        ready = child.stdout.readline().strip()
        if ready != "ready":
            child.wait(timeout=60)
            fail("the probe did not open and configure COM%d: %r" % (COM, ready))
        now = termios.tcgetattr(slave)
        for flag, name in ((termios.IXON, "IXON"), (termios.IXOFF, "IXOFF"), (termios.ICRNL, "ICRNL"),
                           (termios.ISTRIP, "ISTRIP")):
            if now[0] & flag:
                fail("%s is still set on the %s line" % (name, line))
        if now[2] & termios.PARENB or now[2] & termios.CSIZE != termios.CS8:
            fail("the %s line is not 8N1" % line)
        if line == "can" and now[2] & termios.CRTSCTS:
            fail("the CAN line keeps RTS/CTS flow control")
        time.sleep(0.2)
        sent = bytes([0x11, 0x13, 0x0D, 0x0A, 0x00, 0xFF])
        os.write(master, sent)
        out, _ = child.communicate(timeout=60)
        lines = dict(entry.split(" ", 1) for entry in out.splitlines() if " " in entry)
        if lines.get("bytes") != sent.hex():
            fail("the probe read %r where %s was sent" % (lines.get("bytes"), sent.hex()))
        first = int(lines.get("first", "-1"))
        # Written about 200 ms after the read began; the whole window is 1000 ms.
        if not 0 <= first < 800:
            fail("the first byte took %d ms to be read: the read waited for its whole window" % first)
        print("COM%d %s line: raw, bytes unchanged, first byte after %d ms" % (COM, line, first))
    finally:
        os.remove(link)
        subprocess.run(["bash", wine_run, "reg", "delete", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/v",
                        "\\Device\\USBSER077", "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


main()
