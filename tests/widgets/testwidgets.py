"""The kernel side of the Jupyter widget protocol (version 2) for the page tests.

Debian's ipywidgets speaks an older protocol version, so the tests load this module into a real
ipykernel instead: it opens "jupyter.widget" comms through ipykernel's own comm API with version-2
messages (state, buffer_paths, update, echo_update, custom) and records every message the page
sends, so a test can ask the kernel what it received.
"""
import json
import sys

from IPython import get_ipython
from ipykernel.comm import Comm

PROTOCOL = {"version": "2.1.0"}
CONTROLS = "@jupyter-widgets/controls"
OUTPUT = "@jupyter-widgets/output"

#: Every message the page sent, in arrival order, as (model id, data).
received = []
#: The widgets made here, by model id.
widgets = {}


def _split_buffers(state):
    """Binary values leave the state and travel as buffers, named by their paths."""
    plain, paths, buffers = {}, [], []
    for key, value in state.items():
        if isinstance(value, (bytes, bytearray, memoryview)):
            paths.append([key])
            buffers.append(bytes(value))
        else:
            plain[key] = value
    return plain, paths, buffers


class Widget:
    """One widget model: its state as the kernel knows it, kept up to date from the page."""

    def __init__(self, model_name, module=CONTROLS, **state):
        self.state = {
            "_model_name": model_name,
            "_model_module": module,
            "_model_module_version": "2.0.0",
            **state,
        }
        self.observers = []
        self.click_handlers = []
        plain, paths, buffers = _split_buffers(self.state)
        self.comm = Comm(
            target_name="jupyter.widget",
            data={"state": plain, "buffer_paths": paths},
            metadata=PROTOCOL,
            buffers=buffers,
        )
        self.comm.on_msg(self._received)
        widgets[self.model_id] = self

    @property
    def model_id(self):
        return self.comm.comm_id

    @property
    def ref(self):
        return "IPY_MODEL_" + self.model_id

    def _received(self, msg):
        data = msg["content"]["data"]
        received.append((self.model_id, data))
        if data.get("method") == "update":
            changed = data.get("state", {})
            self.state.update(changed)
            # Protocol 2.1: the kernel echoes what it accepted.
            self.comm.send({"method": "echo_update", "state": changed, "buffer_paths": []})
            for observer in self.observers:
                observer(self, changed)
        elif data.get("method") == "custom":
            for handler in self.click_handlers:
                handler(self, data.get("content"))

    def update(self, **state):
        """Sets properties here and sends them to the page, binary values as buffers."""
        self.state.update(state)
        plain, paths, buffers = _split_buffers(state)
        self.comm.send({"method": "update", "state": plain, "buffer_paths": paths}, buffers=buffers)

    def close(self):
        self.comm.close()

    def _repr_mimebundle_(self, **kwargs):
        return {
            "application/vnd.jupyter.widget-view+json": {"version_major": 2, "version_minor": 0, "model_id": self.model_id},
            "text/plain": f"{self.state['_model_name']}({self.model_id})",
        }


class Output(Widget):
    """An Output widget: inside `with`, the cell's outputs go to the widget."""

    def __init__(self, **state):
        super().__init__("OutputModel", module=OUTPUT, msg_id="", outputs=[], **state)

    def __enter__(self):
        parent = get_ipython().kernel.get_parent("shell")
        self.update(msg_id=parent["header"]["msg_id"])

    def __exit__(self, *exc):
        # Printed text waits in the stream's buffer: it must leave while the capture still holds.
        sys.stdout.flush()
        sys.stderr.flush()
        self.update(msg_id="")
        return False

    def append_stdout(self, text):
        """As ipywidgets does: the whole list, with the new stream output, sent as "outputs"."""
        self.update(outputs=[*self.state["outputs"], {"output_type": "stream", "name": "stdout", "text": text}])

    def clear_output(self, wait=False):
        """As ipywidgets does: a clear_output sent while the widget captures."""
        from IPython.display import clear_output

        with self:
            clear_output(wait=wait)


def link(source, target, directional=False):
    """A LinkModel (both ways) or DirectionalLinkModel between the two widgets' "value"."""
    return Widget(
        "DirectionalLinkModel" if directional else "LinkModel",
        source=[source.ref, "value"],
        target=[target.ref, "value"],
    )


def box(*children, name="HBoxModel", **state):
    return Widget(name, children=[c.ref for c in children], **state)


def report():
    """Prints what the page sent, one JSON line per message with its widget's description, then an end line."""
    for model_id, data in received:
        widget = widgets.get(model_id)
        name = widget.state.get("description", "") if widget else ""
        print(json.dumps({"widget": name, "data": data}, sort_keys=True))
    print("end of report")
