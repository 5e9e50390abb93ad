// vscode-jsonrpc doing the same relay: N notifications to the framed echo server, each echo read back.
// Usage: node relay_jsonrpc.js ECHO_SERVER N SIZE   (vscode-jsonrpc resolvable from NODE_PATH)
const { spawn } = require('child_process');
const rpc = require('vscode-jsonrpc/node');
const [echo, countText, sizeText] = process.argv.slice(2);
const count = Number(countText);
const text = 'x'.repeat(Number(sizeText));
const child = spawn('/usr/bin/python3', [echo, '--echo'], { stdio: ['pipe', 'pipe', 'inherit'] });
const connection = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
let received = 0;
let start;
connection.onNotification('bench/echo', () => {
  received += 1;
  if (received === count) {
    const wall = Number(process.hrtime.bigint() - start) / 1e9;
    console.log(`wall=${wall.toFixed(4)} messages=${received}`);
    child.kill();
    process.exit(0);
  }
});
connection.listen();
start = process.hrtime.bigint();
for (let i = 0; i < count; i += 1) connection.sendNotification('bench/echo', { text });
