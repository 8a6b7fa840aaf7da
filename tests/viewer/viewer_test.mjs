// The viewer as a person uses it: `tendrilla view` on a free port, the page in headless Chromium,
// seeds by clicks, growth watched live, branches, leaves and splines built on request, a property
// change seen in the next growth, the GLB export checked by the Khronos validator and its recipe
// grown again by the command; a Y-up climb and a recipe's up axis; then the server's refusals and
// its stop on SIGINT.
// Usage: node viewer_test.mjs COMMAND NODE_MODULES OUT_DIR
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import assert from 'node:assert/strict';
import { check, finish, launchChromium, loadPackages, startViewer } from './harness.mjs';

const [command, nodeModules, outDir] = process.argv.slice(2);
const { chromium, validator } = loadPackages(nodeModules);
fs.mkdirSync(outDir, { recursive: true });

// Another `tendrilla view ARGS` for fn({ get, send, stderr }); stopped by SIGINT after it, and its
// exit code returned.
async function withViewer(args, fn, env = process.env) {
  const v = await startViewer(command, ['--port', '0', ...args], { env });
  try {
    const auth = { 'X-Tendrilla-Token': v.token };
    const get = (p) => fetch(v.origin + p, { headers: auth });
    const send = (p, body) => fetch(v.origin + p, { method: 'POST', headers: { 'Content-Type': 'application/json', ...auth }, body: JSON.stringify(body) });
    const upload = (name, body, headers = {}) => fetch(v.origin + '/api/climb?name=' + encodeURIComponent(name),
      { method: 'POST', headers: { 'Content-Type': 'application/octet-stream', ...auth, ...headers }, body });
    await fn({ get, send, upload, stderr: v.stderr, url: v.url, origin: v.origin, token: v.token });
  } finally {
    v.child.kill('SIGINT');
  }
  return (await v.exited).code;
}

// ---- The server
// The budget's node bound counts every root of every iteration; the cancelled run below is meant to
// be long, not to be refused by it.
const server = await startViewer(command, ['--port', '0'], { env: { ...process.env, TENDRILLA_MEMORY_BUDGET: '100T' }, echo: true });
const { url, origin, token } = server;
console.log('viewer at', origin);

const call = (p, init = {}) => fetch(origin + p, init);
const post = (p, body, headers = {}) => call(p, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', 'X-Tendrilla-Token': token, ...headers },
  body: typeof body === 'string' ? body : JSON.stringify(body),
});
// fetch() sets Host itself; a rebinding page's requests carry the attacker's name.
const withHost = (host) => new Promise((resolve, reject) => {
  const u = new URL(origin);
  http.get({ host: u.hostname, port: u.port, path: '/api/state', headers: { Host: host, 'X-Tendrilla-Token': token } }, (res) => {
    let body = '';
    res.on('data', (d) => { body += d; });
    res.on('end', () => resolve({ status: res.statusCode, json: async () => JSON.parse(body) }));
  }).on('error', reject);
});
const run = (cmd, args) => new Promise((resolve) => {
  const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  child.on('exit', (code) => resolve({ code, out, err }));
});
// Polls pred; a condition that never comes fails the test rather than hanging it.
const until = async (pred, seconds = 120) => {
  const end = Date.now() + seconds * 1000;
  while (!(await pred())) {
    if (Date.now() > end) throw new Error('waited in vain for ' + pred.toString());
    await new Promise((r) => setTimeout(r, 50));
  }
};
const state = async () => (await call('/api/state', { headers: { 'X-Tendrilla-Token': token } })).json();

await check('the token is 128 bits or more', () => assert.ok(token.length >= 32, token));

