#!/usr/bin/python3
"""Builds a small wheel named as the managed Python server, for installs that never leave the machine.

make_wheel.py OUT_DIR with-server|without-server

With the server, its console script "basedpyright-langserver" runs Debian's pylsp over stdio.
"""
import base64
import hashlib
import os
import sys
import zipfile

NAME, VERSION = "basedpyright", "1.39.8"


def record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def main(out_dir, mode):
    info = f"{NAME}-{VERSION}.dist-info"
    files = {
        "zarvo_managed_shim.py": (
            "import os\n"
            "def main():\n"
            "    os.execv('/usr/bin/python3', ['/usr/bin/python3', '-m', 'pylsp'])\n"
        ).encode(),
        f"{info}/METADATA": f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {VERSION}\n".encode(),
        f"{info}/WHEEL": b"Wheel-Version: 1.0\nGenerator: zarvo-tests\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
    }
    if mode == "with-server":
        files[f"{info}/entry_points.txt"] = b"[console_scripts]\nbasedpyright-langserver = zarvo_managed_shim:main\n"
    record = [record_line(path, data) for path, data in files.items()] + [f"{info}/RECORD,,"]
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
    os.makedirs(out_dir, exist_ok=True)
    wheel = os.path.join(out_dir, f"{NAME}-{VERSION}-py3-none-any.whl")
    with zipfile.ZipFile(wheel, "w") as archive:
        for path, data in files.items():
            archive.writestr(path, data)
    print(wheel)


main(sys.argv[1], sys.argv[2])
