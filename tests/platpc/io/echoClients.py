"""echoClients.py SMALLTALK MKIMAGE ENGINE: the echo server example, driven from outside Wine."""
import concurrent.futures
import random
import re
import socket
import struct
import subprocess
import sys
import threading

CLIENTS = 100
SECONDS = 120


def connect(port):
    return socket.create_connection(("127.0.0.1", port), SECONDS)


def converse(port, number, all_served):
    """Answers how many bytes came back, all of them right. The first sends more than buffers hold."""
    rng = random.Random(number)
    message = rng.randbytes(12_000_000 if number == 0 else rng.randint(1, 200_000))
    with connect(port) as connection, connection.makefile("rb") as replies:
        connection.sendall(b"!")
        assert replies.read(1) == b"!"
        all_served.wait(SECONDS)

        def send():
            connection.sendall(message)
            connection.shutdown(socket.SHUT_WR)

        sender = threading.Thread(target=send)
        sender.start()
        sender.join(1)  # reading late makes the server wait to write
        assert replies.read() == message, f"client {number} got other bytes back"
        sender.join()
    return 1 + len(message)


def vanish(port):
    with connect(port) as connection:
        connection.sendall(b"!")
        connection.recv(1)
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def expect(server, pattern):
    line = server.stdout.readline().strip()
    match = re.fullmatch(pattern, line)
    assert match, f"the server said {line!r}"
    return [int(number) for number in match.groups()]


def drive(server):
    port, = expect(server, r"Listening on port (\d+)")
    vanish(port)
    # The reset may reach the reader as an error, or as an orderly end.
    lost = r"(?:Lost a client to error 10054|Echoed 1 bytes); (\d+) primes so far"
    primes_before, = expect(server, lost)

    all_served = threading.Barrier(CLIENTS)
    with concurrent.futures.ThreadPoolExecutor(CLIENTS) as pool:
        sizes = list(pool.map(lambda number: converse(port, number, all_served), range(CLIENTS)))
    reports = [expect(server, r"Echoed (\d+) bytes; (\d+) primes so far") for _ in sizes]
    assert sorted(size for size, _ in reports) == sorted(sizes)
    assert reports[-1][1] > primes_before, "the computing process never ran"

    with connect(port) as connection:
        connection.sendall(b"quit")
        assert server.wait(SECONDS) == 0


def main(smalltalk, mkimage, engine):
    subprocess.run(["wine", mkimage, "-o", "echo.im", f"{smalltalk}/kernel",
                    f"{smalltalk}/examples/echo"], check=True)
    with subprocess.Popen(["wine", engine, "-NOLOGO", "echo.im"], stdout=subprocess.PIPE,
                          text=True) as server:
        try:
            drive(server)
        finally:
            server.kill()


if __name__ == "__main__":
    main(*sys.argv[1:])
