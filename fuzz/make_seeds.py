#!/usr/bin/env python3
# Writes the hand-made seeds of every target's corpus (the fuzzers add their own finds
# beside them). Run it again after changing a seed here; it overwrites only these files.

import struct, os, json
here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, 'corpus')
data = os.path.join(here, '..', 'dfulink', 'tests', 'data', 'dfu-util-0.11')
def crc32_word(data):
    crc = 0xFFFFFFFF
    for b in data:
        for byte in (0, 0, 0, b):
            crc ^= byte << 24
            for _ in range(8):
                crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc
def crc8(d): return crc32_word(d) & 0xFF
f = bytes([0x87, 0x02]) + bytes(29)
assert crc8(f) == 0x1B, hex(crc8(f))
def frame(t, body=b''):
    body = body[:30] + bytes(30 - len(body[:30]))
    x = bytes([t]) + body
    return x + bytes([crc8(x)])
def w(target, name, data):
    d = os.path.join(root, target); os.makedirs(d, exist_ok=True)
    open(os.path.join(d, name), 'wb').write(data)
f32 = lambda v: struct.pack('<f', v)
identity = bytes([0, 1]) + struct.pack('<I', 0x1092) + bytes([3, 1]) + struct.pack('<H', 7)
arrow = bytes([1]) + f32(-0.25) + f32(0.5) + struct.pack('<HH', 2048, 1900)
def curve_payload(points):
    p = f32(0.05) + f32(0.05) + bytes([len(points)])
    for pos, force in points: p += f32(pos) + f32(force)
    return p
power = b''.join(struct.pack('<H', v) for v in [5000, 500, 4980, 120, 0, 33, 65535, 1, 2])
A, E, N = 0x41, 0x45, 0x4E
def eack(payload):
    count = (len(payload) + 29) // 30
    payload = bytearray(payload + bytes(count * 30 - len(payload)))
    payload[0] = count
    out = frame(E, bytes(payload[:30]))
    for i in range(1, count): out += frame(i, bytes(payload[i*30:(i+1)*30]))
    return out