// ---- Refusals: each gets a 4xx with a message and changes nothing
const before = (await state()).options;
const refusals = [
  ['no token', () => call('/api/state'), 403, /token/],
  ['wrong token', () => call('/api/state', { headers: { 'X-Tendrilla-Token': token.replace(/.$/, (c) => (c === '0' ? '1' : '0')) } }), 403, /token/],
  ['token of another length', () => call('/?token=' + token + '0'), 403, /token/],
  ['page without token', () => call('/'), 403, /token/],
  ['foreign Host header (DNS rebinding)', () => withHost('attacker.example:80'), 403, /Host/],
  ['cross-origin change', () => post('/api/seeds', { seeds: [] }, { Origin: 'http://attacker.example' }), 403, /cross-origin/],
  ['change with the token only in the query', () => call('/api/control?token=' + token, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"action":"grow"}' }), 403, /header/],
  ['form post', () => post('/api/control', 'action=grow', { 'Content-Type': 'application/x-www-form-urlencoded' }), 415, /json/],
  ['body not JSON', () => post('/api/options', '{"set":'), 400, /not valid JSON/],
  ['oversized body', () => post('/api/options', JSON.stringify({ set: { ivysize: 'x'.repeat(100000) } })), 413, /too large/],
  ['unknown property', () => post('/api/options', { set: { ivysiz: 1 } }), 400, /no property 'ivysiz' \(closest: ivysize/],
  ['NaN as text', () => post('/api/options', { set: { ivysize: 'NaN' } }), 400, /not a finite number/],
  ['number out of range', () => post('/api/options', '{"set":{"ivysize":1e999}}'), 400, /not valid JSON/],
  ['point with two numbers', () => post('/api/options', { set: { upvector: [1, 2] } }), 400, /point/],
  ['integer property given a fraction', () => post('/api/options', { set: { parents: 1.5 } }), 400, /not an integer/],
  ['negative iterations', () => post('/api/options', { iterations: -3 }), 400, /iterations/],
  ['unknown leaf mode', () => post('/api/options', { leaves: 'many' }), 400, /leaves/],
  ['unknown leaf instancing', () => post('/api/options', { instancing: 'copies' }), 400, /instancing is gpu/],
  ['unknown field', () => post('/api/options', { path: '/etc/passwd' }), 400, /unknown field/],
  ['seed off the surface', () => post('/api/seeds', { seeds: [[0, 0, 5000]] }), 400, /from the climb surface/],
  ['seed not a point', () => post('/api/seeds', { seeds: [[0, 'a', 1]] }), 400, /finite numbers/],
  ['unknown action', () => post('/api/control', { action: 'explode' }), 400, /unknown action/],
  ['export before any growth', () => call('/api/result.glb', { headers: { 'X-Tendrilla-Token': token } }), 409, /grow first/],
  ['recipe before any growth', () => call('/api/recipe.json', { headers: { 'X-Tendrilla-Token': token } }), 409, /grow first/],
  ['build before any growth', () => post('/api/control', { action: 'drawBranches' }), 409, /grow first/],
];
for (const [name, send, status, message] of refusals) {
  await check(`refused: ${name}`, async () => {
    const res = await send();
    assert.equal(res.status, status);
    const body = await res.json();
    assert.match(body.error, message);
  });
}
await check('the refusals changed nothing', async () => assert.deepEqual((await state()).options, before));

// ---- The page
const browser = await launchChromium(chromium);
const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
const page = await context.newPage();
const foreign = [];
page.on('request', (r) => { if (!r.url().startsWith(origin) && !r.url().startsWith('blob:') && !r.url().startsWith('data:')) foreign.push(r.url()); });
const pageErrors = [];
page.on('pageerror', (e) => pageErrors.push(String(e)));
let shot = 0;
const screenshot = async (name, p = page) => {
  const file = path.join(outDir, `${String(++shot).padStart(2, '0')}-${name}.png`);
  await p.screenshot({ path: file });
};
const text = (sel, p = page) => p.locator(sel).innerText();
const nodes = async (p = page) => Number(await text('#nodes', p));
const waitStatus = (status, p = page) => p.waitForFunction((s) => document.getElementById('status').dataset.status === s, status, { timeout: 120000, polling: 100 });

await page.goto(url);
await page.waitForFunction(() => document.body.dataset.ready === '1', null, { timeout: 120000, polling: 100 });
await check('the page loads without errors and hides the token', async () => {
  assert.deepEqual(pageErrors, []);
  assert.equal(new URL(page.url()).search, '');
});
await check('the property panel lists every registered property with its defaults', async () => {
  const names = await page.locator('#properties input[data-property]').evaluateAll((els) => els.map((e) => e.dataset.property));
  const info = await (await call('/api/info', { headers: { 'X-Tendrilla-Token': token } })).json();
  assert.ok(names.length >= 30, String(names.length));
  assert.deepEqual(names, info.properties.map((p) => p.name));
  const ivysize = info.properties.find((p) => p.name === 'ivysize');
  assert.equal(ivysize.commandDefault, '1');
  assert.ok(ivysize.meaning.length > 0);
});
await screenshot('loaded');

// Clicks on the mesh: points of the view tried until two land on the surface.
const box = await page.locator('#view canvas').boundingBox();
const candidates = [[0.5, 0.62], [0.42, 0.7], [0.58, 0.7], [0.35, 0.55], [0.65, 0.55], [0.5, 0.5], [0.3, 0.75], [0.7, 0.75], [0.5, 0.8]];
let placed = 0;
for (const [fx, fy] of candidates) {
  if (placed === 2) break;
  const n = (await state()).options.seeds.length;
  await page.mouse.click(box.x + box.width * fx, box.y + box.height * fy);
  // A click on the surface sends the new list; one beside it sends nothing.
  await page.waitForFunction(() => (document.body.dataset.seedEdits || '0') === '0', null, { timeout: 120000, polling: 50 });
  if ((await state()).options.seeds.length > n) placed++;
}
await check('two clicks on the mesh add two seeds, listed on the page', async () => {
  assert.equal(placed, 2);
  assert.equal(await page.locator('#seedList li').count(), 2);
});
await screenshot('two-seeds');

// A short, repeatable run.
await page.fill('#iterations', '60');
await page.locator('#iterations').dispatchEvent('change');
await page.fill('#randomSeed', '7');
await page.locator('#randomSeed').dispatchEvent('change');
await page.locator('#prop-useMultiCore').uncheck();
await check('run settings reach the server', async () => {
  await until(async () => (await state()).options.set.useMultiCore !== undefined);
  const o = (await state()).options;
  assert.equal(o.iterations, 60);
  assert.equal(o.randomSeed, 7);
  assert.equal(o.set.useMultiCore, 'false');
});

// Step from idle starts the grow paused after one iteration; each Step grows one more; Grow resumes.
// (A grow this size is over in a moment: Pause would race it.)
await page.click('#step');
await waitStatus('paused');
await check('Step starts a paused grow and grows one iteration at a time', async () => {
  const it = Number(await text('#iteration'));
  const frames = Number(await page.evaluate(() => document.body.dataset.frames));
  await page.click('#step');
  await page.waitForFunction(([i, f]) => Number(document.getElementById('iteration').textContent) !== i && Number(document.body.dataset.frames) > f, [it, frames], { timeout: 120000, polling: 100 });
  assert.equal(Number(await text('#iteration')), it + 1);
  await waitStatus('paused');
});
await screenshot('growing-paused');
await page.click('#grow');
await page.waitForFunction(() => Number(document.getElementById('nodes').textContent) > 2, null, { timeout: 120000, polling: 100 });
await check('Grow: the node count shown rises', async () => assert.ok((await nodes()) > 2));
await waitStatus('idle');
await page.waitForFunction(() => /roots \d+, nodes [1-9]/.test(document.getElementById('summary').textContent), null, { timeout: 120000, polling: 100 });
await page.waitForTimeout(500);
await screenshot('grown');
const first = await state();
await check('the grown result is drawn at the climb\'s scale', async () => {
  await page.waitForFunction(() => document.body.dataset.resultExtent, null, { timeout: 120000, polling: 100 });
  const extent = Number(await page.evaluate(() => document.body.dataset.resultExtent));
  const c = (await (await call('/api/info', { headers: { 'X-Tendrilla-Token': token } })).json()).climb;
  const diagonal = Math.hypot(c.hi[0] - c.lo[0], c.hi[1] - c.lo[1], c.hi[2] - c.lo[2]);
  // The GLB holds the climb too: the box of what is drawn is the climb's, give or take the ivy.
  assert.ok(extent > 0.9 * diagonal && extent < 1.5 * diagonal, `${extent} against the climb's ${diagonal}`);
});
await check('the run grew from both seeds with the settings given, and built nothing', async () => {
  assert.equal(first.summary.seeds.length, 2);
  assert.deepEqual(first.summary.iterations, [60, 60]);
  assert.ok(first.summary.nodes > 10, JSON.stringify(first.summary));
  assert.equal(first.summary.leaves, 0);
  assert.equal(first.summary.triangles, 0);
  assert.deepEqual(first.built, { instancing: 'gpu', branches: false, leaves: null, splines: false });
  assert.match(await text('#exportContents'), /climb only/);
  assert.equal(await page.evaluate(() => document.body.dataset.resultKinds), '');
  // The growth preview holds every strand of both ivies, not only the last one's.
  assert.equal(Number(await page.evaluate(() => document.body.dataset.liveRoots)), first.summary.roots);
});

// Branches, leaves and splines: each built on request, added to what was built before, with the
// same growth (the same nodes), its figures in the summary and its meshes in the view.
const figures = (t) => (t.match(/roots \d+, nodes \d+, leaves \d+, triangles \d+/) || [null])[0];
const builds = [
  ['drawBranches', 'branches', (s) => s.triangles > 0 && s.leaves === 0],
  ['drawLeaves', 'branches,leaves', (s) => s.leaves > 0],
  ['drawSplines', 'branches,leaves,splines', (s) => s.leaves > 0],
];
let built = first;
for (const [button, kinds, figuresOk] of builds) {
  const before = built;
  await page.click('#' + button);
  await page.waitForFunction(([v, k]) => document.getElementById('status').dataset.status === 'idle' && Number(document.getElementById('exportGlb').href.split('v=')[1]) > v && document.body.dataset.resultKinds === k,
    [before.result, kinds], { timeout: 120000, polling: 100 });
  built = await state();
  await check(`${button}: the summary and the view show it, the growth is the same`, async () => {
    assert.equal(built.summary.nodes, first.summary.nodes);
    assert.equal(built.summary.roots, first.summary.roots);
    assert.ok(figuresOk(built.summary), figures(built.summary.text));
    assert.ok(built.summary.triangles >= before.summary.triangles);
    assert.equal(await page.locator('#built').getAttribute('data-built'), kinds.replace('leaves', 'leaves (instance)'));
    assert.match(await text('#summary'), new RegExp(figures(built.summary.text)));
  });
}
await page.waitForTimeout(300);
await screenshot('built');

// Export: the browser downloads the GLB, and the Khronos validator passes it.
await check('Export downloads a GLB that the glTF validator passes', async () => {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportGlb')]);
  const file = path.join(outDir, 'exported.glb');
  await download.saveAs(file);
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), { maxIssues: 0 });
  for (const m of report.issues.messages.filter((x) => x.severity === 0)) console.log('  ', m.code, m.pointer, m.message);
  assert.equal(report.issues.numErrors, 0);
  assert.ok(report.info.totalTriangleCount > 0);
  const bytes = fs.readFileSync(file);
  const doc = JSON.parse(bytes.subarray(20, 20 + bytes.readUInt32LE(12)).toString('utf8'));
  const names = doc.nodes.map((n) => n.name || '');
  for (const re of [/^ivyBranch/, /^ivyLeaves/, /^Ivy_Spline/]) assert.ok(names.some((n) => re.test(n)), names.join(' '));
});
// The recipe downloaded with it grows the same ivy with the command, and starts a viewer.
const recipeFile = path.join(outDir, 'exported.recipe.json');
await check('Export downloads a recipe that `grow --recipe` reproduces', async () => {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportRecipe')]);
  await download.saveAs(recipeFile);
  const recipe = JSON.parse(fs.readFileSync(recipeFile, 'utf8'));
  assert.equal(recipe.format, 'tendrilla-recipe');
  assert.equal(recipe.random_seed, 7);
  assert.equal(recipe.leaves, 'instance');
  assert.ok(recipe.set.includes('useMultiCore=false'), JSON.stringify(recipe.set));
  const grown = await run(command, ['grow', '--recipe', recipeFile, '--out', path.join(outDir, 'from-recipe.glb')]);
  assert.equal(grown.code, 0, grown.err);
  // The command builds everything, as the page did: the same figures, leaves and triangles too.
  assert.ok(figures(built.summary.text), built.summary.text);
  assert.equal(figures(grown.out), figures(built.summary.text), grown.out);
});
await check('`view --recipe` of the downloaded recipe starts with its seeds and settings', async () => {
  await withViewer(['--recipe', recipeFile], async ({ get }) => {
    const o = (await (await get('/api/state')).json()).options;
    assert.deepEqual(o.seeds, built.summary.seeds);
    assert.equal(o.iterations, 60);
    assert.equal(o.randomSeed, 7);
    assert.deepEqual(o.set, built.options.set);
  });
});

