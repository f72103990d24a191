#!/usr/bin/env python3
"""Checks the Windows deliverables of one build folder: update.exe is a GUI-subsystem
program carrying the string table 2000-2046, dialog 102, icon 128 and bitmap 129;
tessel.dll exports CreateObj and CreateObjEx undecorated, and nothing else, and each
protocol kind's table has the four slots the client calls by position (Start, Send,
Stop, the deleting destructor), with the callee removing the stack arguments as the
client's compiler expects on i686 (thiscall); framecatch.dll exports the four functions
of a COM server undecorated, and nothing else; lumora.dll exports the same four and
carries its type library (TYPELIB 1) and version; quorbit.dll exports AddIntoQOB,
SetUserInfo and RePortProtectionSoftwareInfo undecorated, and nothing else; on i686
these plain exports and tessel's are __cdecl.
Every export of every library points into the library's own code: not into a forwarder,
and not at an import thunk (a jump through the import address table into another DLL,
which is what an undecorated .def name becomes on i686 when an import library also
exports it). On i686 the COM servers' exports and every method of the COM interfaces
their objects implement are __stdcall: the name carries @N and the code removes N bytes
of arguments, the object pointer included.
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
        self.export_rva, self.export_size = struct.unpack_from('<II', self.data, directories)
        self.resource_rva = struct.unpack_from('<I', self.data, directories + 16)[0]
        self.iat_rva, self.iat_size = struct.unpack_from('<II', self.data, directories + 8 * 12)
        table = optional + optional_size
        self.sections = []
        self.code_ranges = []  # (start, end) RVAs of the sections that hold code
        for i in range(sections):
            _, vsize, va, rawsize, rawptr = struct.unpack_from('<8sIIII', self.data, table + 40 * i)
            flags = struct.unpack_from('<I', self.data, table + 40 * i + 36)[0]
            self.sections.append((va, max(vsize, rawsize), rawptr))
            if flags & 0x20 and flags & 0x20000000:  # code, executable
                self.code_ranges.append((va, va + vsize))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError('rva %x outside the sections' % rva)

    def pointer_at(self, va):
        return struct.unpack_from('<Q' if self.is64 else '<I', self.data, self.offset(va - self.image_base))[0]

    def exports(self):
        return [name for name, _ in self.export_targets()]

    def export_targets(self):
        """[(name, rva)] of the named exports."""
        if not self.export_rva:
            return []
        base = self.offset(self.export_rva)
        count, functions_rva, names_rva, ordinals_rva = struct.unpack_from('<IIII', self.data, base + 24)
        found = []
        for i in range(count):
            rva = struct.unpack_from('<I', self.data, self.offset(names_rva) + 4 * i)[0]
            start = self.offset(rva)
            name = self.data[start:self.data.index(b'\0', start)].decode('ascii')
            ordinal = struct.unpack_from('<H', self.data, self.offset(ordinals_rva) + 2 * i)[0]
            found.append((name, struct.unpack_from('<I', self.data, self.offset(functions_rva) + 4 * ordinal)[0]))
        return found

    def export_problems(self, label):
        """Exports that are forwarders, lie outside the code, or are import thunks."""
        problems = []
        for name, rva in self.export_targets():
            if self.export_rva <= rva < self.export_rva + self.export_size:
                problems.append('%s: export %s is a forwarder' % (label, name))
            elif not any(start <= rva < end for start, end in self.code_ranges):
                problems.append('%s: export %s points outside the code (rva %#x)' % (label, name, rva))
            else:
                code = self.data[self.offset(rva):self.offset(rva) + 6]
                if code[:2] == b'\xff\x25':  # jmp through a pointer in memory
                    operand = struct.unpack_from('<i' if self.is64 else '<I', code, 2)[0]
                    slot = rva + 6 + operand if self.is64 else operand - self.image_base
                    if self.iat_rva <= slot < self.iat_rva + self.iat_size:
                        problems.append('%s: export %s is an import thunk into another DLL' % (label, name))
        return problems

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


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SDK_INCLUDE = '/usr/share/mingw-w64/include'
# Where the COM interfaces that the deliverables implement are declared.
INTERFACE_HEADERS = [os.path.join(SDK_INCLUDE, name) for name in
                     ('unknwn.h', 'objidl.h', 'oaidl.h', 'ocidl.h', 'objsafe.h', 'strmif.h', 'control.h')] + \
                    [os.path.join(ROOT, name) for name in ('lumora/ilu.h', 'framecatch/frame_grabber.h')]


def interface_methods():
    """{interface: its methods in slot order, the inherited ones first}, read from the
    C++ declarations. Every pure virtual counts, whatever its declared convention, so
    that one declared without STDMETHODCALLTYPE is caught in the binary."""
    declared = {}
    pattern = re.compile(r'(?:MIDL_INTERFACE\("[^"]*"\)\s*|struct\s+)(I\w+)\s*(?::\s*public\s+(\w+))?\s*\{(.*?)\n\s*\};',
                         re.S)
    for header in INTERFACE_HEADERS:
        if not os.path.exists(header):
            continue
        for name, base, body in pattern.findall(open(header, encoding='latin-1').read()):
            methods = re.findall(r'virtual\s[^;{}()]*?(\w+)\s*\([^;{}]*?\)\s*=\s*0\s*;', body)
            declared.setdefault(name, (base, methods))
    full = {}

    def resolve(name):
        if name not in full:
            base, methods = declared[name]
            full[name] = (resolve(base) if base in declared else []) + methods
        return full[name]

    for name in declared:
        resolve(name)
    return full


class Symbols:
    """The DLL's symbols, demangled, by address."""

    def __init__(self, path, pe):
        self.path = path
        self.prefix = 'x86_64-w64-mingw32-' if pe.is64 else 'i686-w64-mingw32-'
        listing = subprocess.run([self.prefix + 'nm', '-n', '-C', path], check=True, capture_output=True,
                                 text=True).stdout
        symbols = []  # (address, name), ascending
        for line in listing.splitlines():
            match = re.match(r'([0-9a-f]+) \w (.*)$', line)
            if match and not match.group(2).startswith('.'):
                symbols.append((int(match.group(1), 16), match.group(2)))
        self.by_name = {name: address for address, name in symbols}
        self.names_at = {}
        for address, name in symbols:
            self.names_at.setdefault(address, []).append(name)
        self.addresses = sorted(self.names_at)

    def following(self, address):
        return next((a for a in self.addresses if a > address), address + 0x1000)

    def code(self, address):
        """The disassembly of the function at address, up to the next symbol."""
        return subprocess.run([self.prefix + 'objdump', '-d', '--no-show-raw-insn', '--start-address=%#x' % address,
                               '--stop-address=%#x' % self.following(address), self.path], check=True,
                              capture_output=True, text=True).stdout

    def removed(self, address):
        return removed_bytes(self.code(address))


