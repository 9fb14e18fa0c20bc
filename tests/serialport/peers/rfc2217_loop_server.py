#!/usr/bin/python3
"""A COM-PORT (RFC 2217) server of pyserial's over its loop:// port, for one connection on
127.0.0.1. Prints the port it listens on, then serves until the client goes away. On loop://
the client's RTS comes back as CTS and its DTR as DSR, so what the client sets returns to it as
modem-state notifications."""

import socket
import sys
import threading

import serial
import serial.rfc2217


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(30)
    connection, _ = listener.accept()
    connection.settimeout(0.05)
    port = serial.serial_for_url("loop://", timeout=0.05, do_not_open=True)
    port.open()

    class Writer:
        lock = threading.Lock()

        def write(self, data):
            with self.lock:
                connection.sendall(data)

    manager = serial.rfc2217.PortManager(port, Writer())
    running = True

    def from_port():
        while running:
            data = port.read(port.in_waiting or 1)
            if data:
                Writer().write(b"".join(manager.escape(data)))
            manager.check_modem_lines()

    reader = threading.Thread(target=from_port, daemon=True)
    reader.start()
    try:
        while True:
            try:
                data = connection.recv(1024)
            except socket.timeout:
                continue
            if not data:
                break
            port.write(b"".join(manager.filter(data)))
    except OSError:
        pass
    running = False
    reader.join()
    return 0


if __name__ == "__main__":
    sys.exit(main())