# protocol_response: flags byte, then the pad's bytes. flags bit0: fix checksums; bit1: two commands; bits2-4: command
P = 'protocol_response'
w(P, 'identity-ack', bytes([0 << 2]) + frame(A, identity))
w(P, 'arrow-state-ack', bytes([1 << 2]) + frame(A, arrow))
short = curve_payload([(-0.5, 0.3), (0.5, 0.3)])
w(P, 'curve-ack', bytes([2 << 2]) + frame(A, short))
long = curve_payload([(-1.0, 0.2), (-0.5, 0.3), (0.0, 0.25), (0.5, 0.3), (1.0, 0.2), (0.75, 1.0)])
w(P, 'curve-eack-3-frames', bytes([2 << 2]) + eack(long))
w(P, 'curve-eack-bad-sequence', bytes([(2 << 2) | 1]) + eack(long)[:32] + frame(7, long[30:60]))
w(P, 'power-ack', bytes([3 << 2]) + frame(A, power))
w(P, 'pending-ack', bytes([4 << 2]) + frame(A, bytes([0x05])))
w(P, 'alias-ack', bytes([5 << 2]) + frame(A, 'Stage left ✓'.encode() + b'\0'))
w(P, 'nack-busy', bytes([0]) + frame(N, bytes([5])))
w(P, 'unknown-type', bytes([0]) + frame(0x51, b'x'))
w(P, 'bad-checksum', bytes([0]) + frame(A, identity)[:31] + bytes([0]))
w(P, 'short-answer', bytes([1]) + frame(A, identity)[:20])
w(P, 'two-commands-late-answer', bytes([2 | (5 << 2)]) + frame(A, b'Pad\0') + frame(A, identity))
w(P, 'eack-with-fixed-checksums', bytes([1 | (2 << 2)]) + bytes([E, 3]) + bytes(30) + bytes([1]) + bytes(31) + bytes([2]) + bytes(31))
# pad_responses: decoder byte then payload
R = 'pad_responses'
w(R, 'identity', bytes([0]) + identity + bytes(20))
w(R, 'identity-unknown-type', bytes([0]) + bytes([0, 5]) + bytes(28))
w(R, 'arrow-state', bytes([1]) + arrow + bytes(17))
w(R, 'arrow-state-nan', bytes([1, 0xFE]) + f32(float('nan')) + f32(float('inf')) + bytes(21))
w(R, 'curve-two-points', bytes([2]) + short + bytes(30 - len(short)))
w(R, 'curve-long', bytes([2]) + long + bytes(60 - len(long)))
w(R, 'curve-count-too-large', bytes([2]) + f32(0.1) + f32(0.1) + bytes([200]) + bytes(21))
w(R, 'curve-point-out-of-range', bytes([2]) + f32(0.1) + f32(0.1) + bytes([1]) + f32(1.5) + f32(0.5) + bytes(13))
w(R, 'power', bytes([3]) + power + bytes(12))
w(R, 'pending', bytes([4, 0xF5]) + bytes(29))
w(R, 'alias', bytes([5]) + b'AB\0C' + bytes(26))
w(R, 'empty-payload', bytes([2]))
# alias: payload only
L = 'alias'
w(L, 'ascii', b'Stage left\0' + bytes(19))
w(L, 'full-30-bytes', b'x' * 30)
w(L, 'utf8', 'Grüße ✓ 🎵'.encode() + b'\0' + bytes(10))
w(L, 'bom', b'\xef\xbb\xbfPad\0' + bytes(24))
w(L, 'invalid-utf8', b'AB\xc3\0' + bytes(26))
w(L, 'cut-character', 'ééééééééééééééé'.encode()[:29] + b'\0')
w(L, 'empty', b'\0' * 30)
w(L, 'long-eack', ('A' * 50).encode() + b'\0' + bytes(9))
# firmware_manifest
M = 'firmware_manifest'
def fw(v, latest=False): return {"version": v, "path": "stepbox/stepbox-%s.bin" % v, "size": 65536, "md5": "0123456789abcdef0123456789abcdef", "latest": latest}
good = {"devices": [{"id": "stepbox", "name": "Stepbox", "firmwares": {"releases": [fw("1.9.0"), fw("1.10.0", True), fw("1.2.12")], "experimental": [fw("2.0.0-rc1")]}},
                    {"id": "other", "name": "Other", "firmwares": {"releases": [fw("v3")], "experimental": []}},
                    {"id": "stepbox", "name": "Stepbox (rev B)", "firmwares": {"releases": [], "experimental": []}}]}
