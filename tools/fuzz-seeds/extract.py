# Cuts the fuzz seed corpora out of a traced demo run (capture.sh runs it).
#   extract.py REPO TRACE BENCH_ROOT PREFIX DESCRIPTOR_DUMP
import os, re, struct, sys, subprocess
sys.path.insert(0, os.path.dirname(__file__))
from strace_events import events

repo, trace_file, bench_root, prefix, descriptor_dump = sys.argv[1:6]
ev = events(trace_file)
written = {}

def seed(target_dir, name, data):
    path = os.path.join(repo, target_dir, 'seeds', name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if isinstance(data, str): data = data.encode()
    if not data: return  # a stream the run left empty is no seed
    assert len(data) <= 4096, (name, len(data))
    open(path, 'wb').write(data)
    written[path] = len(data)

def pc_path(text):
    # Paths as on a PC, not as in the bench's scratch folders.
    text = re.sub(re.escape(bench_root) + r'/dev/ttyACM(\d)', r'/dev/ttyACM\1', text)
    return text.replace(prefix, '/usr')

def runs(stream):
    return [r for r in stream.split(b'\0') if r]

def cobs_decode(b):
    out = bytearray(); i = 0
    while i < len(b):
        code = b[i]; i += 1
        out += b[i:i + code - 1]; i += code - 1
        if code != 0xFF and i < len(b): out.append(0)
    return bytes(out)

def messages(stream):
    return [cobs_decode(r)[:-2] for r in runs(stream)]

# Invocations of each program, in order, with the bytes of each stream they used.
calls = []  # (program, pid, argv, {(call, path): bytes})
by_pid = {}
for program, pid, call, path, data in ev:
    if call == 'execve':
        entry = (program, pid, data, {})
        calls.append(entry); by_pid[pid] = entry
        continue
    entry = by_pid.get(pid)
    if entry is None:  # a thread: the latest process of the same program
        entry = next((c for c in reversed(calls) if c[0] == program), None)
        if entry is None: continue
    key = (call, path)
    entry[3][key] = entry[3].get(key, b'') + data

def stream(entry, call, suffix):
    return b''.join(v for (c, p), v in entry[3].items() if c == call and p.endswith(suffix))

vardex = calls[0]
busmate = [c for c in calls if c[0] == 'cmd-busmate']
nodeflash = [c for c in calls if c[0] == 'nodeflash']

def kind_of(argv):
    a = argv[1]
    if a == '--discover': return 'discover'
    if a == '--discoverapp': return 'discoverapp'
    if a == '-v': return 'version-' + argv[2][2:] + '-module' + argv[3].split('=')[1]
    if a.startswith('-r'): return 'config' + a[2:] + '-' + argv[2][2:]
    if a == '--enterboot': return 'enterboot-' + argv[2][2:]
    if a == '--enterapp': return 'enterapp-' + argv[2][2:]
    if a.startswith('-u'): return 'update-' + argv[2][2:]
    return 'other'

seen = set()
picked = []
for c in busmate:
    k = kind_of(c[2])
    if k in seen: continue
    seen.add(k); picked.append((k, c))
wanted = ['discover', 'discoverapp', 'version-2-module2', 'version-5-module3', 'config4-2', 'config8-3',
          'enterboot-2', 'update-2', 'enterapp-2']
picked = [(k, c) for k, c in picked if k in wanted]

# Command lines.
for k, c in picked:
    seed('cmd-busmate/fuzz', 'fuzz_cmd_busmate_arguments/' + k, '\0'.join(['cmd-busmate'] + [pc_path(a) for a in c[2][1:]]))
for i, c in enumerate(nodeflash):
    seed('nodeflash/fuzz', 'fuzz_nodeflash_options/%s' % ('info' if '-i' in c[2] else 'update'), '\0'.join(pc_path(a) for a in c[2][1:]))

# The tool's documents as nodeflash reads them, and a CAN-module firmware file's header.
for k, c in picked:
    out = stream(c, 'write', 'fd1')
    if k.startswith('update'):
        out = b'\n'.join(out.split(b'\n')[:12]) + b'\n'
    if out: seed('nodeflash/fuzz', 'fuzz_nodeflash_tool_answers/' + k, out)
fw = open(os.path.join(prefix, 'lib/vardex/nodeflash/cmd-busmate/canmod_fw/42_application.bin'), 'rb').read()
seed('nodeflash/fuzz', 'fuzz_nodeflash_tool_answers/firmware-header', fw[:38 + 64])

# The CAN proxy's line: requests (to the bench's proxy) and answers (to the library).
def cap(data, n):  # the first n messages of a stream, still whole frames
    parts = data.split(b'\0')
    out = b''; count = 0
    for part in parts:
        out += part + b'\0'
        if part: count += 1
        if count >= n: break
    return out
for k, c in picked:
    req = stream(c, 'write', '/ttyACM2'); rep = stream(c, 'read', '/ttyACM2')
    seed('bench/can/fuzz', 'bench_node_fuzzer/' + k, cap(req, 60))
    if runs(rep): seed('libbusmate/fuzz', 'busmate_serial_receive_fuzzer/' + k, b'\x0f' + cap(rep, 60))

# The replies of one task as the documents fuzzer replays them: task, node, 11 bytes a reply.
selectors = {'discover': (0, 0), 'discoverapp': (1, 0), 'version-2-module2': (8, 2), 'enterboot-2': (12, 2), 'enterapp-2': (13, 2)}
for k, c in picked:
    if k not in selectors: continue
    out = bytes(selectors[k])
    for m in messages(stream(c, 'read', '/ttyACM2')):
        if len(m) < 9 or m[0] != 0x86: continue
        ident = struct.unpack('<I', m[4:8])[0]; length = m[8]; data = (m[9:9 + length] + bytes(8))[:8]
        if ident & 0x80000000: kind, sender = 1, (ident & 0x1FFFFFFF) - 0x1200
        elif ident == 0x7E4: kind, sender = 2, 0
        else: continue
        if not 0 <= sender < 256: continue
        out += bytes([kind, sender, length]) + data
    seed('cmd-busmate/fuzz', 'fuzz_cmd_busmate_documents/' + k, out)

# The manikins' serial lines: what each manikin answered, what vardex sent.
for n in range(3):
    answers = stream(vardex, 'read', '/ttyACM%d' % n)
    commands = stream(vardex, 'write', '/ttyACM%d' % n)
    seed('vardex/link/fuzz', 'vardex_link_receive_fuzzer/manikin-%d' % (n + 1), answers)
    seed('bench/core/fuzz', 'bench_line_fuzzer/manikin-%d-commands' % (n + 1), commands)
    seed('bench/core/fuzz', 'bench_line_fuzzer/manikin-%d-answers' % (n + 1), answers)
    if n == 0:
        for m in messages(commands):
            seed('bench/manikin/fuzz', 'bench_manikin_message_fuzzer/command-%d%s' % (m[0] & 0x7F, '-' + m[-1:].hex() if (m[0] & 0x7F) == 16 else ''), m)
seed('bench/core/fuzz', 'bench_line_fuzzer/can-version-requests', cap(stream(dict(picked)['version-2-module2'], 'write', '/ttyACM2'), 20))
seed('bench/core/fuzz', 'bench_line_fuzzer/can-discover-answers', cap(stream(dict(picked)['discoverapp'], 'read', '/ttyACM2'), 20))

# The sysfs attributes of the manikins' USB devices as vardex read them.
for n in range(3):
    fields = []
    for name in ('idVendor', 'idProduct', 'serial'):
        data = stream(vardex, 'read', '/1-%d/%s' % (n + 1, name))
        if not data: break
        fields.append(data[:len(data) // 2] if data[:len(data) // 2] * 2 == data else data)
    seed('platform/fuzz', 'sysfs_scan_fuzzer/manikin-%d' % (n + 1), b'\0'.join(fields))

# The boot loader's descriptors as it answers them (dump_descriptors.py), and the memory
# maps in its strings.
dset = open(descriptor_dump, 'rb').read()
seed('dfu/fuzz', 'fuzz_usb_descriptors/boot-loader', dset)
at = dset[0]; at += dset[at + 2] | dset[at + 3] << 8
index = 0
while at < len(dset):
    text = dset[at + 2:at + dset[at]].decode('utf-16-le', errors='replace')
    if text.startswith('@'): seed('dfu/fuzz', 'fuzz_mapping/bench-string-%d' % index, text)
    at += max(dset[at], 1); index += 1
# Memory maps of other STM32 boot loaders' kinds: 2 KiB pages, several regions, unreadable.
seed('dfu/fuzz', 'fuzz_mapping/pages', '@Internal Flash  /0x08000000/064*0002Kg')
seed('dfu/fuzz', 'fuzz_mapping/feature', '@Device Feature/0xFFFF0000/01*004 e')
seed('dfu/fuzz', 'fuzz_mapping/otp', '@OTP Memory /0x1FFF7800/01*512 e,01*016 e')
seed('dfu/fuzz', 'fuzz_mapping/regions', '@Internal Flash   /0x08000000/04*016Ka,01*064Kg/0x08020000/07*128Kg')

# DfuSe files as the demo writes them (tools/bench-files.sh), small: the suffix by dfu-suffix.
def dfuse(name, targets):
    body = b''
    for alt, target_name, elements in targets:
        data = b''.join(struct.pack('<II', address, len(image)) + image for address, image in elements)
        body += b'Target' + bytes([alt]) + struct.pack('<I', 1) + target_name.encode().ljust(255, b'\0')
        body += struct.pack('<II', len(data), len(elements)) + data
    prefix_ = b'DfuSe\x01' + struct.pack('<I', 11 + len(body)) + bytes([len(targets)])
    path = os.path.join(repo, 'dfu/fuzz/seeds/fuzz_dfuse_file', name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'wb').write(prefix_ + body)
    subprocess.run(['dfu-suffix', '-v', '0483', '-p', 'df11', '-d', 'ffff', '-S', '0x011a', '-a', path], check=True, stdout=subprocess.DEVNULL)
    seed('dfu/fuzz', 'fuzz_dfuse_file/' + name, open(path, 'rb').read())
def image(version, size, seed_byte):
    out = bytes(64) + b'VERSION=' + version.encode() + b'\0'
    x = seed_byte
    while len(out) < size:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF; out += bytes([x >> 16 & 0xFF])
    return out
dfuse('one-element.dfu', [(0, 'Internal Flash', [(0x08000000, image('3.1.0.1234', 1024, 1))])])
dfuse('two-targets.dfu', [(0, 'Internal Flash', [(0x08000000, image('2.0.0.5', 512, 2)), (0x08004000, image('', 256, 3))]),
                          (1, 'Option Bytes', [(0x1FFFC000, bytes.fromhex('aaeeff0055001100aaeeff0055001100'))])])

for path, size in sorted(written.items()): print(size, os.path.relpath(path, repo))
print('total', sum(written.values()), 'bytes in', len(written), 'seeds')
