#!/usr/bin/env python3
"""Soak load against a running zorvitane --framing: churning framed clients
that check their own echo, never-reading peers, peers sending 15 MiB frames,
idle peers and a UDP flood, all at once; samples the process and prints a
table. Exit status 1 when an echo of an accepted connection was lost or went
to the wrong client, when peak RSS passed the bound, or when descriptors and
threads did not come back to their start.

Usage: soak_load.py PID TCP_PORT UDP_PORT SECONDS RSS_BOUND_MB

The load stops early when RSS passes four times the bound, so that a server
without memory bounds cannot take the machine down.
"""

import asyncio
import multiprocessing as mp
import os
import socket
import sys
import threading
import time

HEADER = b"([{UE4-Head}])"
FOOTER = b"([{UE4-Foot}])"
HOST = "127.0.0.1"

ROUND_CLIENTS = 2000
IN_FLIGHT = 100
NEVER_READERS = 8
BIG_PEERS = 8
BIG_FRAME = 15 * 1024 * 1024
IDLE_PEERS = 2
ECHO_TIMEOUT = 120.0  # seconds for one echo, however loaded the server is
SETTLE_TIMEOUT = 120.0  # seconds for descriptors and threads to come back


# When the load of this process ends: SECONDS after its start, or at once when
# the main process asks (see run_tcp_load).
DEADLINE = 0.0


def over():
    return time.monotonic() >= DEADLINE


def left():
    return max(0.0, DEADLINE - time.monotonic())


def frame(text):
    return HEADER + text + FOOTER


async def read_frame(reader, timeout):
    """The text of the next framed message, or None on close or time-out."""
    try:
        await asyncio.wait_for(reader.readexactly(len(HEADER)), timeout)
        data = await asyncio.wait_for(reader.readuntil(FOOTER), timeout)
        return data[: -len(FOOTER)]
    except (asyncio.TimeoutError, asyncio.IncompleteReadError, asyncio.LimitOverrunError, OSError):
        return None


async def close(writer):
    """Closes at once: what a peer never read is dropped, not waited for."""
    try:
        if writer.transport.get_write_buffer_size():
            writer.transport.abort()
        else:
            writer.close()
        await asyncio.wait_for(writer.wait_closed(), 5)
    except (OSError, asyncio.TimeoutError):
        pass


class Tally:
    def __init__(self):
        self.sent = 0
        self.received = 0
        self.lost = 0
        self.wrong = 0
        self.connect_failed = 0
        self.clients = 0

    def add(self, other):
        for k, v in other.items():
            setattr(self, k, getattr(self, k) + v)


async def connect(tally, limit=2**16):
    """A connection for echoes, or None (counted as a failed connect)."""
    try:
        connection = await asyncio.wait_for(asyncio.open_connection(HOST, TCP_PORT, limit=limit), 60)
    except (OSError, asyncio.TimeoutError):
        tally.connect_failed += 1
        return None
    tally.clients += 1
    return connection


async def echo(reader, writer, text, tally):
    """Sends one frame and checks that its own text comes back; True when it did."""
    tally.sent += 1
    try:
        writer.write(frame(text))
        await writer.drain()
        got = await read_frame(reader, ECHO_TIMEOUT)
    except OSError:
        got = None
    if got is None:
        tally.lost += 1
        return False
    if got != text:
        tally.wrong += 1
        return False
    tally.received += 1
    return True


async def churn_client(n, tally, limit):
    async with limit:
        if over():
            return  # the load is over: the rest of the round is not started
        connection = await connect(tally)
        if connection:
            await echo(*connection, b"churn-%d-%d" % (os.getpid(), n), tally)
            await close(connection[1])


async def churn(tally):
    limit = asyncio.Semaphore(IN_FLIGHT)
    n = 0
    rounds = 0
    while not over():
        tasks = [asyncio.create_task(churn_client(n + i, tally, limit)) for i in range(ROUND_CLIENTS)]
        n += ROUND_CLIENTS
        await asyncio.gather(*tasks)
        rounds += 1
    return rounds


