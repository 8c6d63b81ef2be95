"""echoBurst.py SMALLTALK MKIMAGE ENGINE: a thousand clients at once, for the echo server example
and for an asyncio twin beside it, both listening with the same backlog. Each side is taken at its
fastest round, in rounds taken in turn, as a busy host slows some rounds of either. The example is
to answer the last client within twice the twin's time, and rounds go on until it has, or for at
most ROUNDS. On a busy host, though, every round may overflow the backlog: each call and each event
costs a round trip to the Wine server, so that any server under Wine may accept more slowly than
the clients connect, and a dropped connection comes again after TCP's first retry, a second later.
That second is allowed. Under an emulator the engine runs some ten times slower, and only the
answers count. There the listener's queue stays full for seconds, and the host's TCP resets some of
the connections that wait in it, counting them as SYN cookies that failed: such a client connects
again, as a real one would, and the count of them is printed. Natively a reset fails the test."""
import asyncio
import os
import resource
import subprocess
import sys
import threading
import time

from echoClients import expect

CLIENTS = 1000
BACKLOG = 200
EMULATED = bool(os.environ.get("TESSARON_EMULATOR"))
ROUNDS = 1 if EMULATED else 21  # where only the answers count, one round shows them
SECONDS = 60
RETRY = 1.0  # the seconds after which a client sends a dropped connection request again
RESETS = 3 if EMULATED else 0  # the times that a client may connect again after a reset
reconnected = []  # the clients that did


async def converse(port, number, resets=RESETS):
    message = f"client {number:4} says hello".encode() * 4
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(message)
    try:
        reply = await reader.readexactly(len(message))
    except ConnectionResetError:
        if resets == 0:
            raise
        writer.close()
        reconnected.append(number)
        return await converse(port, number, resets - 1)
    writer.close()
    await writer.wait_closed()
    assert reply == message, f"client {number} got other bytes back"


async def burst(port):
    """Answers the seconds until the last client has had its answer."""
    start = time.perf_counter()
    clients = asyncio.gather(*(converse(port, number) for number in range(CLIENTS)))
    await asyncio.wait_for(clients, SECONDS)
    return time.perf_counter() - start


async def echo(reader, writer):
    while data := await reader.read(16384):
        writer.write(data)
        await writer.drain()
    writer.close()


async def twin():
    server = await asyncio.start_server(echo, "127.0.0.1", 0, backlog=BACKLOG)
    print(f"Listening on port {server.sockets[0].getsockname()[1]}", flush=True)
    await server.serve_forever()


def listen(server):
    """Answers the server's port, and from then on reads what it prints so that it never waits."""
    port, = expect(server, r"Listening on port (\d+)")
    threading.Thread(target=server.stdout.read, daemon=True).start()
    return port


def main(smalltalk, mkimage, engine):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4 * CLIENTS)), hard))
    subprocess.run(["wine", mkimage, "-o", "echo.im", f"{smalltalk}/kernel",
                    f"{smalltalk}/examples/echo"], check=True)
    servers = [["wine", engine, "-NOLOGO", "echo.im"], [sys.executable, __file__, "--twin"]]
    with subprocess.Popen(servers[0], stdout=subprocess.PIPE, text=True) as example, \
         subprocess.Popen(servers[1], stdout=subprocess.PIPE, text=True) as other:
        try:
            ports = [listen(example), listen(other)]
            times = ([], [])
            for _ in range(ROUNDS):
                for port, taken in zip(ports, times):
                    taken.append(asyncio.run(burst(port)))
                ours, theirs = (min(taken) for taken in times)
                if ours <= 2 * theirs and not EMULATED:
                    break
        finally:
            example.kill()
            other.kill()
    print(f"{CLIENTS} clients: the example answered them in {ours:.3f} s, asyncio in {theirs:.3f} s,"
          f" at best in {len(times[0])} rounds; {len(reconnected)} reset clients connected again")
    if not EMULATED:
        assert ours <= 2 * theirs + RETRY, "the example took more than twice as long, and a retry"


if __name__ == "__main__":
    if sys.argv[1:] == ["--twin"]:
        asyncio.run(twin())
    else:
        main(*sys.argv[1:])
