#!/usr/bin/env python3
"""Clients of the stream overlay's server, well-behaved or not, for bench/overlay/run.sh.

    hostile_client.py KIND PORT SECONDS

KIND is one of:
  viewer         one viewer that reads every frame (the baseline)
  big-body       requests announcing a 256 MiB body, sent as fast as the server takes it
  long-header    requests whose one header line never ends
  idle           300 connections that each send one request line and nothing more
  ping-flood     a viewer that sends pings without end and never reads
  no-upgrade     handshakes with "Upgrade: websocket" but no "Connection: Upgrade"
  silent-viewers eight viewers that never read nor answer a ping, again whenever dropped

Connects to 127.0.0.1 only. Each client opens again whatever the server closed, for the
whole run, and prints how many connections the server closed on it.
"""
import os
import selectors
import socket
import sys
import time

HOST = "127.0.0.1"


def head(port, request_line, extra=b""):
    return request_line + b"\r\nHost: 127.0.0.1:%d\r\n" % port + extra


def handshake(port, connection=b"Upgrade"):
    text = (b"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
            b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" % port)
    if connection:
        text += b"Connection: " + connection + b"\r\n"
    return text + b"\r\n"


TCP_ESTABLISHED = 1


def tcp_state(sock):
    return sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0]


def pongs(client, data):
    """Masked pongs for the pings among the server's frames, as a browser sends them."""
    client.inbox += data
    if not client.upgraded:
        end = client.inbox.find(b"\r\n\r\n")
        if end < 0:
            return b""
        client.inbox = client.inbox[end + 4:]
        client.upgraded = True
    answer = b""
    while len(client.inbox) >= 2:
        opcode, length, at = client.inbox[0] & 0x0F, client.inbox[1] & 0x7F, 2
        if length == 126:
            length, at = int.from_bytes(client.inbox[2:4], "big"), 4
        elif length == 127:
            length, at = int.from_bytes(client.inbox[2:10], "big"), 10
        if len(client.inbox) < at + length:
            break
        if opcode == 0x9:
            answer += bytes([0x8A, 0x80 | length]) + b"\0" * 4 + client.inbox[at:at + length]
        client.inbox = client.inbox[at + length:]
    return answer


PING = b"\x89\xfd" + b"\0" * 4 + b"p" * 125  # masked ping, 125 bytes of payload


class Client:
    """A connection that sends `first`, then `filler` for ever, reading or not."""

    def __init__(self, port, first, filler=b"", reads=True):
        self.sock = socket.create_connection((HOST, port))
        self.sock.setblocking(False)
        self.pending = first
        self.filler = filler
        self.reads = reads
        self.received = 0
        self.inbox = b""
        self.upgraded = False

    def events(self):
        wanted = selectors.EVENT_READ if self.reads else 0
        if self.pending or self.filler:
            wanted |= selectors.EVENT_WRITE
        return wanted


def run(kind, port, seconds):
    if kind == "viewer":
        make = lambda: Client(port, handshake(port))
        count = 1
    elif kind == "big-body":
        make = lambda: Client(port, head(port, b"POST /overlay HTTP/1.1",
                                         b"Content-Length: 268435456\r\n\r\n"), b"x" * 65536)
        count = 4
    elif kind == "long-header":
        make = lambda: Client(port, head(port, b"GET /overlay HTTP/1.1", b"X-Pad: "), b"a" * 65536)
        count = 4
    elif kind == "idle":
        make = lambda: Client(port, b"GET /overlay HTTP/1.1\r\n")
        count = 300
    elif kind == "ping-flood":
        make = lambda: Client(port, handshake(port), PING * 512, reads=False)
        count = 1
    elif kind == "no-upgrade":
        make = lambda: Client(port, handshake(port, connection=b""))
        count = 50
    elif kind == "silent-viewers":
        make = lambda: Client(port, handshake(port), reads=False)
        count = 8
    else:
        sys.exit("unknown kind " + kind)

    selector = selectors.DefaultSelector()
    clients = []

    def open_one():
        try:
            client = make()
        except OSError:
            return
        clients.append(client)
        selector.register(client.sock, client.events(), client)

    for _ in range(count):
        open_one()
    closed = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for key, mask in selector.select(timeout=0.1):
            client = key.data
            gone = False
            try:
                if mask & selectors.EVENT_READ:
                    data = client.sock.recv(65536)
                    client.received += len(data)
                    gone = not data
                    if kind == "viewer":
                        client.pending += pongs(client, data)
                if not gone and mask & selectors.EVENT_WRITE:
                    chunk = client.pending or client.filler
                    sent = client.sock.send(chunk)
                    if client.pending:
                        client.pending = client.pending[sent:]
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                gone = True
            if gone:
                closed += 1
                selector.unregister(client.sock)
                client.sock.close()
                clients.remove(client)
                open_one()
            else:
                selector.modify(client.sock, client.events(), client)
        # A silent client reads nothing, so its end shows in the connection's state only.
        if kind == "silent-viewers":
            for client in list(clients):
                if tcp_state(client.sock) != TCP_ESTABLISHED:
                    closed += 1
                    selector.unregister(client.sock)
                    client.sock.close()
                    clients.remove(client)
                    open_one()
    print(closed)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    run(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]))
