// What the viewer's browser tests share: the npm packages (skipped, exit 77, without them or
// without Chromium), Debian's Chromium headless on software WebGL, the checks and their tally, and
// `tendrilla view` started with its printed address read back.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';

export function loadPackages(nodeModules) {
  const require = createRequire(path.join(path.resolve(nodeModules), 'noop.js'));
  try {
    return { chromium: require('playwright-core').chromium, validator: require('gltf-validator') };
  } catch (e) {
    console.log('playwright-core or gltf-validator is not installed (scripts/npm_deps.sh): skipped');
    process.exit(77);
  }
}

export function launchChromium(chromium) {
  const executablePath = process.env.TENDRILLA_CHROMIUM || ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
  if (!executablePath) {
    console.log('no chromium: skipped');
    process.exit(77);
  }
  return chromium.launch({
    executablePath,
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
}

let failures = 0, passes = 0;
export async function check(name, fn) {
  try {
    await fn();
    passes++;
    console.log(`ok - ${name}`);
  } catch (e) {
    failures++;
    console.log(`not ok - ${name}\n  ${(e && e.stack) || e}`);
  }
}
export function finish() {
  console.log(`${passes} passed, ${failures} failed`);
  process.exit(failures ? 1 : 0);
}

// `tendrilla view ARGS`: resolves once it prints its address, with its origin and token; `exited`
// resolves with { code, signal }, `stderr()` gives what it wrote there (echoed when `echo`).
export async function startViewer(command, args, { env = process.env, echo = false } = {}) {
  const child = spawn(command, ['view', ...args], { stdio: ['ignore', 'pipe', 'pipe'], env });
  let err = '';
  child.stderr.on('data', (d) => { err += d; if (echo) process.stderr.write(d); });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  // A test that fails on the way leaves no server behind.
  process.on('exit', () => child.kill('SIGKILL'));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (m) resolve(m[0]);
    });
    child.on('exit', () => reject(new Error('the viewer exited before printing its address:\n' + err)));
  });
  const u = new URL(url);
  return { child, url, origin: u.origin, token: u.searchParams.get('token'), exited, stderr: () => err };
}