def removed_bytes(code):
    """Argument bytes that a function's disassembly removes on return ({0} for a plain
    ret); None when it only jumps on."""
    returns = re.findall(r'\bret[lq]?\s*(\$0x[0-9a-f]+)?', code)
    if not returns:
        return None
    return {int(r[1:], 16) if r else 0 for r in returns}


def slot_problems(path, pe, symbols):
    """The four slots of each protocol kind's table, read from the DLL's own bytes."""
    problems = []
    # Callee-removed argument bytes per slot: none on x86-64; thiscall on i686.
    cleanup = (0, 0, 0, 0) if pe.is64 else (0, 12, 0, 4)
    for kind in PROTOCOL_KINDS:
        table = symbols.by_name.get('vtable for tessel::%s' % kind)
        if table is None:
            problems.append('%s: no table for %s' % (path, kind))
            continue
        width = 8 if pe.is64 else 4
        expected = ['tessel::%s::Start()' % kind, 'tessel::%s::Send(void const*, int, int)' % kind,
                    'tessel::%s::Stop()' % kind,
                    'tessel::ProtocolObject<tessel::%s>::DeletingDestructor(unsigned int)' % kind]
        for slot, want in enumerate(expected):
            target = pe.pointer_at(table + (2 + slot) * width)
            if want not in symbols.names_at.get(target, []):
                problems.append('%s: %s slot %d is %s, not %s' % (path, kind, slot, symbols.names_at.get(target), want))
                continue
            code = symbols.code(target)
            removed = removed_bytes(code)
            if removed is None and not re.search(r'\bjmp\b', code):
                problems.append('%s: %s slot %d neither returns nor jumps on' % (path, kind, slot))
            elif removed is not None and removed - {cleanup[slot]}:
                problems.append('%s: %s slot %d removes %s argument bytes, not %d' % (path, kind, slot, sorted(removed),
                                                                                  cleanup[slot]))
        # Exactly four: what follows the fourth slot is no function of the library.
        after = pe.pointer_at(table + 6 * width)
        if any(name.startswith('tessel::') for name in symbols.names_at.get(after, [])):
            problems.append('%s: %s has a fifth slot (%s)' % (path, kind, symbols.names_at[after]))
    return problems