// A property change shows in the next growth: ivysize scales the growth step.
await page.fill('#prop-ivysize', '2');
await page.locator('#prop-ivysize').dispatchEvent('change');
await until(async () => (await state()).options.set.ivysize === '2');
await check('a changed property is marked and refused values are shown', async () => {
  assert.ok(await page.locator('#prop-ivysize').evaluate((e) => e.classList.contains('changed')));
  await page.fill('#prop-branchsize', 'abc');
  await page.locator('#prop-branchsize').dispatchEvent('change');
  await page.waitForFunction(() => document.getElementById('message').classList.contains('error'), null, { timeout: 120000, polling: 100 });
  assert.match(await text('#message'), /not a finite number/);
});
await page.click('#grow');
await page.waitForFunction((v) => document.getElementById('status').dataset.status === 'idle' && /nodes [1-9]/.test(document.getElementById('summary').textContent) && document.getElementById('exportGlb').href.endsWith('v=' + v), built.result + 1, { timeout: 120000, polling: 100 });
const second = await state();
await page.click('#drawBranches');
await page.waitForFunction(() => document.getElementById('status').dataset.status === 'idle' && document.body.dataset.resultKinds === 'branches', null, { timeout: 120000, polling: 100 });
await page.waitForTimeout(300);
await screenshot('grown-ivysize-2');
await check('the next growth uses the changed property (twice the step)', async () => {
  assert.equal(second.options.set.ivysize, '2');
  assert.ok(Math.abs(second.summary.stepLength / first.summary.stepLength - 2) < 1e-4, `${first.summary.stepLength} -> ${second.summary.stepLength}`);
  assert.notEqual(second.summary.nodes, 0);
});

