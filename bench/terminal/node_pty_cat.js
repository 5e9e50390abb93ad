// node-pty doing what the core's reader does: every chunk of raw bytes as base64, counted.
// Usage: node node_pty_cat.js PROGRAM   (with node-pty resolvable from NODE_PATH)
const pty = require("node-pty");
const program = process.argv[2];
const cpu0 = process.cpuUsage();
const t0 = process.hrtime.bigint();
let events = 0;
let bytes = 0;
const term = pty.spawn(program, [], { name: "xterm-256color", cols: 80, rows: 24, encoding: null });
term.onData((data) => {
  events += 1;
  bytes += Buffer.from(data).toString("base64").length;
});
term.onExit(() => {
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const cpu = process.cpuUsage(cpu0);
  console.log(
    `wall=${wall.toFixed(3)} cpu=${((cpu.user + cpu.system) / 1e6).toFixed(3)} events=${events} base64_bytes=${bytes}`,
  );
  process.exit(0);
});
