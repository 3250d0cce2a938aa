#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""Writes the fuzz target's seed corpus, one file per case, in the input
format that fuzz_incoming.cpp describes: python3 make_seeds.py corpus"""
import struct, os, sys
out = sys.argv[1]
CAP = {0:200, 1:201, 99:192, 100:193, 101:194, 255:195, 7999:196, 8000:197, 8001:198, 16384:199}
def text(b=b'', length=None, fill=b'\0'):
    if length is None:
        length = len(b)
    if length < 24: sel = bytes([length])
    else: sel = bytes([CAP[length]])
    lit = b[:min(length, 255)]
    return sel + bytes([len(lit)]) + lit + fill
def opt(b=None, **kw):
    if b is None and not kw: return b'\x00'      # absent
    return b'\x01' + text(b or b'', **kw)
def i32(v): return struct.pack('>i', v)
def msg(peer, elements, group=False):
    flags = (1 if peer is not None else 0) | (2 if group else 0)
    r = bytes([flags]) + (peer if peer is not None else b'') + bytes([len(elements)])
    for e in elements: r += e
    return r
def elem(kind, content=None, filebytes=None, **kw):
    sel = {'text':0, 'custom':1, 'file':2, 'other':6}.get(kind)
    r = bytes([sel]) if sel is not None else b'\xff' + i32(kind)
    r += opt(content, **kw)
    if (kind == 'file'): r += filebytes if filebytes is not None else text(b'')
    return r
def batch(messages, tail=b''):
    return b'\x00' + bytes([len(messages)]) + b''.join(messages) + tail
def members(group, outcome):
    return b'\x01' + text(group) + outcome
def group_event(what, group, ids):
    return b'\x02' + bytes([what]) + group + bytes([len(ids)]) + b''.join(ids)
seeds = {
 'text-and-custom': batch([msg(text(b'alice'), [elem('text', b'hello'), elem('custom', b'da\x00ta')])]),
 'capacities': batch([msg(text(b'p', length=100, fill=b'q'), [elem('text', b'x', length=8000, fill=b'a'), elem('custom', b'', length=8001, fill=b'b')]),
                      msg(text(b'', length=101, fill=b'r'), [elem('text', b'', length=7999, fill=b'c')])]),
 'invalid-utf8': batch([msg(text(b'\xff\xfe\xc3'), [elem('text', b'\xed\xa0\x80 lone surrogate'), elem('custom', b'caf\xc3\xa9 \xe4\xb8')])]),
 'absent-peer-and-contents': batch([msg(None, [elem('text'), elem('custom'), elem('file', filebytes=text(b'z'))]), msg(text(b'bob'), [elem('text', b'after')])],
                                   tail=b'\x01' + b'\x00'),
 'downloads': batch([msg(text(b'carol'), [elem('file', b'a.txt', filebytes=text(b'ab\x00cd')), elem('file', b'', length=101, fill=b'n', filebytes=text(b'')), elem('file', b'c')])],
                    tail=b'\x01' + b'\x00' + b'\x01' + text(b'other') + b'\x02' + i32(-7) + opt(b'gone %1')),
 'refused-download': batch([msg(text(b'dave'), [elem('file', b'r.bin', filebytes=text(b'rr')), elem('file', b's.bin')])], tail=b'\x00' + b'\x9c' + b'\x00'),
 'other-types': batch([msg(text(b'erin'), [elem('other', b'two'), elem(0, b'zero'), elem(-1, b'minus'), elem(2**31-1, b'max')], group=True), msg(text(b'frank'), [])]),
 'member-list': members(b'g1', b'\x01' + bytes([4]) + opt(b'u1') + opt() + opt(b'', length=100, fill=b'm') + opt(b'\xc3\xa9\xff')) +
                members(b'g2', b'\x00' + i32(10010) + opt()),
 'group-events': group_event(0, opt(b'g1'), [opt(b'u1'), opt(b'u2')]) + group_event(1, opt(), [opt(), opt(b'\xe4\xb8\xad')]) + group_event(2, opt(b'g3'), [opt(b'x')]),
 'group-changes': group_event(3, opt(b'added'), []) + group_event(4, opt(), []) + group_event(5, opt(b'\xff updated'), []),
}
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    open(os.path.join(out, name), 'wb').write(data)
print(len(seeds), 'seeds')