async def never_reader(tally):
    """Sends framed messages and never reads what comes back."""
    chunk = frame(b"n" * 65536)
    while not over():
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, TCP_PORT), 60)
        except (OSError, asyncio.TimeoutError):
            await asyncio.sleep(0.5)
            continue
        try:
            while not over():
                # More only while what is queued here is small: the server holds the rest.
                if writer.transport.get_write_buffer_size() < len(chunk):
                    writer.write(chunk)
                try:
                    await asyncio.wait_for(writer.drain(), 0.5)
                except asyncio.TimeoutError:
                    pass
        except OSError:
            tally.closed_by_server += 1
        await close(writer)


async def big_peer(tally):
    """Sends one 15 MiB frame at a time and checks its echo."""
    text = (b"0123456789abcdef" * (BIG_FRAME // 16 + 1))[:BIG_FRAME]
    connection = await connect(tally, limit=BIG_FRAME * 2)
    if connection:
        while not over() and await echo(*connection, text, tally):
            pass
        await close(connection[1])


async def idle_peer(n, tally):
    """Stays connected and silent, then checks one echo."""
    connection = await connect(tally)
    if connection:
        while not over():
            await asyncio.sleep(min(0.5, left()))
        await echo(*connection, b"idle-%d-%d" % (os.getpid(), n), tally)
        await close(connection[1])


def end_on(stop):
    """Ends the load of this process early once stop is set."""

    def watch():
        global DEADLINE
        stop.wait()
        DEADLINE = 0.0

    threading.Thread(target=watch, daemon=True).start()


def run_tcp_load(kind, seconds, stop, out):
    """One process of TCP load; puts its counts on out."""
    global DEADLINE
    DEADLINE = time.monotonic() + seconds
    end_on(stop)
    tally = Tally()
    tally.closed_by_server = 0

    async def main():
        if kind == "churn":
            tally.rounds = await churn(tally)
        elif kind == "never":
            await asyncio.gather(*(never_reader(tally) for _ in range(NEVER_READERS)))
        elif kind == "big":
            await asyncio.gather(*(big_peer(tally) for _ in range(BIG_PEERS)))
        elif kind == "idle":
            await asyncio.gather(*(idle_peer(n, tally) for n in range(IDLE_PEERS)))

    asyncio.run(main())
    out.put((kind, vars(tally)))


def run_udp_flood(seconds, stop, out):
    """1 KB datagrams as fast as the socket takes them; the echoes are not read."""
    global DEADLINE
    DEADLINE = time.monotonic() + seconds
    end_on(stop)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setblocking(False)
    payload = b"u" * 1024
    sent = 0
    while not over():
        for _ in range(256):
            try:
                s.sendto(payload, (HOST, UDP_PORT))
                sent += 1
            except (BlockingIOError, OSError):
                time.sleep(0.0005)
                break
    s.close()
    out.put(("udp", {"datagrams": sent}))


def sample(pid):
    """(RSS MB, peak RSS MB, descriptors, threads) of the process, or None when it is gone."""
    try:
        fields = {}
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        rss = int(fields["VmRSS"].split()[0]) / 1024
        hwm = int(fields["VmHWM"].split()[0]) / 1024
        fds = len(os.listdir(f"/proc/{pid}/fd"))
        threads = int(fields["Threads"])
        return rss, hwm, fds, threads
    except (OSError, KeyError, ValueError):
        return None


def settled(pid, seconds=5.0, timeout=60.0):
    """Descriptors and threads once they have not changed for a while."""
    deadline = time.monotonic() + timeout
    last = None
    since = time.monotonic()
    while time.monotonic() < deadline:
        s = sample(pid)
        if s is None:
            return None
        now = s[2:]
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= seconds:
            return now
        time.sleep(0.2)
    return last


def main():
    global TCP_PORT, UDP_PORT
    pid, TCP_PORT, UDP_PORT, seconds, bound = (int(a) for a in sys.argv[1:6])
    before = settled(pid)
    if before is None:
        print("soak: the server is not running", file=sys.stderr)
        return 1

    out = mp.Queue()
    stop = mp.Event()
    procs = [mp.Process(target=run_tcp_load, args=(k, seconds, stop, out)) for k in ("churn", "never", "big", "idle")]
    procs.append(mp.Process(target=run_udp_flood, args=(seconds, stop, out)))
    started = time.monotonic()
    for p in procs:
        p.start()
    peak_fds, peak_threads, peak_rss = before[0], before[1], 0.0
    results = {}
    alive = True
    aborted = False
    while len(results) < len(procs):
        while not out.empty():
            kind, counts = out.get()
            results[kind] = counts
        s = sample(pid)
        if s is None:
            alive = False
            break
        peak_rss = max(peak_rss, s[0], s[1])
        peak_fds = max(peak_fds, s[2])
        peak_threads = max(peak_threads, s[3])
        if s[0] > 4 * bound and not aborted:
            aborted = True
            stop.set()
        time.sleep(0.2)
        if all(not p.is_alive() for p in procs) and out.empty():
            break
    for p in procs:
        p.join()
    ran = time.monotonic() - started
    while not out.empty():
        kind, counts = out.get()
        results[kind] = counts

    # Descriptors and threads back at their start, with a generous bound.
    after = None
    deadline = time.monotonic() + SETTLE_TIMEOUT
    while alive and time.monotonic() < deadline:
        s = sample(pid)
        if s is None:
            alive = False
            break
        peak_rss = max(peak_rss, s[1])
        after = s[2:]
        if after == before:
            break
        time.sleep(0.5)

    total = Tally()
    for kind in ("churn", "big", "idle"):
        counts = dict(results.get(kind, {}))
        counts.pop("rounds", None)
        counts.pop("closed_by_server", None)
        total.add(counts)
    never = results.get("never", {})
    churn = results.get("churn", {})
    udp = results.get("udp", {})

    rows = [
        ("load seconds: asked / ran, in-flight echoes included", f"{seconds} / {ran:.0f}"),
        ("churn rounds (2000 clients, 100 in flight)", churn.get("rounds", "?")),
        ("connections that echo", total.clients),
        ("connects refused or timed out", total.connect_failed),
        ("echoes sent", total.sent),
        ("echoes received", total.received),
        ("echoes lost", total.lost),
        ("echoes to the wrong client", total.wrong),
        ("of them 15 MiB frames sent / echoed", f"{results.get('big', {}).get('sent', '?')} / {results.get('big', {}).get('received', '?')}"),
        ("never-reading peers closed by the server", never.get("closed_by_server", "?")),
        ("UDP datagrams sent", udp.get("datagrams", "?")),
        (f"peak RSS MB (bound {bound})", f"{peak_rss:.0f}"),
        ("descriptors before / peak / after", f"{before[0]} / {peak_fds} / {after[0] if after else '?'}"),
        ("threads before / peak / after", f"{before[1]} / {peak_threads} / {after[1] if after else '?'}"),
    ]
    width = max(len(r[0]) for r in rows)
    for name, value in rows:
        print(f"| {name:<{width}} | {value!s:>15} |")

    failures = []
    if aborted:
        failures.append(f"load stopped early: RSS passed {4 * bound} MB (four times the bound)")
    if not alive:
        failures.append("the server exited during the soak")
    if total.lost or total.wrong or len(results) < len(procs):
        failures.append("echoes lost or misattributed")
    if peak_rss > bound:
        failures.append(f"peak RSS {peak_rss:.0f} MB above {bound} MB")
    if after != before:
        failures.append("descriptors or threads did not come back to their start")
    for f in failures:
        print("soak: FAILED:", f)
    if not failures:
        print("soak: passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
