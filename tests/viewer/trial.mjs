// The viewer tried on a real scan as a new user would: `tendrilla view --climb FILE` prints an
// address, the page shows the mesh, two clicks and Grow give ivy growing live from the two points,
// Branches and Leaves build it, and the exported GLB opens in three.js and in Assimp with every
// triangle (Assimp, which reads no EXT_mesh_gpu_instancing, gets the one-node-per-leaf export).
// Screenshots go to OUT_DIR (docs/viewer.md shows them).
// Usage: node trial.mjs COMMAND NODE_MODULES OUT_DIR CLIMB ASSIMP_PROBE
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { check, finish, launchChromium, loadPackages, startViewer } from './harness.mjs';

const [command, nodeModules, outDir, climbFile, probe] = process.argv.slice(2);
const { chromium, validator } = loadPackages(nodeModules);
if (!fs.existsSync(climbFile)) {
  console.log(`no ${climbFile}: skipped`);
  process.exit(77);
}
fs.rmSync(outDir, { recursive: true, force: true });
fs.mkdirSync(outDir, { recursive: true });

// As a user starts it: no --port.
const server = await startViewer(command, ['--climb', climbFile], { echo: true });
const { url, origin, token } = server;
const get = (p) => fetch(origin + p, { headers: { 'X-Tendrilla-Token': token } });
const state = async () => (await get('/api/state')).json();
console.log('viewer at', origin);

const browser = await launchChromium(chromium);
const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true })).newPage();
const pageErrors = [];
page.on('pageerror', (e) => pageErrors.push(String(e)));
const shot = (name) => page.screenshot({ path: path.join(outDir, `${name}.png`) });
const wait = (fn, arg) => page.waitForFunction(fn, arg, { timeout: 120000, polling: 100 });

await page.goto(url);
await wait(() => document.body.dataset.ready === '1');
const info = await (await get('/api/info')).json();
await check('the page shows the climb file', async () => {
  assert.match(await page.locator('#climbInfo').innerText(), new RegExp(path.basename(climbFile).replace('.', '\\.')));
  assert.ok(info.climb.triangles > 1000, JSON.stringify(info.climb));
});
await shot('loaded');

// Two clicks on the mesh, near the middle of the view.
const box = await page.locator('#view canvas').boundingBox();
const candidates = [[0.45, 0.55], [0.55, 0.45], [0.4, 0.45], [0.6, 0.55], [0.5, 0.5], [0.5, 0.6], [0.35, 0.5], [0.65, 0.5]];
for (const [fx, fy] of candidates) {
  if ((await state()).options.seeds.length === 2) break;
  await page.mouse.click(box.x + box.width * fx, box.y + box.height * fy);
  await wait(() => (document.body.dataset.seedEdits || '0') === '0');
}
const seeds = (await state()).options.seeds;
await check('two clicks on the mesh give two seeds', () => assert.equal(seeds.length, 2));
await shot('two-seeds');

// A growth this size takes a fraction of a second: for the picture of it growing, 100 Steps (the
// first starts a paused grow), then Grow resumes it.
const post = (p, body) => fetch(origin + p, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Tendrilla-Token': token }, body: JSON.stringify(body) });
for (let i = 0; i < 100; ++i) assert.equal((await post('/api/control', { action: 'step' })).status, 200);
await wait(() => document.getElementById('status').dataset.status === 'paused' && Number(document.getElementById('iteration').textContent) === 100);
await page.waitForTimeout(300);
await shot('growing');
await page.click('#grow');
await wait(() => document.getElementById('status').dataset.status === 'idle' && /roots \d+, nodes [1-9]/.test(document.getElementById('summary').textContent));

// The strands start at the two points clicked: each seed has a root whose first node is on it.
const frame = await (async () => {
  const res = await get('/api/events');
  const reader = res.body.getReader();
  let text = '';
  for (;;) {
    const { value } = await reader.read();
    text += new TextDecoder().decode(value);
    const m = text.match(/^data: (.*)\n/m);
    if (m) { reader.cancel(); return JSON.parse(m[1]); }
  }
})();
const grown = await state();
await check('the ivy grew from the two points clicked', async () => {
  assert.deepEqual(grown.summary.seeds, seeds);
  const diagonal = Math.hypot(...info.climb.hi.map((v, i) => v - info.climb.lo[i]));
  for (const s of seeds) {
    const d = Math.min(...frame.roots.filter((r) => r.length >= 3).map((r) => Math.hypot(r[0] - s[0], r[1] - s[1], r[2] - s[2])));
    assert.ok(d < 0.01 * diagonal, `nearest root start ${d} from seed ${s}`);
  }
  assert.ok(grown.summary.nodes > 100, grown.summary.text);
  assert.doesNotMatch(server.stderr(), /from the surface/);
});

async function build(button, kinds) {
  const before = (await state()).result;
  await page.click('#' + button);
  await wait(([v, k]) => document.getElementById('status').dataset.status === 'idle' &&
    Number(document.getElementById('exportGlb').href.split('v=')[1]) > v && document.body.dataset.resultKinds === k, [before, kinds]);
}
await build('drawBranches', 'branches');
await build('drawLeaves', 'branches,leaves');
await page.waitForTimeout(300);
await shot('grown');
const built = await state();

async function download(name) {
  const [d] = await Promise.all([page.waitForEvent('download'), page.click('#exportGlb')]);
  const file = path.join(outDir, name);
  await d.saveAs(file);
  return file;
}
const glb = await download('ivy.glb');
await check('Export: the GLB passes the glTF validator', async () => {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(glb)), { maxIssues: 0 });
  assert.equal(report.issues.numErrors, 0);
});

