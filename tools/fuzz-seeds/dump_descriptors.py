# Reads every descriptor of a boot loader on the virtual USB bus (socket path given).
import socket, struct, sys
def request(sock, setup, data=b''):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET); s.connect(sock)
    s.send(setup + data); r = s.recv(70000); s.close(); return r
def get(sock, kind, index, length, lang=0):
    r = request(sock, struct.pack('<BBHHH', 0x80, 6, kind << 8 | index, lang, length))
    return r[1:] if r[:1] == b'\0' else None
sock = sys.argv[1]
device = get(sock, 1, 0, 18)
head = get(sock, 2, 0, 9)
config = get(sock, 2, 0, struct.unpack('<H', head[2:4])[0])
strings = []
for i in range(0, 16):
    d = get(sock, 3, i, 255, 0 if i == 0 else 0x0409)
    if d is None: break
    strings.append(d)
sys.stdout.buffer.write(device + config + b''.join(strings))