# Structures that COM methods take by value, and their stack bytes on i686.
BY_VALUE = {'tagQuality': 24, 'Quality': 24, '_GUID': 16}


def argument_bytes(signature):
    """Stack bytes of a demangled parameter list on i686."""
    inner = signature[signature.index('(') + 1:signature.rindex(')')]
    depth, parts, current = 0, [], ''
    for c in inner:
        depth += c in '<(' and 1 or c in '>)' and -1 or 0
        if c == ',' and depth == 0:
            parts.append(current)
            current = ''
        else:
            current += c
    parts.append(current)
    total = 0
    for part in (p.strip() for p in parts):
        if not part or part == 'void':
            continue
        if '*' not in part and '&' not in part and part in BY_VALUE:
            total += BY_VALUE[part]
            continue
        wide = ('*' not in part and '&' not in part and
                re.search(r'\b(long long|double|__int64)\b', part))
        total += 8 if wide else 4
    return total


def stdcall_bytes(name):
    """N of a name that ends with @N (a __stdcall function), else None."""
    match = re.search(r'\)@(\d+)$', name)
    return int(match.group(1)) if match else None


def com_problems(path, pe, symbols, interfaces, exports):
    """i686: the exports named in `exports` ({name: argument bytes}) and every method of
    a COM interface in the DLL's tables are __stdcall; the other virtuals are thiscall."""
    problems = []
    checked = 0
    for name, bytes_wanted in exports.items():
        address = next((a for n, a in symbols.by_name.items() if n == '%s@%d' % (name, bytes_wanted)), None)
        if address is None:
            problems.append('%s: no __stdcall %s@%d' % (path, name, bytes_wanted))
        elif symbols.removed(address) != {bytes_wanted}:
            problems.append('%s: %s removes %s argument bytes, not %d' % (path, name, symbols.removed(address),
                                                                           bytes_wanted))
    exported = {name: rva for name, rva in pe.export_targets()}
    for name, bytes_wanted in exports.items():
        own = symbols.by_name.get('%s@%d' % (name, bytes_wanted))
        if own is not None and exported.get(name) != own - pe.image_base:
            problems.append('%s: export %s is not the library\'s own %s@%d' % (path, name, name, bytes_wanted))

    decorated = {re.sub(r'@\d+$', '', n): n for n in symbols.by_name if stdcall_bytes(n) is not None}

    def function_named(address):
        for n in symbols.names_at.get(address, []):
            if '(' in n:
                return n
        return None

    for table_name, table in symbols.by_name.items():
        if not table_name.startswith('vtable for '):
            continue
        end = symbols.following(table)
        slots = []  # one list per table inside the vtable: the functions in slot order
        address = table
        while address + 4 <= end:
            word = pe.pointer_at(address)
            names = symbols.names_at.get(word, [])
            if any(n.startswith('typeinfo for ') for n in names):
                slots.append([])
            elif slots:
                slots[-1].append(function_named(word) or '')
            address += 4
        for entries in slots:
            if not entries or '::QueryInterface(' not in entries[0]:
                continue
            # A thunk (for a table other than the first) adjusts the object pointer and
            # jumps to the method itself: the method's own name tells its convention.
            methods = [re.sub(r'^(non-virtual thunk to |virtual thunk to )', '', e) for e in entries]
            methods = [decorated.get(m, m) for m in methods]
            short = [re.sub(r'\(.*$', '', m).split('::')[-1] for m in methods]
            interface = max((i for i, seq in interfaces.items() if short[:len(seq)] == seq),
                            key=lambda i: len(interfaces[i]), default=None)
            count = len(interfaces[interface]) if interface else 0
            for slot, method in enumerate(methods):
                if not method or method.startswith('__cxa_pure_virtual'):
                    continue
                target = method if method in symbols.by_name else None
                declared = stdcall_bytes(method)
                if slot < count:
                    checked += 1
                    wanted = 4 + argument_bytes(method)
                    if declared is None:
                        problems.append('%s: %s slot %d (%s::%s) is not __stdcall: %s' %
                                        (path, table_name[11:], slot, interface, short[slot], method))
                    elif declared != wanted:
                        problems.append('%s: %s is @%d, its arguments take %d bytes' % (path, method, declared, wanted))
                    elif target is not None and symbols.removed(symbols.by_name[target]) not in (None, {wanted}):
                        problems.append('%s: %s removes %s argument bytes, not %d' %
                                        (path, method, symbols.removed(symbols.by_name[target]), wanted))
    return problems, checked