// A second page and a reload see the current state.
const other = await context.newPage();
await other.goto(url);
await other.waitForFunction(() => document.body.dataset.ready === '1', null, { timeout: 120000, polling: 100 });
await check('a second page sees the seeds, the settings and the summary', async () => {
  assert.equal(await other.locator('#seedList li').count(), 2);
  assert.equal(await other.inputValue('#prop-ivysize'), '2');
  assert.equal(await text('#summary', other), await text('#summary'));
});
await page.reload();
await page.waitForFunction(() => document.body.dataset.ready === '1', null, { timeout: 120000, polling: 100 });
await check('a reload (cookie, no token in the address) sees the same state', async () => {
  assert.equal(await page.locator('#seedList li').count(), 2);
  assert.equal(await page.inputValue('#iterations'), '60');
});

// A long grow cancelled from the page leaves the server usable.
await page.fill('#iterations', '5000000');
await page.locator('#iterations').dispatchEvent('change');
await until(async () => (await state()).options.iterations === 5000000);
await page.click('#grow');
await waitStatus('growing', other);
console.log('  long growth:', await text('#message'));
await page.waitForFunction(() => Number(document.getElementById('nodes').textContent) > 2, null, { timeout: 120000, polling: 100 });
await check('while growing, the previous result is not offered: exports and builds wait', async () => {
  for (const p of [page, other]) {
    for (const id of ['#exportGlb', '#exportRecipe']) assert.ok(await p.locator(id).evaluate((e) => e.classList.contains('disabled')), id);
    for (const id of ['#drawBranches', '#drawLeaves', '#drawSplines']) assert.ok(await p.locator(id).isDisabled(), id);
  }
  const auth = { headers: { 'X-Tendrilla-Token': token } };
  for (const [res, message] of [[await call('/api/result.glb', auth), /growing/], [await call('/api/recipe.json', auth), /growing/],
    [await post('/api/control', { action: 'drawLeaves' }), /growth has finished/]]) {
    assert.equal(res.status, 409);
    assert.match((await res.json()).error, message);
  }
});
await page.click('#pause');
await waitStatus('paused', other);
await screenshot('long-growth-paused', other);
await page.click('#cancel');
await waitStatus('idle');
await check('Cancel stops a grow in progress; the other page sees it', async () => {
  assert.match(await text('#message'), /cancelled/);
  await waitStatus('idle', other);
  // The grow replaced the result, and was cancelled: there is none, not the one before it.
  assert.ok(await page.locator('#exportGlb').evaluate((e) => e.classList.contains('disabled')));
  const res = await call('/api/result.glb', { headers: { 'X-Tendrilla-Token': token } });
  assert.equal(res.status, 409);
  assert.match((await res.json()).error, /grow first/);
});
await check('the shipped presets are listed, and choosing one sets its values', async () => {
  const shipped = fs.readdirSync(path.join(path.dirname(command), '..', 'share', 'tendrilla', 'presets')).map((f) => f.replace(/\.json$/, '')).sort();
  const listed = await page.$$eval('#preset option', (os) => os.map((o) => o.value).filter((v) => v));
  assert.ok(shipped.length > 0);
  assert.deepEqual(listed, shipped);
  const file = JSON.parse(fs.readFileSync(path.join(path.dirname(command), '..', 'share', 'tendrilla', 'presets', 'dense-wall.json'), 'utf8'));
  await page.selectOption('#preset', 'dense-wall');
  await until(async () => (await state()).options.set.adhesionweight !== undefined);
  const set = (await state()).options.set;
  assert.deepEqual(Object.keys(set).sort(), Object.keys(file.properties).sort());
  for (const [k, v] of Object.entries(file.properties)) assert.equal(Number(set[k]), v, k);
});
await other.close();
await page.close();
await check('closing the pages leaves the server usable', async () => {
  const res = await post('/api/seeds', { seeds: second.options.seeds.slice(0, 1) });
  assert.equal(res.status, 200);
  assert.equal((await res.json()).options.seeds.length, 1);
});
await check('the page fetched nothing from outside the server', async () => assert.deepEqual(foreign, []));
await check('no script errors on the pages', async () => assert.deepEqual(pageErrors, []));

