# Reads an `strace -f -xx` trace into (program, pid, call, path, bytes) events; run alone
# it lists what the trace holds.
import re, sys, os
def unhex(s):
    return bytes(int(h, 16) for h in re.findall(r'\\x([0-9a-f]{2})', s))
def events(path):
    pending = {}; tables = {}; program = {}
    out = []
    for raw in open(path, errors='replace'):
        m = re.match(r'^(\d+)\s+(.*)$', raw.rstrip('\n'))
        if not m: continue
        pid, text = int(m.group(1)), m.group(2)
        if text.endswith('<unfinished ...>'):
            pending[pid] = text[:-len('<unfinished ...>')]; continue
        r = re.match(r'^<\.\.\. \w+ resumed>(.*)$', text)
        if r:
            text = pending.pop(pid, '') + r.group(1)
        c = re.match(r'^(\w+)\((.*)\)\s+=\s+(-?\d+|\?)', text)
        if not c: continue
        name, args, ret = c.group(1), c.group(2), c.group(3)
        table = tables.setdefault(pid, {})
        if name in ('clone', 'clone3', 'fork', 'vfork'):
            try: child = int(ret)
            except ValueError: continue
            if child <= 0: continue
            tables[child] = table if 'CLONE_FILES' in args else dict(table)
            program[child] = program.get(pid, '?')
        elif name == 'execve' and ret == '0':
            program[pid] = os.path.basename(unhex(args.split(',')[0]).decode(errors='replace'))
            argv = [unhex(a).decode(errors='replace') for a in re.findall(r'"((?:\\x[0-9a-f]{2})*)"', args.split('[', 1)[1].split(']')[0])]
            out.append((program[pid], pid, 'execve', None, argv))
        elif name == 'openat' and int(ret) >= 0:
            table[int(ret)] = unhex(re.findall(r'"((?:\\x[0-9a-f]{2})*)"', args)[0]).decode(errors='replace')
        elif name == 'connect' and ret == '0':
            fd = int(args.split(',')[0]); p = re.findall(r'sun_path="((?:\\x[0-9a-f]{2})*)"', args)
            if p: table[fd] = unhex(p[0]).decode(errors='replace')
        elif name in ('read', 'write', 'sendto', 'recvfrom') and int(ret) > 0:
            fd = int(args.split(',')[0]); s = re.findall(r'"((?:\\x[0-9a-f]{2})*)"', args)
            if not s: continue
            data = unhex(s[0])[:int(ret)]
            out.append((program.get(pid, '?'), pid, name, table.get(fd, 'fd%d' % fd), data))
    return out
if __name__ == '__main__':
    from collections import Counter
    ev = events(sys.argv[1])
    cnt = Counter((e[0], e[2], e[3]) for e in ev if e[2] != 'execve')
    for k, v in sorted(cnt.items(), key=lambda kv: -kv[1])[:40]: print(v, k)
    for e in ev:
        if e[2] == 'execve': print(e[0], e[4][1:])
