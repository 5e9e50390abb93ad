// Placeholder until the frontend's build output exists: shows that scripts run and the core answers.
const status = document.getElementById("status");
const ipc = window.__ZARVO_IPC__;
if (ipc && status) {
  ipc.onReceive((batch) => {
    for (const message of JSON.parse(batch)) {
      if (message.id === 1 && "ok" in message) status.textContent = "core answered: " + JSON.stringify(message.ok);
    }
  });
  ipc.postMessage(JSON.stringify({ id: 1, cmd: "get_shell_env_status", args: {} }));
}
