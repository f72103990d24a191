#!/usr/bin/env python3
"""Checks the Windows deliverables of one build folder: update.exe is a GUI-subsystem
program carrying the string table 2000-2046, dialog 102, icon 128 and bitmap 129;
tessel.dll exports CreateObj and CreateObjEx undecorated, and nothing else, and each
protocol kind's table has the four slots the client calls by position (Start, Send,
Stop, the deleting destructor), with the callee removing the stack arguments as the
client's compiler expects on i686 (thiscall); framecatch.dll exports the four functions
of a COM server undecorated, and nothing else; lumora.dll exports the same four and
carries its type library (TYPELIB 1) and version; quorbit.dll exports AddIntoQOB,
SetUserInfo and RePortProtectionSoftwareInfo undecorated, and nothing else.
Usage: check_windows_binaries.py <bin folder> [...]"""
import os
import re
import struct
import subprocess
import sys

RT_BITMAP, RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION = 2, 3, 5, 6, 14, 16


class PeFile:
    def __init__(self, path):
        self.data = open(path, 'rb').read()
        pe = struct.unpack_from('<I', self.data, 0x3C)[0]
        assert self.data[pe:pe + 4] == b'PE\0\0', 'not a PE file'
        sections = struct.unpack_from('<H', self.data, pe + 6)[0]
        optional_size = struct.unpack_from('<H', self.data, pe + 20)[0]
        optional = pe + 24
        magic = struct.unpack_from('<H', self.data, optional)[0]
        self.subsystem = struct.unpack_from('<H', self.data, optional + 68)[0]
        self.is64 = magic == 0x20B
        self.image_base = (struct.unpack_from('<Q', self.data, optional + 24)[0] if self.is64
                           else struct.unpack_from('<I', self.data, optional + 28)[0])
        directories = optional + (96 if magic == 0x10B else 112)
        self.export_rva = struct.unpack_from('<I', self.data, directories)[0]
        self.resource_rva = struct.unpack_from('<I', self.data, directories + 16)[0]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            _, vsize, va, rawsize, rawptr = struct.unpack_from('<8sIIII', self.data, table + 40 * i)
            self.sections.append((va, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError('rva %x outside the sections' % rva)

    def pointer_at(self, va):
        return struct.unpack_from('<Q' if self.is64 else '<I', self.data, self.offset(va - self.image_base))[0]

    def exports(self):
        if not self.export_rva:
            return []
        base = self.offset(self.export_rva)
        count, names_rva = struct.unpack_from('<I', self.data, base + 24)[0], struct.unpack_from('<I', self.data, base + 32)[0]
        names = []
        for i in range(count):
            rva = struct.unpack_from('<I', self.data, self.offset(names_rva) + 4 * i)[0]
            start = self.offset(rva)
            names.append(self.data[start:self.data.index(b'\0', start)].decode('ascii'))
        return names

    def resources(self):
        """{(type, id): bytes} of the first language of each resource."""
        root = self.offset(self.resource_rva)
        found = {}

        def entries(directory):
            named, ids = struct.unpack_from('<HH', self.data, directory + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from('<II', self.data, directory + 16 + 8 * i)
                yield name, target

        for type_id, type_target in entries(root):
            if type_id & 0x80000000:  # a named type: its name, counted UTF-16
                at = root + (type_id & 0x7FFFFFFF)
                length = struct.unpack_from('<H', self.data, at)[0]
                type_id = self.data[at + 2:at + 2 + 2 * length].decode('utf-16-le')
            for res_id, res_target in entries(root + (type_target & 0x7FFFFFFF)):
                for _, lang_target in entries(root + (res_target & 0x7FFFFFFF)):
                    rva, size = struct.unpack_from('<II', self.data, root + lang_target)
                    found[(type_id, res_id)] = self.data[self.offset(rva):self.offset(rva) + size]
                    break
        return found


def strings_of(resources):
    texts = {}
    for (type_id, block), data in resources.items():
        if type_id != RT_STRING:
            continue
        at = 0
        for index in range(16):
            length = struct.unpack_from('<H', data, at)[0]
            texts[(block - 1) * 16 + index] = data[at + 2:at + 2 + 2 * length].decode('utf-16-le')
            at += 2 + 2 * length
    return texts


PROTOCOL_KINDS = ('CSteadyProtocol', 'CVirtualRtp', 'CTcpProtocol')


def slot_problems(path, pe):
    """The four slots of each protocol kind's table, read from the DLL's own bytes."""
    prefix = 'x86_64-w64-mingw32-' if pe.is64 else 'i686-w64-mingw32-'
    listing = subprocess.run([prefix + 'nm', '-n', '-C', path], check=True, capture_output=True, text=True).stdout
    symbols = []  # (address, name), ascending
    for line in listing.splitlines():
        match = re.match(r'([0-9a-f]+) \w (.*)$', line)
        if match and not match.group(2).startswith('.'):
            symbols.append((int(match.group(1), 16), match.group(2)))
    by_name = {name: address for address, name in symbols}
    names_at = {}
    for address, name in symbols:
        names_at.setdefault(address, []).append(name)
    addresses = sorted(names_at)
    problems = []
    # Callee-removed argument bytes per slot: none on x86-64; thiscall on i686.
    cleanup = (0, 0, 0, 0) if pe.is64 else (0, 12, 0, 4)
    for kind in PROTOCOL_KINDS:
        table = by_name.get('vtable for tessel::%s' % kind)
        if table is None:
            problems.append('%s: no table for %s' % (path, kind))
            continue
        width = 8 if pe.is64 else 4
        expected = ['tessel::%s::Start()' % kind, 'tessel::%s::Send(void const*, int, int)' % kind,
                    'tessel::%s::Stop()' % kind,
                    'tessel::ProtocolObject<tessel::%s>::DeletingDestructor(unsigned int)' % kind]
        for slot, want in enumerate(expected):
            target = pe.pointer_at(table + (2 + slot) * width)
            if want not in names_at.get(target, []):
                problems.append('%s: %s slot %d is %s, not %s' % (path, kind, slot, names_at.get(target), want))
                continue
            end = next((a for a in addresses if a > target), target + 0x1000)
            code = subprocess.run([prefix + 'objdump', '-d', '--no-show-raw-insn', '--start-address=%#x' % target,
                                   '--stop-address=%#x' % end, path], check=True, capture_output=True, text=True).stdout
            returns = re.findall(r'\bret[lq]?\s*(\$0x[0-9a-f]+)?', code)
            removed = {int(r[1:], 16) if r else 0 for r in returns}
            if not returns and not re.search(r'\bjmp\b', code):
                problems.append('%s: %s slot %d neither returns nor jumps on' % (path, kind, slot))
            elif removed - {cleanup[slot]}:
                problems.append('%s: %s slot %d removes %s argument bytes, not %d' % (path, kind, slot, sorted(removed),
                                                                                  cleanup[slot]))
        # Exactly four: what follows the fourth slot is no function of the library.
        after = pe.pointer_at(table + 6 * width)
        if any(name.startswith('tessel::') for name in names_at.get(after, [])):
            problems.append('%s: %s has a fifth slot (%s)' % (path, kind, names_at[after]))
    return problems


def check(folder):
    problems = []
    update = os.path.join(folder, 'update.exe')
    tessel = os.path.join(folder, 'tessel.dll')
    if os.path.exists(update):
        pe = PeFile(update)
        if pe.subsystem != 2:
            problems.append('update.exe: subsystem %d, not Windows GUI (2)' % pe.subsystem)
        resources = pe.resources()
        for wanted, label in (((RT_DIALOG, 102), 'dialog 102'), ((RT_GROUP_ICON, 128), 'icon 128'),
                              ((RT_BITMAP, 129), 'bitmap 129')):
            if wanted not in resources:
                problems.append('update.exe: no %s' % label)
        dialog = resources.get((RT_DIALOG, 102), b'')
        if 'Zentu升级程序'.encode('utf-16-le') not in dialog:
            problems.append('update.exe: dialog 102 lacks its caption')
        texts = strings_of(resources)
        missing = [n for n in range(2000, 2047) if not texts.get(n)]
        if missing:
            problems.append('update.exe: strings missing: %s' % missing)
        elif texts[2000] != '升级程序正在运行！':
            problems.append('update.exe: string 2000 is %r' % texts[2000])
        print('%s: GUI subsystem, dialog 102, icon 128, bitmap 129, strings 2000-2046' % update if not problems else update)
    else:
        problems.append('%s missing' % update)
    if os.path.exists(tessel):
        pe = PeFile(tessel)
        names = pe.exports()
        if sorted(names) != ['CreateObj', 'CreateObjEx']:
            problems.append('tessel.dll: exports %s, not only CreateObj and CreateObjEx' % names)
        print('%s exports: %s' % (tessel, ', '.join(names)))
        slots = slot_problems(tessel, pe)
        problems += slots
        if not slots:
            print('%s: %s each with the four slots Start, Send, Stop, deleting destructor%s' %
                  (tessel, ', '.join(PROTOCOL_KINDS), '' if pe.is64 else ' (thiscall: 0, 12, 0, 4 bytes removed)'))
    else:
        problems.append('%s missing' % tessel)
    lumora = os.path.join(folder, 'lumora.dll')
    if os.path.exists(lumora):
        pe = PeFile(lumora)
        names = pe.exports()
        for name in ('DllCanUnloadNow', 'DllGetClassObject', 'DllRegisterServer', 'DllUnregisterServer'):
            if name not in names:
                problems.append('lumora.dll: export %s missing (exports: %s)' % (name, names))
        resources = pe.resources()
        if not resources.get(('TYPELIB', 1), b'').startswith(b'MSFT'):
            problems.append('lumora.dll: no type library TYPELIB 1')
        version = resources.get((RT_VERSION, 1), b'')
        for text in ('KOVRA Lumora Module', 'OLESelfRegister', '1, 0, 0, 1'):
            if text.encode('utf-16-le') not in version:
                problems.append('lumora.dll: version lacks %r' % text)
        print('%s exports: %s; TYPELIB 1, version 1.0.0.1' % (lumora, ', '.join(names)))
    else:
        problems.append('%s missing' % lumora)
    framecatch = os.path.join(folder, 'framecatch.dll')
    if os.path.exists(framecatch):
        names = PeFile(framecatch).exports()
        server = ['DllCanUnloadNow', 'DllGetClassObject', 'DllRegisterServer', 'DllUnregisterServer']
        if sorted(names) != server:
            problems.append('framecatch.dll: exports %s, not only %s' % (names, ', '.join(server)))
        print('%s exports: %s' % (framecatch, ', '.join(names)))
    else:
        problems.append('%s missing' % framecatch)
    quorbit = os.path.join(folder, 'quorbit.dll')
    if os.path.exists(quorbit):
        names = PeFile(quorbit).exports()
        wanted = ['AddIntoQOB', 'RePortProtectionSoftwareInfo', 'SetUserInfo']
        if sorted(names) != wanted:
            problems.append('quorbit.dll: exports %s, not %s' % (names, wanted))
        print('%s exports: %s' % (quorbit, ', '.join(names)))
    else:
        problems.append('%s missing' % quorbit)
    return problems


if __name__ == '__main__':
    problems = [p for folder in sys.argv[1:] for p in check(folder)]
    for problem in problems:
        print('PROBLEM:', problem)
    sys.exit(1 if problems else 0)