// A Y-up climb (an OBJ by convention) and a recipe that reads it Z-up: the page is drawn, and seeds
// are given, in the host's Z-up frame as the growth sees the climb; recipes keep the file's frame.
// A slab 1 wide, 4 long and 0.2 thick in the file's coordinates.
const slab = path.join(outDir, 'slab.obj');
fs.writeFileSync(slab, ['v 0 0 0', 'v 1 0 0', 'v 1 4 0', 'v 0 4 0', 'v 0 0 0.2', 'v 1 0 0.2', 'v 1 4 0.2', 'v 0 4 0.2',
  'f 1 4 3 2', 'f 5 6 7 8', 'f 1 2 6 5', 'f 2 3 7 6', 'f 3 4 8 7', 'f 4 1 5 8', ''].join('\n'));
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1e-5);
const slabRecipe = path.join(outDir, 'slab.recipe.json');
await check('a Y-up climb: drawn Z-up, a clicked seed grows where it was clicked and is kept Y-up in the recipe', async () => {
  await withViewer(['--climb', slab], async ({ get, send, stderr }) => {
    const c = (await (await get('/api/info')).json()).climb;
    assert.equal(c.up, 'y');
    assert.ok(near(c.lo, [0, -0.2, 0]) && near(c.hi, [1, 0, 4]), JSON.stringify(c));
    // On the slab's front face (file z = 0.2), half-way up.
    assert.equal((await send('/api/seeds', { seeds: [[0.5, -0.2, 2]] })).status, 200);
    assert.equal((await send('/api/options', { iterations: 10, randomSeed: 3 })).status, 200);
    assert.equal((await send('/api/control', { action: 'grow' })).status, 200);
    let s;
    await until(async () => (s = await (await get('/api/state')).json()).status === 'idle' && s.result);
    assert.ok(near(s.options.seeds[0], [0.5, -0.2, 2]) && near(s.summary.seeds[0], [0.5, -0.2, 2]), JSON.stringify(s.options.seeds));
    assert.doesNotMatch(stderr(), /from the surface/);
    const recipe = await (await get('/api/recipe.json')).json();
    assert.equal(recipe.up, 'auto');
    assert.ok(near(recipe.seeds[0], [0.5, 2, 0.2]), JSON.stringify(recipe.seeds));
    // The recipe read Z-up, as `grow --up z` would.
    recipe.up = 'z';
    recipe.seeds = [[0.5, 2, 0.2]];
    fs.writeFileSync(slabRecipe, JSON.stringify(recipe));
  });
});
await check('`view --recipe` draws the climb with the recipe\'s up axis, as its growth reads it', async () => {
  await withViewer(['--recipe', slabRecipe], async ({ get, send }) => {
    const c = (await (await get('/api/info')).json()).climb;
    assert.equal(c.up, 'z');
    assert.ok(near(c.lo, [0, 0, 0]) && near(c.hi, [1, 4, 0.2]), JSON.stringify(c));
    const s = await (await get('/api/state')).json();
    assert.ok(near(s.options.seeds[0], [0.5, 2, 0.2]), JSON.stringify(s.options.seeds));
    assert.equal((await send('/api/control', { action: 'grow' })).status, 200);
    let g;
    await until(async () => (g = await (await get('/api/state')).json()).status === 'idle' && g.result);
    assert.ok(near(g.summary.seeds[0], [0.5, 2, 0.2]) && g.summary.nodes > 1, g.message);
  });
});

