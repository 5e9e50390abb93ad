import { afterEach, expect, test } from "vitest";
import { spawn, type ChildProcess } from "node:child_process";
import { createHash, generateKeyPairSync, sign, type KeyObject } from "node:crypto";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { startReported, zarvoBinary, type Session } from "./harness";

const SCENARIO_MS = 120_000;
const cleanups: Array<() => Promise<void> | void> = [];
afterEach(async () => {
  for (const c of cleanups.splice(0).reverse()) await c();
}, SCENARIO_MS);

const serverScript = resolve(
  dirname(new URL(import.meta.url).pathname),
  "../../tests/updater/servers/update_server.py",
);

/** The loopback HTTPS update server, with a certificate authority made for this test. */
async function updateServer(): Promise<{
  url: (path: string) => string;
  ca: string;
  put: (path: string, bytes: Buffer | string) => void;
}> {
  const dir = mkdtempSync(join(tmpdir(), "zarvo-update-"));
  const child: ChildProcess = spawn("/usr/bin/python3", [serverScript, dir], { stdio: ["ignore", "pipe", "inherit"] });
  cleanups.push(() => {
    child.kill();
    rmSync(dir, { recursive: true, force: true });
  });
  const line = await new Promise<string>((done) => createInterface({ input: child.stdout! }).once("line", done));
  const { port, ca } = JSON.parse(line) as { port: number; ca: string };
  return {
    url: (path) => `https://127.0.0.1:${port}${path}`,
    ca,
    put: (path, bytes) => {
      mkdirSync(dirname(join(dir, "www", path)), { recursive: true });
      writeFileSync(join(dir, "www", path), bytes);
    },
  };
}

/** A minisign key of this test: its public-key file and signature files, as base64 texts. */
function minisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const keyId = Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]);
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x!, "base64url");
  const b64 = (b: Buffer | string) => Buffer.from(b).toString("base64");
  const pub = b64(`untrusted comment: minisign public key\n${b64(Buffer.concat([Buffer.from("Ed"), keyId, raw]))}\n`);
  const signFile = (data: Buffer, key: KeyObject = privateKey) => {
    const digest = createHash("blake2b512").update(data).digest();
    const signature = sign(null, digest, key);
    const trusted = "timestamp:1 file:zarvo";
    const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), key);
    return b64(
      `untrusted comment: signature\n${b64(Buffer.concat([Buffer.from("ED"), keyId, signature]))}\ntrusted comment: ${trusted}\n${b64(global)}\n`,
    );
  };
  return { pub, signFile };
}

/** The program copied into a folder of its own, so an update can replace it. */
function programCopy(): string {
  const dir = mkdtempSync(join(tmpdir(), "zarvo-installed-"));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  const copy = join(dir, "zarvo");
  copyFileSync(zarvoBinary(), copy);
  return copy;
}

test(
  "an offered update downloads with progress and replaces the program; a tampered one is refused",
  async () => {
    const key = minisignKey();
    const server = await updateServer();
    const release = Buffer.concat([Buffer.from("#!/bin/sh\necho new zarvo\n"), Buffer.alloc(3 * 1048576, 7)]);
    const tampered = Buffer.from(release);
    tampered[100] ^= 1;
    server.put("good", release);
    server.put("tampered", tampered);
    const manifest = (file: string) =>
      JSON.stringify({
        version: "0.2.0",
        notes: "Faster start.\nFewer bugs.",
        // The program takes the entry of the processor it was built for.
        platforms: Object.fromEntries(
          ["linux-x86_64", "linux-aarch64"].map((platform) => [
            platform,
            { url: server.url(`/${file}`), signature: key.signFile(release) },
          ]),
        ),
      });

    for (const [file, outcome] of [
      ["tampered", "refused"],
      ["good", "installed"],
    ] as const) {
      server.put("updater/latest.json", manifest(file));
      const copy = programCopy();
      const original = readFileSync(copy);
      const session: Session = await startReported(
        {
          binary: copy,
          args: [
            "--updater-endpoint",
            server.url("/updater/latest.json"),
            "--updater-pubkey",
            key.pub,
            "--updater-ca",
            server.ca,
          ],
        },
        `update-${file}`,
      );
      cleanups.push(() => session.close());
      const { page } = session;
      const button = page.getByRole("button", { name: "Application update" });
      await button.waitFor({ timeout: 30_000 });
      await expect(button.textContent()).resolves.toBe(" Update");
      await button.click();
      await page.getByText("Update available").waitFor();
      await page.getByText("Version 0.2.0").waitFor();
      await page.getByText("Fewer bugs.").waitFor();
      // Every text the button and the progress line show on the way is recorded in the page.
      await page.evaluate(() => {
        const seen: string[] = [];
        (window as unknown as { seen: string[] }).seen = seen;
        new MutationObserver(() => {
          for (const el of document.querySelectorAll(
            '[aria-label="Application update"], [data-testid="update-progress"]',
          )) {
            const text = el.textContent ?? "";
            if (seen[seen.length - 1] !== text) seen.push(text);
          }
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await page.getByRole("button", { name: "Update now" }).click();
      if (outcome === "refused") {
        await page.getByTestId("update-error").waitFor({ timeout: 60_000 });
        await expect(page.getByTestId("update-error").textContent()).resolves.toBe(
          "the update's signature does not match the downloaded file",
        );
        await page.getByRole("button", { name: "Try again" }).waitFor();
        expect(readFileSync(copy).equals(original)).toBe(true);
        const seen = await page.evaluate(() => (window as unknown as { seen: string[] }).seen);
        expect(seen.some((t) => /^ \d+%$/.test(t))).toBe(true);
        expect(seen.some((t) => /^\d+\.\d MB of 3\.0 MB$/.test(t))).toBe(true);
      } else {
        // The program on disk becomes the download; the host then restarts, which ends the test host.
        await expect.poll(() => readFileSync(copy).equals(release), { timeout: 60_000 }).toBe(true);
      }
    }
  },
  SCENARIO_MS,
);