COM_SERVER_EXPORTS = {'DllCanUnloadNow': 0, 'DllGetClassObject': 12, 'DllRegisterServer': 0,
                      'DllUnregisterServer': 0}


def plain_export_problems(path, pe, symbols):
    """i686: exports of plain functions are __cdecl, as the client declares them: the
    caller removes the arguments, so the code returns with a plain ret."""
    problems = []
    for name, rva in pe.export_targets():
        removed = symbols.removed(pe.image_base + rva)
        if removed is not None and removed != {0}:
            problems.append('%s: export %s removes %s argument bytes: not __cdecl' % (path, name, sorted(removed)))
    return problems


def check_own_code(path, pe, problems, interfaces):
    """Exports into the library's own code; on i686 the calling conventions: the COM
    servers' (interfaces given) __stdcall, the others' __cdecl. Returns the symbols."""
    label = os.path.basename(path)
    found = pe.export_problems(label)
    problems += found
    if not found:
        print('%s: every export points into its own code' % path)
    symbols = Symbols(path, pe)
    if pe.is64:
        return symbols
    if interfaces is not None:
        found, checked = com_problems(path, pe, symbols, interfaces, COM_SERVER_EXPORTS)
        problems += found
        if not found:
            print('%s: the four exports and %d COM methods in its tables are __stdcall, the argument bytes '
                  'removed as declared' % (path, checked))
    else:
        found = plain_export_problems(path, pe, symbols)
        problems += found
        if not found:
            print('%s: every export is __cdecl' % path)
    return symbols


def check(folder):
    problems = []
    interfaces = interface_methods()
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
        symbols = check_own_code(tessel, pe, problems, None)
        slots = slot_problems(tessel, pe, symbols)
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
        if sorted(names) != sorted(COM_SERVER_EXPORTS):
            problems.append('lumora.dll: exports %s, not only %s' % (names, ', '.join(sorted(COM_SERVER_EXPORTS))))
        resources = pe.resources()
        if not resources.get(('TYPELIB', 1), b'').startswith(b'MSFT'):
            problems.append('lumora.dll: no type library TYPELIB 1')
        version = resources.get((RT_VERSION, 1), b'')
        for text in ('KOVRA Lumora Module', 'OLESelfRegister', '1, 0, 0, 1'):
            if text.encode('utf-16-le') not in version:
                problems.append('lumora.dll: version lacks %r' % text)
        print('%s exports: %s; TYPELIB 1, version 1.0.0.1' % (lumora, ', '.join(names)))
        check_own_code(lumora, pe, problems, interfaces)
    else:
        problems.append('%s missing' % lumora)
    framecatch = os.path.join(folder, 'framecatch.dll')
    if os.path.exists(framecatch):
        pe = PeFile(framecatch)
        names = pe.exports()
        server = ['DllCanUnloadNow', 'DllGetClassObject', 'DllRegisterServer', 'DllUnregisterServer']
        if sorted(names) != server:
            problems.append('framecatch.dll: exports %s, not only %s' % (names, ', '.join(server)))
        print('%s exports: %s' % (framecatch, ', '.join(names)))
        check_own_code(framecatch, pe, problems, interfaces)
    else:
        problems.append('%s missing' % framecatch)
    quorbit = os.path.join(folder, 'quorbit.dll')
    if os.path.exists(quorbit):
        pe = PeFile(quorbit)
        names = pe.exports()
        wanted = ['AddIntoQOB', 'RePortProtectionSoftwareInfo', 'SetUserInfo']
        if sorted(names) != wanted:
            problems.append('quorbit.dll: exports %s, not %s' % (names, wanted))
        print('%s exports: %s' % (quorbit, ', '.join(names)))
        check_own_code(quorbit, pe, problems, None)
    else:
        problems.append('%s missing' % quorbit)
    return problems


if __name__ == '__main__':
    problems = [p for folder in sys.argv[1:] for p in check(folder)]
    for problem in problems:
        print('PROBLEM:', problem)
    sys.exit(1 if problems else 0)
