"""Writes a notebook of N cells for the benchmarks: three in five Markdown, the rest code with stream,
result and (every tenth) PNG outputs."""
import base64
import sys

import nbformat
from nbformat.v4 import new_code_cell, new_markdown_cell, new_notebook, new_output

def build(n: int):
    png = base64.b64encode(bytes(range(256)) * 40).decode()
    cells = []
    for i in range(n):
        if i % 5 in (0, 2, 4):
            cells.append(new_markdown_cell(f"## Section {i}\n\nSome *text* with `code` and a [link](https://example.com/{i}).\n\n- one\n- two"))
        else:
            cell = new_code_cell(f"x{i} = {i}\nprint('value', x{i})\nx{i} * 2", execution_count=i)
            cell.outputs = [
                new_output("stream", name="stdout", text=f"value {i}\n"),
                new_output("execute_result", data={"text/plain": str(i * 2)}, execution_count=i),
            ]
            if i % 10 == 1:
                cell.outputs.append(new_output("display_data", data={"image/png": png, "text/plain": "<Figure>"}))
            cells.append(cell)
    nb = new_notebook(cells=cells, metadata={"kernelspec": {"name": "python3", "display_name": "Python 3", "language": "python"}})
    return nb

if __name__ == "__main__":
    nbformat.write(build(int(sys.argv[2])), sys.argv[1])
