#!/usr/bin/env python3
"""A client of a file server for the file-transfer tests, on loopback.

Sends one request, reads the reply line, then uploads or downloads as asked and
prints what it saw: the reply, the count of bytes received and whether the
server closed the connection. Every wait is bounded.
"""
import argparse
import socket
import sys
import time


def read_reply(sock, deadline):
    """The reply line "OK|n\\r\\n", or whatever came before the server closed or the deadline."""
    data = b""
    while not data.endswith(b"\r\n"):
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = sock.recv(1)
        except (socket.timeout, ConnectionError):
            break
        if not chunk:
            break
        data += chunk
    return data


def main():
    p = argparse.ArgumentParser()
    p.add_argument("port", type=int)
    p.add_argument("request_hex", help="the request bytes, hex")
    p.add_argument("--split-after", type=int, default=0, help="send the request in two parts")
    p.add_argument("--read-before", type=int, default=0, help="bytes to read before the request")
    p.add_argument("--send", help="after the reply, send this file from the announced offset")
    p.add_argument("--send-limit", type=int, default=-1, help="send at most this many bytes, then close")
    p.add_argument("--chunk", type=int, default=1 << 16)
    p.add_argument("--interval", type=float, default=0.0, help="pause between chunks")
    p.add_argument("--recv", help="after the reply, write the received bytes here")
    p.add_argument("--expect", type=int, default=-1, help="close after this many bytes")
    p.add_argument("--recv-delay", type=float, default=0.0, help="wait before reading data")
    p.add_argument("--recv-limit", type=int, default=-1, help="read this many bytes, then stall")
    p.add_argument("--stall", type=float, default=0.0, help="after a limit, keep the connection this long")
    p.add_argument("--no-reply-wait", type=float, default=20.0, help="how long to wait for the reply")
    p.add_argument("--wait-close", type=float, default=0.0, help="then wait up to this long for the close")
    args = p.parse_args()

    request = bytes.fromhex(args.request_hex)
    sock = socket.create_connection(("127.0.0.1", args.port), timeout=20)
    print("local_port=%d" % sock.getsockname()[1], flush=True)
    deadline = time.monotonic() + 30

    if args.read_before:
        got = b""
        while len(got) < args.read_before and time.monotonic() < deadline:
            chunk = sock.recv(args.read_before - len(got))
            if not chunk:
                break
            got += chunk
        print("before=%s" % got.decode("utf-8", "replace"))

    if args.split_after:
        sock.sendall(request[: args.split_after])
        time.sleep(0.5)
        sock.sendall(request[args.split_after:])
    else:
        sock.sendall(request)

    reply = read_reply(sock, min(deadline, time.monotonic() + args.no_reply_wait))
    print("reply=%s" % reply.decode("ascii", "replace").replace("\r\n", "\\r\\n"))
    offset = int(reply[3:-2]) if reply.startswith(b"OK|") and reply.endswith(b"\r\n") else 0

    closed = False
    received = 0
    if args.send and reply:
        with open(args.send, "rb") as f:
            f.seek(offset)
            data = f.read()
        if args.send_limit >= 0:
            data = data[: args.send_limit]
        for start in range(0, len(data), args.chunk):
            sock.sendall(data[start : start + args.chunk])
            if args.interval:
                time.sleep(args.interval)
        print("sent=%d" % len(data), flush=True)
        if args.stall:
            time.sleep(args.stall)
    elif args.recv is not None and reply:
        if args.recv_delay:
            time.sleep(args.recv_delay)
        with open(args.recv, "wb") as out:
            while time.monotonic() < deadline:
                if args.expect >= 0 and received >= args.expect:
                    break
                if args.recv_limit >= 0 and received >= args.recv_limit:
                    time.sleep(args.stall)
                    break
                want = 1 << 16
                if args.recv_limit >= 0:
                    want = min(want, args.recv_limit - received)
                sock.settimeout(max(0.01, deadline - time.monotonic()))
                try:
                    chunk = sock.recv(want)
                except (socket.timeout, ConnectionError):
                    break
                if not chunk:
                    closed = True
                    break
                out.write(chunk)
                received += len(chunk)
        print("received=%d" % received)

    if args.wait_close and not closed:
        end = time.monotonic() + args.wait_close
        while time.monotonic() < end:
            sock.settimeout(max(0.01, end - time.monotonic()))
            try:
                chunk = sock.recv(1 << 16)
            except socket.timeout:
                break
            except ConnectionError:
                closed = True
                break
            if not chunk:
                closed = True
                break
            received += len(chunk)
    print("closed=%d" % (1 if closed else 0))
    print("total=%d" % received)
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
