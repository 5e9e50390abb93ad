// vscode-jsonrpc doing the same relay: N notifications to the framed echo server, WINDOW of them in
// flight, each echo read back through a message connection.
// Usage: node relay_jsonrpc.js ECHO_SERVER N SIZE WINDOW   (vscode-jsonrpc resolvable from NODE_PATH)
// prints: wall=SECONDS messages=N p50=MICROSECONDS p99=MICROSECONDS
const { spawn } = require("child_process");
const rpc = require("vscode-jsonrpc/node");

const [echo, countText, sizeText, windowText] = process.argv.slice(2);
const count = Number(countText);
const window = Number(windowText);
const text = "x".repeat(Number(sizeText));
const child = spawn(echo, [], { stdio: ["pipe", "pipe", "inherit"] });
const connection = rpc.createMessageConnection(
  new rpc.StreamMessageReader(child.stdout),
  new rpc.StreamMessageWriter(child.stdin),
);

const sentAt = [];
const latencies = [];
let sent = 0;
let start;

function send() {
  sentAt.push(process.hrtime.bigint());
  sent += 1;
  connection.sendNotification("bench/echo", { text });
}

function percentile(sorted, fraction) {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * fraction))];
}

connection.onNotification("bench/echo", (params) => {
  const now = process.hrtime.bigint();
  latencies.push(Number(now - sentAt[latencies.length]) / 1e3);
  if (params.text.length !== text.length) throw new Error("the echo differs from the message sent");
  if (latencies.length === count) {
    const wall = Number(now - start) / 1e9;
    latencies.sort((a, b) => a - b);
    console.log(
      `wall=${wall.toFixed(4)} messages=${count} p50=${percentile(latencies, 0.5).toFixed(1)} p99=${percentile(latencies, 0.99).toFixed(1)}`,
    );
    child.kill();
    process.exit(0);
  }
  if (sent < count) send();
});
connection.listen();
start = process.hrtime.bigint();
for (let i = 0; i < Math.min(window, count); i += 1) send();
