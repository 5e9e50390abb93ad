#!/usr/bin/python3
"""Builds a small wheel for installs that never leave the machine.

make_wheel.py OUT_DIR with-server|without-server|ipykernel

with-server and without-server: named as the managed Python server; with the server, its console
script "basedpyright-langserver" runs Debian's pylsp over stdio.
ipykernel: a stand-in named as the Python kernel package, whose module only imports, which is all
kernel discovery asks of an environment.
"""
import base64
import hashlib
import os
import sys
import zipfile

SHIM = (
    "import os\n"
    "def main():\n"
    "    os.execv('/usr/bin/python3', ['/usr/bin/python3', '-m', 'pylsp'])\n"
).encode()


def record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def contents(mode):
    """The project's name, version and files (without the dist-info folder)."""
    if mode == "ipykernel":
        return "ipykernel", "6.99.0", {"ipykernel/__init__.py": b'"""A stand-in for tests: importable, nothing more."""\n'}, None
    scripts = b"[console_scripts]\nbasedpyright-langserver = zarvo_managed_shim:main\n" if mode == "with-server" else None
    return "basedpyright", "1.39.8", {"zarvo_managed_shim.py": SHIM}, scripts


def main(out_dir, mode):
    name, version, files, entry_points = contents(mode)
    info = f"{name}-{version}.dist-info"
    files[f"{info}/METADATA"] = f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n".encode()
    files[f"{info}/WHEEL"] = b"Wheel-Version: 1.0\nGenerator: zarvo-tests\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    if entry_points:
        files[f"{info}/entry_points.txt"] = entry_points
    record = [record_line(path, data) for path, data in files.items()] + [f"{info}/RECORD,,"]
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
    os.makedirs(out_dir, exist_ok=True)
    wheel = os.path.join(out_dir, f"{name}-{version}-py3-none-any.whl")
    with zipfile.ZipFile(wheel, "w") as archive:
        for path, data in files.items():
            archive.writestr(path, data)
    print(wheel)


main(sys.argv[1], sys.argv[2])