// three.js's GLTFLoader in a page of its own: the files come through routes.
const base = 'http://127.0.0.1:9/';
const reader = await browser.newPage();
await reader.route(base + '**', (route) => {
  const rel = decodeURIComponent(new URL(route.request().url()).pathname).slice(1);
  if (rel === 'page.html') {
    return route.fulfill({ contentType: 'text/html', body: `<!doctype html><script type="importmap">
{"imports": {"three": "/three/build/three.module.js", "three/addons/": "/three/examples/jsm/"}}</script>
<script type="module">
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
window.inspect = async (name) => {
  const g = await new GLTFLoader().loadAsync('/files/' + name);
  let triangles = 0, leafTriangles = 0;
  g.scene.updateMatrixWorld(true);
  g.scene.traverse((o) => {
    if (!o.isMesh) return;
    const t = (o.geometry.index ? o.geometry.index.count : o.geometry.attributes.position.count) / 3 * (o.isInstancedMesh ? o.count : 1);
    triangles += t;
    for (let p = o; p; p = p.parent) if (/^ivyLeaves/.test(p.name)) { leafTriangles += t; break; }
  });
  return { triangles, leafTriangles };
};
window.ready = true;
</script>` });
  }
  const file = rel.startsWith('three/') ? path.join(nodeModules, rel) : path.join(outDir, rel.replace(/^files\//, ''));
  return route.fulfill({ body: fs.readFileSync(file), contentType: file.endsWith('.js') ? 'text/javascript' : 'application/octet-stream' });
});
await reader.goto(base + 'page.html');
await reader.waitForFunction(() => window.ready);
const three = await reader.evaluate((n) => window.inspect(n), path.basename(glb));
await check('three.js reads every triangle of the run, leaves included', async () => {
  console.log('  three.js:', JSON.stringify(three), 'run:', built.summary.triangles, '+ climb', info.climb.triangles);
  assert.equal(three.triangles, built.summary.triangles + info.climb.triangles);
  assert.ok(three.leafTriangles > 0);
});

// Assimp: the same run exported with one node per leaf.
await page.selectOption('#instancing', 'nodes');
await page.waitForFunction(() => /applies from the next build/.test(document.getElementById('exportContents').textContent), null, { timeout: 120000, polling: 100 });
await build('drawSplines', 'branches,leaves,splines');
const plain = await download('ivy-nodes.glb');
await check('Assimp reads every triangle of the one-node-per-leaf export, Y-up in metres', async () => {
  const r = JSON.parse(execFileSync(probe, [plain], { encoding: 'utf8' }));
  const climb = JSON.parse(execFileSync(probe, [climbFile], { encoding: 'utf8' }));
  console.log('  assimp:', r.triangles, 'triangles, box', JSON.stringify([r.min, r.max]));
  assert.equal(r.triangles, built.summary.triangles + info.climb.triangles);
  for (let k = 0; k < 3; ++k) {
    assert.ok(r.min[k] <= climb.min[k] + 1e-4 && r.max[k] >= climb.max[k] - 1e-4, `axis ${k}`);
    const size = climb.max[k] - climb.min[k];
    assert.ok(r.max[k] - r.min[k] < 1.5 * size + 0.2 * Math.max(...climb.max.map((v, i) => v - climb.min[i])), `axis ${k} too large`);
  }
});
await check('no script errors on the page', () => assert.deepEqual(pageErrors, []));
await browser.close();

server.child.kill('SIGINT');
await check('Ctrl-C stops the viewer with exit code 0', async () => assert.deepEqual(await server.exited, { code: 0, signal: null }));
finish();