await check('Ctrl-C during a grow, with a page\'s event stream open, stops the server with exit code 0', async () => {
  const code = await withViewer([], async ({ get, send }) => {
    assert.equal((await send('/api/options', { iterations: 5000000 })).status, 200);
    assert.equal((await send('/api/control', { action: 'grow' })).status, 200);
    const events = (await get('/api/events')).body.getReader();
    let text = '';
    while (!/"nodes":([3-9]|\d\d)/.test(text)) text += new TextDecoder().decode((await events.read()).value);
  }, { ...process.env, TENDRILLA_MEMORY_BUDGET: '100T' });
  assert.equal(code, 0);
});

// Another climb file sent from the page: read by --climb's importer; a second page follows; the
// recipe names the file as the page sent it. Bad uploads get a 4xx and change nothing.
await check('an upload from the page replaces the climb, on every page, and its recipe regrows beside the file', async () => {
  await withViewer([], async ({ get, send, url }) => {
    const pages = [await context.newPage(), await context.newPage()];
    const errors = [];
    for (const p of pages) {
      p.on('pageerror', (e) => errors.push(String(e)));
      await p.goto(url);
      await p.waitForFunction(() => document.body.dataset.ready === '1', null, { timeout: 120000, polling: 100 });
    }
    await pages[0].setInputFiles('#upload', slab);
    for (const p of pages) await p.waitForFunction(() => /slab\.obj: 12 triangles/.test(document.getElementById('climbInfo').textContent) && document.body.dataset.ready === '1', null, { timeout: 120000, polling: 100 });
    const c = (await (await get('/api/info')).json()).climb;
    assert.equal(c.file, 'slab.obj');
    assert.ok(near(c.hi, [1, 0, 4]), JSON.stringify(c));
    assert.deepEqual((await (await get('/api/state')).json()).options.seeds, []);
    assert.equal((await send('/api/seeds', { seeds: [[0.5, -0.2, 2]] })).status, 200);
    assert.equal((await send('/api/options', { iterations: 10, randomSeed: 3 })).status, 200);
    assert.equal((await send('/api/control', { action: 'grow' })).status, 200);
    let s;
    await until(async () => (s = await (await get('/api/state')).json()).status === 'idle' && s.result);
    const recipe = await (await get('/api/recipe.json')).json();
    assert.equal(recipe.climb.file, 'slab.obj');
    const file = path.join(outDir, 'uploaded.recipe.json');
    fs.writeFileSync(file, JSON.stringify(recipe));
    const grown = await run(command, ['grow', '--recipe', file, '--out', path.join(outDir, 'uploaded.glb')]);
    assert.equal(grown.code, 0, grown.err);
    assert.match(grown.out, new RegExp(`nodes ${s.summary.nodes},`));
    assert.deepEqual(errors, []);
    for (const p of pages) await p.close();
  });
});
await check('bad uploads get a 4xx with a message and change nothing', async () => {
  await withViewer([], async ({ get, upload, origin: o, token: t }) => {
    const before = await (await get('/api/info')).json();
    const beforeState = await (await get('/api/state')).json();
    // A declared length beyond the limit is refused before any byte is read.
    const declared = () => new Promise((resolve, reject) => {
      const u = new URL(o);
      const req = http.request({ host: u.hostname, port: u.port, method: 'POST', path: '/api/climb?name=big.obj',
        headers: { 'X-Tendrilla-Token': t, 'Content-Type': 'application/octet-stream', 'Content-Length': String(before.maxUpload + 1) } }, (res) => {
        let body = '';
        res.on('data', (d) => { body += d; });
        res.on('end', () => resolve({ status: res.status || res.statusCode, json: async () => JSON.parse(body) }));
      });
      req.on('error', reject);
      req.write('v 0 0 0\n');
      req.end();
    });
    const cases = [
      ['not a scene', () => upload('broken.obj', 'this is no mesh\n'), 400, /broken\.obj/],
      ['an unsupported format', () => upload('notes.txt', 'hello'), 400, /unsupported format/],
      ['an empty file', () => upload('empty.obj', ''), 400, /empty/],
      ['no name', () => upload('', fs.readFileSync(slab)), 400, /name/],
      ['a name that is a folder', () => upload('../', fs.readFileSync(slab)), 400, /name/],
      ['JSON instead of a file', () => upload('slab.obj', fs.readFileSync(slab), { 'Content-Type': 'application/json' }), 415, /octet-stream/],
      ['from another site', () => upload('slab.obj', fs.readFileSync(slab), { Origin: 'http://attacker.example' }), 403, /cross-origin/],
      ['without the token header', () => fetch(o + '/api/climb?name=slab.obj&token=' + t, { method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: fs.readFileSync(slab) }), 403, /header/],
      ['larger than the limit', declared, 413, /upload limit/],
    ];
    for (const [name, sendIt, status, message] of cases) {
      const res = await sendIt();
      assert.equal(res.status, status, name);
      assert.match((await res.json()).error, message, name);
    }
    assert.deepEqual((await (await get('/api/info')).json()).climb, before.climb);
    const after = await (await get('/api/state')).json();
    assert.deepEqual([after.options, after.climbVersion], [beforeState.options, beforeState.climbVersion]);
    // A path in the name is only a name: the file stays in the viewer's own folder.
    const res = await upload('../../escape.obj', fs.readFileSync(slab));
    assert.equal(res.status, 200, await res.text());
    assert.equal((await (await get('/api/info')).json()).climb.file, 'escape.obj');
  });
});
await browser.close();

// Ctrl-C stops the server cleanly.
server.child.kill('SIGINT');
const end = await server.exited;
await check('the server stops on SIGINT with exit code 0', async () => assert.deepEqual(end, { code: 0, signal: null }));
finish();
