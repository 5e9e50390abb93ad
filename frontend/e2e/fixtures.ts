/** Files the end-to-end suites build in their own folders: notebooks, images of a known size, sound and video. */
import { deflateSync } from "node:zlib";
import type { Browser } from "playwright-core";

export type FixtureCell = {
  cell_type: "code" | "markdown" | "raw";
  source: string;
  id?: string;
  outputs?: unknown[];
  metadata?: Record<string, unknown>;
};

/** An nbformat 4.5 notebook for a Python 3 kernel. */
export function notebookText(cells: FixtureCell[]): string {
  return JSON.stringify({
    cells: cells.map((c, i) => ({
      id: c.id ?? `c${i}`,
      metadata: {},
      ...(c.cell_type === "code" ? { outputs: [], execution_count: null } : {}),
      ...c,
    })),
    metadata: { kernelspec: { name: "python3", display_name: "Python 3", language: "python" } },
    nbformat: 4,
    nbformat_minor: 5,
  });
}

/**
 * A notebook of two code cells as read, and as another program then saves it: the second cell
 * changed and a third added after it.
 */
export const CHANGED_NOTEBOOK = {
  ours: notebookText([
    { cell_type: "code", id: "c0", source: "a = 1" },
    { cell_type: "code", id: "c1", source: "b = 2" },
  ]),
  theirs: notebookText([
    { cell_type: "code", id: "c0", source: "a = 1" },
    { cell_type: "code", id: "c1", source: "b = 20" },
    { cell_type: "code", id: "c2", source: "c = 3" },
  ]),
};

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A grey RGB PNG of `width` × `height` pixels. */
export function png(width: number, height: number): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x80)]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", pixels),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** A WAV file of `samples` 16-bit mono samples (a quiet square wave) at `rate` samples a second. */
export function wav(samples: number, rate: number): Buffer {
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.floor(i / 20) % 2 ? 2000 : -2000, i * 2);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // one channel
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

/**
 * A short WebM clip of `width` × `height` pixels, ten changing frames recorded by the browser's own
 * encoder from a canvas: a video every Chromium plays, made without a video tool on the machine.
 */
export async function webmClip(browser: Browser, width: number, height: number): Promise<Buffer> {
  const page = await browser.newPage();
  try {
    const base64 = await page.evaluate(
      async ([w, h]) => {
        const canvas = document.createElement("canvas");
        canvas.width = w;
        canvas.height = h;
        document.body.append(canvas);
        const g = canvas.getContext("2d")!;
        const recorder = new MediaRecorder(canvas.captureStream(30), { mimeType: "video/webm;codecs=vp8" });
        const chunks: Blob[] = [];
        recorder.ondataavailable = (e) => chunks.push(e.data);
        const stopped = new Promise((done) => (recorder.onstop = done));
        recorder.start();
        for (let frame = 0; frame < 10; frame++) {
          g.fillStyle = `hsl(${frame * 36}, 80%, 50%)`;
          g.fillRect(0, 0, w, h);
          await new Promise((next) => requestAnimationFrame(next));
        }
        recorder.stop();
        await stopped;
        const bytes = new Uint8Array(await new Blob(chunks).arrayBuffer());
        let text = "";
        for (const b of bytes) text += String.fromCharCode(b);
        return btoa(text);
      },
      [width, height],
    );
    return Buffer.from(base64, "base64");
  } finally {
    await page.close();
  }
}
