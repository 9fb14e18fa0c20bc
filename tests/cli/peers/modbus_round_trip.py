#!/usr/bin/python3
"""A Modbus RTU master and slave (pymodbus) talking through vexlor-cli capture --thru.

Usage: modbus_round_trip.py VEXLOR_CLI FOLDER
Two socat pty pairs: the master on A1, vexlor-cli on A2 with --thru B2, the slave on B1. The
master runs a fixed list of transactions, checks every answer, then sends one request with a
byte changed on the way (so its CRC fails) and stops the capture, which is saved as
FOLDER/modbus.VEX. Prints "transactions N" on success; any failure exits non-zero with the
reason. Only the processes started here are signalled, each by its own PID.
"""

import asyncio
import os
import subprocess
import sys
import time

from pymodbus.client import ModbusSerialClient
from pymodbus.transaction import ModbusRtuFramer
from pymodbus.utilities import computeCRC

BAUD = 2400  # slow: the quiet between frames is long, so the framing rule has room to spare
DEADLINE = 60.0


def wait_for(condition, what):
    end = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > end:
            raise SystemExit("timed out waiting for " + what)
        time.sleep(0.05)


async def serve(port):
    """The slave, address 17; prints "ready" once its port is open."""
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.server import StartAsyncSerialServer
    store = ModbusSlaveContext(di=ModbusSequentialDataBlock(0, [1, 0] * 50),
                               co=ModbusSequentialDataBlock(0, [0] * 100),
                               hr=ModbusSequentialDataBlock(0, list(range(100))),
                               ir=ModbusSequentialDataBlock(0, list(range(500, 600))),
                               zero_mode=True)
    server = await StartAsyncSerialServer(
        context=ModbusServerContext(slaves={17: store}, single=False), framer=ModbusRtuFramer,
        port=port, baudrate=BAUD, timeout=0.5, defer_start=True)
    await server.start()
    if server.transport is None:
        raise SystemExit("the slave cannot open " + port)
    print("ready", flush=True)
    await server.serve_forever()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "serve":
        asyncio.run(serve(sys.argv[2]))
        return
    cli, folder = sys.argv[1], sys.argv[2]
    links = {name: os.path.join(folder, name) for name in ("A1", "A2", "B1", "B2")}
    children = []
    try:
        for a, b in (("A1", "A2"), ("B1", "B2")):
            children.append(subprocess.Popen(
                ["socat", "pty,raw,echo=0,link=" + links[a], "pty,raw,echo=0,link=" + links[b]],
                stderr=subprocess.DEVNULL))
        wait_for(lambda: all(os.path.exists(p) for p in links.values()), "the pty pairs")

        log = open(os.path.join(folder, "capture.err"), "w+")
        capture = subprocess.Popen([cli, "capture", "--port", links["A2"], "--thru", links["B2"],
                                    "--baud", str(BAUD), "--yes", "--save",
                                    os.path.join(folder, "modbus.VEX")],
                                   stdout=subprocess.DEVNULL, stderr=log)
        children.append(capture)

        def capturing():
            log.seek(0)
            text = log.read()
            if capture.poll() is not None:
                raise SystemExit("vexlor-cli ended: " + text)
            return "capturing" in text
        wait_for(capturing, "vexlor-cli to capture")

        slave = subprocess.Popen([sys.executable, __file__, "serve", links["B1"]],
                                 stdout=subprocess.PIPE, text=True)
        children.append(slave)
        if slave.stdout.readline().strip() != "ready":
            raise SystemExit("the slave did not start")
        master = ModbusSerialClient(port=links["A1"], framer=ModbusRtuFramer, baudrate=BAUD,
                                    timeout=5, retries=0)
        if not master.connect():
            raise SystemExit("the master cannot open " + links["A1"])

        def answered(response):
            return response is not None and not response.isError()

        checks = [
            lambda: master.read_holding_registers(0, 1, slave=17).registers == [0],
            lambda: master.read_holding_registers(10, 3, slave=17).registers == [10, 11, 12],
            lambda: master.read_input_registers(5, 2, slave=17).registers == [505, 506],
            lambda: master.read_coils(0, 8, slave=17).bits[:8] == [False] * 8,
            lambda: master.read_discrete_inputs(0, 4, slave=17).bits[:4] == [True, False] * 2,
            lambda: answered(master.write_register(20, 0x1234, slave=17)),
            lambda: master.read_holding_registers(20, 1, slave=17).registers == [0x1234],
            lambda: answered(master.write_registers(30, [7, 8, 9], slave=17)),
            lambda: master.read_holding_registers(30, 3, slave=17).registers == [7, 8, 9],
            lambda: answered(master.write_coil(3, True, slave=17)),
            lambda: master.read_coils(0, 8, slave=17).bits[3] is True,
        ]
        for number, check in enumerate(checks):
            if not check():
                raise SystemExit("transaction %d failed" % number)
        transactions = len(checks)

        # Read holding registers 0..1 with the quantity's low byte changed after the CRC was
        # made: the slave must not answer it, and the capture holds one frame with a bad CRC.
        request = bytes([17, 3, 0, 0, 0, 2])
        crc = computeCRC(request)
        damaged = bytes([17, 3, 0, 0, 0, 3]) + bytes([crc >> 8, crc & 0xFF])
        master.socket.write(damaged)
        master.socket.flush()
        time.sleep(0.5)  # the line stays quiet after it, as after any frame
        master.close()

        capture.terminate()
        if capture.wait(timeout=DEADLINE) != 0:
            log.seek(0)
            raise SystemExit("vexlor-cli failed: " + log.read())
        print("transactions %d" % transactions)
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=DEADLINE)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()


if __name__ == "__main__":
    main()