w(M, 'catalogue.json', json.dumps(good, indent=2).encode())
w(M, 'empty-devices.json', b'{"devices": []}')
w(M, 'missing-md5.json', json.dumps({"devices": [{"id": "stepbox", "name": "S", "firmwares": {"releases": [{"version": "1.0.0", "path": "a", "size": 1, "latest": True}], "experimental": []}}]}).encode())
w(M, 'bad-version.json', json.dumps({"devices": [{"id": "stepbox", "name": "S", "firmwares": {"releases": [fw("1.x.0")], "experimental": []}}]}).encode())
w(M, 'fractional-size.json', b'{"devices":[{"id":"stepbox","name":"S","firmwares":{"releases":[{"version":"1.0.0","path":"a","size":12.5,"md5":"x","latest":true}],"experimental":[]}}]}')
w(M, 'huge-version.json', json.dumps({"devices": [{"id": "stepbox", "name": "S", "firmwares": {"releases": [fw("99999999999.0.0"), fw("0.0.1.2.3")], "experimental": []}}]}).encode())
w(M, 'not-json', b'<html>404</html>')
w(M, 'array-top', b'[{"devices": []}]')
w(M, 'deep-nesting', b'{"devices":' + b'[' * 200 + b']' * 200 + b'}')
# dfu_listing
D = 'dfu_listing'
lst = open(os.path.join(data, 'list-dfuse.stdout'), 'rb').read()
w(D, 'list-dfuse', lst)
w(D, 'list-none', open(os.path.join(data, 'list-none.stdout'), 'rb').read())
w(D, 'uppercase-and-odd-hex', b'Found DFU: [0483:DF11] ver=22a0, devnum=1, cfg=1, intf=0, path="1-1", alt=0, name="@x", serial="1"\nFound DFU: [0x1f:zzzz] ver=____, devnum=1, cfg=1, intf=0, path="1-1", alt=0, name="@x", serial="1"\n')
w(D, 'big-numbers', b'Found DFU: [0483:df11] ver=2200, devnum=99999999999, cfg=1, intf=0, path="1-1", alt=4294967296, name="n", serial="s"\n')
w(D, 'quotes-across-lines', b'Found DFU: [0483:df11] ver=2200, devnum=1, cfg=1, intf=0, path="a\nb", alt=0, name="\n", serial=""\n')
# dfu_progress: cut seed byte, then output
G = 'dfu_progress'
dl = open(os.path.join(data, 'download-dfuse-ok.stdout'), 'rb').read()
w(G, 'download-dfuse-ok', bytes([7]) + dl)
w(G, 'redraws', bytes([3]) + b'\rErase   \t[=  ]  10%\rErase   \t[== ]  50%\nErase    done.\r\nDownload\t[=====   ]  99%   4096 bytes\rDownload\t[=========] 100%\nFile downloaded successfully\n')
w(G, 'odd-bars', bytes([1]) + b'Upload [==] 40%\nErase [] 400%\nDownload [[]]] 0%\nErase[ ] 5%\nx Erase y [ ] 99999999999999999999%\n')
w(G, 'no-line-breaks', bytes([9]) + b'Download [' + b'=' * 5000 + b'] 50%')
w(G, 'utf8-split', bytes([2]) + 'Grüße ✓ 🎵\r\n'.encode() * 4 + b'\xc3\n\xff\xfe\r')
# plugin_codec
C = 'plugin_codec'
def leb(n):
    out = b''
    while True:
        b = n & 0x7f; n >>= 7
        if n: out += bytes([b | 0x80])
        else: return out + bytes([b])
def s_(t): t = t.encode(); return b'\x05' + leb(len(t)) + t
def i64(v): return b'\x03' + struct.pack('<q', v)
def dbl(v): return b'\x04' + struct.pack('<d', v)
def lst_(*items): return b'\x07' + leb(len(items)) + b''.join(items)
def mp(*pairs): return b'\x08' + leb(len(pairs)) + b''.join(k + v for k, v in pairs)
w(C, 'call-get-devices', s_('getDevices') + b'\x00')
w(C, 'call-download', s_('download') + mp((s_('file'), s_('/tmp/fw.bin')), (s_('address'), i64(0x08000000)), (s_('device'), i64(3))))
w(C, 'success-list', b'\x00' + lst_(mp((s_('vendorId'), i64(0x483)), (s_('name'), s_('@Internal Flash'))), b'\x01', b'\x02', dbl(0.5), b'\x06' + leb(3) + b'abc'))
w(C, 'error-envelope', b'\x01' + s_('DFU_ERROR') + s_('Failed to get device list.') + b'\x00')
w(C, 'error-null-message', b'\x01' + s_('X') + b'\x00' + lst_())
w(C, 'nested', lst_(lst_(lst_(mp((lst_(), b'\x00'))))))
w(C, 'long-size-form', b'\x05\x83\x80\x80\x00abc')
w(C, 'map-nan-keys', mp((dbl(float('nan')), i64(1)), (dbl(float('nan')), i64(2)), (dbl(1.0), i64(3))))
w(C, 'duplicate-keys', mp((s_('a'), i64(1)), (s_('a'), i64(2))))
w(C, 'lying-count', b'\x07\xff\xff\xff\xff\x0f\x00')

