#!/usr/bin/python3
"""A scripted fake language server, for the faults no real server can be made to show on cue.

--stderr-file F   copy F to standard error first
--stdout-file F   then copy F to standard output
--echo            then answer every framed message on standard input with the same body, framed
--wait-eof        then wait for the end of standard input
--close-stdin     close standard input at once (writes to us then fail)
--hang            finally sleep until killed, ignoring SIGTERM
"""
import os
import signal
import sys
import time


def copy(path, out):
    with open(path, "rb") as source:
        while True:
            chunk = source.read(1 << 16)
            if not chunk:
                break
            out.write(chunk)
    out.flush()


def read_message(stream):
    length = None
    while True:
        line = stream.readline()
        if not line:
            return None
        line = line.rstrip(b"\r\n")
        if not line:
            break
        if line.startswith(b"Content-Length:"):
            length = int(line[len(b"Content-Length:"):].strip())
    return stream.read(length)


def main(argv):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    stdin = sys.stdin.buffer
    stdout = sys.stdout.buffer
    i = 0
    hang = False
    while i < len(argv):
        option = argv[i]
        if option == "--stderr-file":
            copy(argv[i + 1], sys.stderr.buffer)
            i += 1
        elif option == "--stdout-file":
            copy(argv[i + 1], stdout)
            i += 1
        elif option == "--echo":
            while True:
                body = read_message(stdin)
                if body is None:
                    break
                stdout.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
                stdout.flush()
        elif option == "--wait-eof":
            while stdin.read(1 << 16):
                pass
        elif option == "--close-stdin":
            os.close(0)
        elif option == "--hang":
            hang = True
        i += 1
    while hang:
        time.sleep(3600)


main(sys.argv[1:])
