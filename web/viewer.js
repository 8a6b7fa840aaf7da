// The viewer page: the climb mesh, seeds placed by clicks, the ivy growing live from the server's
// event stream, the property panel generated from the registered interface, and the exports.
import * as THREE from '/lib/three.module.js';
import { OrbitControls } from '/lib/controls/OrbitControls.js';
import { GLTFLoader } from '/lib/loaders/GLTFLoader.js';

const params = new URLSearchParams(location.search);
const token = params.get('token') || sessionStorage.getItem('tendrillaToken') || '';
sessionStorage.setItem('tendrillaToken', token);
// The address bar keeps no token; a reload authenticates with the cookie the server set.
if (params.has('token')) history.replaceState(null, '', '/');

const $ = (id) => document.getElementById(id);

async function api(path, body) {
  const init = { headers: { 'X-Tendrilla-Token': token } };
  if (body !== undefined) {
    init.method = 'POST';
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path, init);
  const type = res.headers.get('Content-Type') || '';
  const data = type.startsWith('application/json') ? await res.json() : await res.arrayBuffer();
  if (!res.ok) throw new Error((data && data.error) || `${res.status} ${res.statusText}`);
  return data;
}

function showMessage(text, isError) {
  const m = $('message');
  m.textContent = text || '';
  m.className = 'message' + (isError ? ' error' : '');
}

// ---- Scene (the host's Z-up frame)
const view = $('view');
const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(window.devicePixelRatio);
view.appendChild(renderer.domElement);
const scene = new THREE.Scene();
scene.background = new THREE.Color(0xdfe8f0);
const camera = new THREE.PerspectiveCamera(45, 1, 0.01, 1000);
camera.up.set(0, 0, 1);
const controls = new OrbitControls(camera, renderer.domElement);
controls.enableDamping = false;
scene.add(new THREE.HemisphereLight(0xffffff, 0x556655, 1.6));
const sun = new THREE.DirectionalLight(0xffffff, 1.8);
sun.position.set(1, -2, 3);
scene.add(sun);

let info = null;
let climbMesh = null;
let diagonal = 1;
const seedGroup = new THREE.Group();
scene.add(seedGroup);
const liveGroup = new THREE.Group();
scene.add(liveGroup);
let resultGroup = null;
let shownResult = 0;
let knownState = 0;
let state = null;
let seeds = [];
let selected = -1;

function resize() {
  const w = view.clientWidth, h = view.clientHeight;
  renderer.setSize(w, h);
  camera.aspect = w / Math.max(h, 1);
  camera.updateProjectionMatrix();
  redraw();
}
window.addEventListener('resize', resize);

function frameClimb(lo, hi) {
  const c = new THREE.Vector3().addVectors(lo, hi).multiplyScalar(0.5);
  diagonal = lo.distanceTo(hi) || 1;
  controls.target.copy(c);
  camera.near = diagonal * 0.001;
  camera.far = diagonal * 100;
  camera.position.set(c.x + diagonal * 0.55, c.y - diagonal * 1.1, c.z + diagonal * 0.45);
  camera.updateProjectionMatrix();
  controls.update();
  sun.position.set(c.x + diagonal, c.y - diagonal * 2, c.z + diagonal * 3);
}

async function loadClimb() {
  const buf = await api('/api/climb');
  const head = new DataView(buf, 0, 12);
  const magic = String.fromCharCode(...new Uint8Array(buf, 0, 4));
  if (magic !== 'TDCM') throw new Error('unexpected climb mesh data');
  const nv = head.getUint32(4, true), nt = head.getUint32(8, true);
  const positions = new Float32Array(buf, 12, nv * 3);
  const indices = new Uint32Array(buf, 12 + nv * 12, nt * 3);
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', new THREE.BufferAttribute(positions, 3));
  g.setIndex(new THREE.BufferAttribute(indices, 1));
  g.computeVertexNormals();
  g.computeBoundingBox();
  climbMesh = new THREE.Mesh(g, new THREE.MeshStandardMaterial({ color: 0xb8b2a6, roughness: 0.9, side: THREE.DoubleSide }));
  scene.add(climbMesh);
  frameClimb(g.boundingBox.min, g.boundingBox.max);
}

// ---- Seeds
const seedMaterial = new THREE.MeshStandardMaterial({ color: 0xff7a00, emissive: 0x552200 });
const selectedMaterial = new THREE.MeshStandardMaterial({ color: 0xe00000, emissive: 0x550000 });
const chosenMaterial = new THREE.MeshStandardMaterial({ color: 0x9a9a9a, transparent: true, opacity: 0.7 });

function drawSeeds() {
  redraw();
  seedGroup.clear();
  const r = diagonal * 0.008;
  const geom = new THREE.SphereGeometry(r, 16, 12);
  seeds.forEach((p, i) => {
    const m = new THREE.Mesh(geom, i === selected ? selectedMaterial : seedMaterial);
    m.position.set(p[0], p[1], p[2]);
    m.userData.seedIndex = i;
    seedGroup.add(m);
  });
  // A seed the command chose on the surface when none was given.
  if (!seeds.length && state && state.summary && state.summary.seedChosen) {
    for (const p of state.summary.seeds) {
      const m = new THREE.Mesh(geom, chosenMaterial);
      m.position.set(p[0], p[1], p[2]);
      seedGroup.add(m);
    }
  }
  const list = $('seedList');
  list.textContent = '';
  seeds.forEach((p, i) => {
    const li = document.createElement('li');
    // In the file's own coordinates, as the summary and `grow --seed` give them.
    const f = info && info.climb.up === 'y' ? [p[0], p[2], -p[1]] : p;
    li.textContent = f.map((v) => v.toPrecision(4)).join(', ');
    if (i === selected) li.className = 'selected';
    li.addEventListener('click', () => { selected = i; drawSeeds(); });
    list.appendChild(li);
  });
  if (!seeds.length) {
    const li = document.createElement('li');
    li.textContent = 'none: a seed is chosen on the surface';
    list.appendChild(li);
  }
}

// Seed edits show at once and go to the server one after another, in order, so that quick
// clicks build on each other; a refused edit brings the server's list back.
let seedQueue = Promise.resolve();
function pendingSeedEdits(d) {
  document.body.dataset.seedEdits = String(Number(document.body.dataset.seedEdits || 0) + d);
}
function sendSeeds(next) {
  seeds = next;
  drawSeeds();
  pendingSeedEdits(+1);
  seedQueue = seedQueue.then(async () => {
    try {
      applyState(await api('/api/seeds', { seeds: next }));
    } catch (e) {
      showMessage(e.message, true);
      applyState(await api('/api/state'));
    } finally {
      pendingSeedEdits(-1);
    }
  });
}

const raycaster = new THREE.Raycaster();
const pointer = new THREE.Vector2();
function pick(event, objects) {
  const rect = renderer.domElement.getBoundingClientRect();
  pointer.x = ((event.clientX - rect.left) / rect.width) * 2 - 1;
  pointer.y = -((event.clientY - rect.top) / rect.height) * 2 + 1;
  raycaster.setFromCamera(pointer, camera);
  return raycaster.intersectObjects(objects, false);
}

let down = null;
let dragging = -1;
renderer.domElement.addEventListener('pointerdown', (e) => {
  if (e.button !== 0) return;
  down = { x: e.clientX, y: e.clientY };
  const hit = pick(e, seedGroup.children.filter((m) => m.userData.seedIndex !== undefined));
  if (hit.length) {
    dragging = hit[0].object.userData.seedIndex;
    selected = dragging;
    controls.enabled = false;
    renderer.domElement.setPointerCapture(e.pointerId);
    drawSeeds();
  }
});
renderer.domElement.addEventListener('pointermove', (e) => {
  if (dragging < 0 || !climbMesh) return;
  const hit = pick(e, [climbMesh]);
  if (hit.length) {
    const p = hit[0].point;
    seeds[dragging] = [p.x, p.y, p.z];
    seedGroup.children[dragging].position.copy(p);
    redraw();
  }
});
renderer.domElement.addEventListener('pointerup', (e) => {
  if (e.button !== 0 || !down) return;
  const moved = Math.hypot(e.clientX - down.x, e.clientY - down.y);
  down = null;
  if (dragging >= 0) {
    dragging = -1;
    controls.enabled = true;
    if (moved > 2) sendSeeds(seeds);
    return;
  }
  if (moved > 4 || !climbMesh) return; // an orbit, not a click
  const hit = pick(e, [climbMesh]);
  if (!hit.length) return;
  const p = hit[0].point;
  selected = seeds.length;
  sendSeeds([...seeds, [p.x, p.y, p.z]]);
});
window.addEventListener('keydown', (e) => {
  if ((e.key === 'Delete' || e.key === 'Backspace') && selected >= 0 && document.activeElement === document.body) {
    const next = seeds.filter((_, i) => i !== selected);
    selected = -1;
    sendSeeds(next);
  }
});
$('clearSeeds').addEventListener('click', () => { selected = -1; sendSeeds([]); });

// ---- Live growth: the preview's node markers and segments
const liveLineMaterial = new THREE.LineBasicMaterial({ color: 0x1f7a1f });
const livePointMaterial = new THREE.PointsMaterial({ color: 0x0b3d0b, size: 3, sizeAttenuation: false });
function drawLive(roots) {
  redraw();
  liveGroup.clear();
  document.body.dataset.liveRoots = String(roots.length);
  let segments = 0, points = 0;
  for (const r of roots) {
    const n = r.length / 3;
    points += n;
    segments += Math.max(n - 1, 0);
  }
  if (!points) return;
  const seg = new Float32Array(segments * 6);
  const pts = new Float32Array(points * 3);
  let s = 0, q = 0;
  for (const r of roots) {
    pts.set(r, q);
    q += r.length;
    for (let i = 0; i + 5 < r.length; i += 3) {
      for (let k = 0; k < 6; ++k) seg[s + k] = r[i + k];
      s += 6;
    }
  }
  const lg = new THREE.BufferGeometry();
  lg.setAttribute('position', new THREE.BufferAttribute(seg, 3));
  liveGroup.add(new THREE.LineSegments(lg, liveLineMaterial));
  const pg = new THREE.BufferGeometry();
  pg.setAttribute('position', new THREE.BufferAttribute(pts, 3));
  liveGroup.add(new THREE.Points(pg, livePointMaterial));
}

// ---- The grown result: the exported GLB itself, turned from glTF's Y-up back to Z-up and from
// metres back to the scene's unit, in which the climb and the seeds are drawn
const kinds = { branches: /^ivybranch/i, leaves: /^ivyleaves/i, splines: /^ivy_spline/i };
function kindOf(obj) {
  for (let o = obj; o; o = o.parent) {
    for (const [k, re] of Object.entries(kinds)) if (re.test(o.name || '')) return k;
  }
  return null;
}
function applyVisibility() {
  redraw();
  if (resultGroup) {
    resultGroup.traverse((o) => {
      if (!o.isMesh && !o.isLine && !o.isLineSegments) return;
      const k = kindOf(o);
      o.visible = k === 'branches' ? $('showBranches').checked : k === 'leaves' ? $('showLeaves').checked
        : k === 'splines' ? $('showSplines').checked : false; // the climb is drawn from its own mesh
    });
  }
  // The branch tubes cover the preview's segments once built.
  const built = state && state.built;
  liveGroup.visible = $('showLive').checked && !(resultGroup && built && built.branches);
}
for (const id of ['showBranches', 'showLeaves', 'showSplines', 'showLive']) $(id).addEventListener('change', applyVisibility);

async function loadResult(version) {
  let buf;
  try {
    buf = await api('/api/result.glb?v=' + version);
  } catch (e) {
    return; // a grow began meanwhile: the next frame tells
  }
  const gltf = await new GLTFLoader().parseAsync(buf, '');
  if (resultGroup) scene.remove(resultGroup);
  resultGroup = new THREE.Group();
  resultGroup.rotation.x = Math.PI / 2;
  const metres = (state && state.summary && state.summary.unitMetres) || 1;
  resultGroup.scale.setScalar(1 / metres);
  resultGroup.add(gltf.scene);
  scene.add(resultGroup);
  const size = new THREE.Box3().setFromObject(resultGroup).getSize(new THREE.Vector3());
  document.body.dataset.resultExtent = String(size.length());
  const found = new Set();
  resultGroup.traverse((o) => { const k = kindOf(o); if (k && (o.isMesh || o.isLine)) found.add(k); });
  document.body.dataset.resultKinds = [...found].sort().join(',');
  shownResult = version;
  applyVisibility();
}
function dropResult() {
  if (resultGroup) scene.remove(resultGroup);
  resultGroup = null;
  shownResult = 0;
  applyVisibility();
}

// ---- State
let climbVersion = 0;
function applyState(s) {
  // Answers can cross: an older state never replaces a newer one.
  if (state && s.stateVersion < knownState) return;
  // Another climb was loaded (here or on another page): the page starts again on it.
  if (climbVersion && s.climbVersion !== climbVersion) { location.reload(); return; }
  climbVersion = s.climbVersion;
  state = s;
  knownState = s.stateVersion;
  seeds = s.options.seeds;
  if (selected >= seeds.length) selected = -1;
  drawSeeds();
  const o = s.options;
  if (document.activeElement !== $('iterations')) $('iterations').value = o.iterations ?? '';
  if (document.activeElement !== $('randomSeed')) $('randomSeed').value = o.randomSeed ?? '';
  $('leaves').value = o.leaves;
  $('instancing').value = o.instancing;
  for (const p of info.properties) {
    const input = document.getElementById('prop-' + p.name);
    if (!input) continue;
    const given = Object.keys(o.set).find((k) => k.toLowerCase() === p.name.toLowerCase());
    input.classList.toggle('changed', given !== undefined);
    if (document.activeElement === input) continue; // not while the user types in it
    const value = given !== undefined ? o.set[given] : (p.commandDefault ?? p.default);
    if (input.type === 'checkbox') input.checked = /^(true|1|yes|on)$/i.test(value);
    else input.value = value;
    input.classList.remove('bad');
  }
  $('summary').textContent = s.summary ? s.summary.text : 'nothing grown yet';
  const parts = [];
  if (s.built) {
    if (s.built.branches) parts.push('branches');
    if (s.built.leaves) parts.push(`leaves (${s.built.leaves})`);
    if (s.built.splines) parts.push('splines');
  }
  $('built').textContent = !s.result ? '' : parts.length ? 'built: ' + parts.join(', ') : 'nothing built yet';
  $('built').dataset.built = parts.join(',');
  const leafNote = s.built && s.built.leaves
    ? (s.built.instancing === 'gpu' ? '; leaf instances as EXT_mesh_gpu_instancing' : '; one node per leaf') : '';
  const instancingNote = s.built && s.built.leaves && s.built.instancing !== o.instancing
    ? ' (the leaf instances choice applies from the next build)' : '';
  $('exportContents').textContent = !s.result ? 'nothing grown yet'
    : parts.length ? 'the GLB holds the climb, ' + parts.join(', ') + leafNote + instancingNote
      : 'the GLB holds the climb only: build branches, leaves or splines first';
  // A refusal shown on the page stays until the server has something new to say.
  if (s.message !== serverMessage) {
    serverMessage = s.message;
    showMessage(s.message, false);
  }
  setStatus(s.status);
}
let serverMessage = null;

// Exports and builds are of a finished result: while a run goes, there is none to offer.
function setResultButtons() {
  const ready = !!(state && state.result) && lastStatus === 'idle';
  $('exportGlb').classList.toggle('disabled', !ready);
  $('exportGlb').href = ready ? '/api/result.glb?v=' + state.result : '#';
  $('exportRecipe').classList.toggle('disabled', !ready);
  $('exportRecipe').href = ready ? '/api/recipe.json?v=' + state.result : '#';
  for (const id of ['drawBranches', 'drawSplines']) $(id).disabled = !ready;
  $('drawLeaves').disabled = !ready || $('leaves').value === 'none';
}

let lastStatus = 'idle';
function setStatus(status) {
  lastStatus = status;
  const el = $('status');
  el.textContent = status;
  el.className = 'status ' + status;
  el.dataset.status = status;
  const running = status !== 'idle';
  $('grow').textContent = status === 'paused' ? 'Resume' : 'Grow';
  $('grow').disabled = status === 'growing' || status === 'building';
  $('pause').disabled = status !== 'growing';
  $('step').disabled = status === 'growing' || status === 'building';
  $('cancel').disabled = !running;
  setResultButtons();
}

async function control(action) {
  try {
    applyState(await api('/api/control', { action }));
  } catch (e) {
    showMessage(e.message, true);
  }
}
for (const a of ['grow', 'pause', 'step', 'cancel', 'reset', 'drawBranches', 'drawLeaves', 'drawSplines']) {
  $(a).addEventListener('click', () => control(a));
}
// Splines are hidden by default; built on purpose, they are shown.
$('drawSplines').addEventListener('click', () => { $('showSplines').checked = true; applyVisibility(); });

async function setOptions(body, input) {
  try {
    applyState(await api('/api/options', body));
    if (input) input.classList.remove('bad');
  } catch (e) {
    showMessage(e.message, true);
    if (input) input.classList.add('bad');
  }
}

function buildPanel() {
  const tbody = document.querySelector('#properties tbody');
  for (const p of info.properties) {
    const tr = document.createElement('tr');
    tr.title = p.meaning || '';
    const name = document.createElement('td');
    name.className = 'name';
    name.innerHTML = '';
    name.append(p.name, ' ');
    const type = document.createElement('span');
    type.className = 'type';
    type.textContent = p.type;
    name.append(type);
    const cell = document.createElement('td');
    cell.className = 'value';
    const input = document.createElement('input');
    input.id = 'prop-' + p.name;
    input.dataset.property = p.name;
    if (p.type === 'boolean' || p.type === 'BOOL' || p.type === 'bool') {
      input.type = 'checkbox';
      input.addEventListener('change', () => setOptions({ set: { [p.name]: input.checked } }, input));
    } else {
      input.type = 'text';
      input.addEventListener('change', () => setOptions({ set: { [p.name]: input.value } }, input));
    }
    const back = document.createElement('button');
    back.textContent = '↺';
    back.title = 'back to the default';
    back.addEventListener('click', () => setOptions({ set: { [p.name]: null } }, input));
    cell.append(input, back);
    const defaults = document.createElement('td');
    defaults.className = 'defaults';
    defaults.textContent = p.default + (p.commandDefault != null ? ' / ' + p.commandDefault : '');
    tr.append(name, cell, defaults);
    tbody.appendChild(tr);
    const meaning = document.createElement('tr');
    meaning.innerHTML = '<td colspan="3" class="small"></td>';
    meaning.firstChild.textContent = p.meaning || '';
    tbody.appendChild(meaning);
  }
  const leaves = $('leaves');
  for (const m of info.leafModes) leaves.add(new Option(m, m));
  leaves.addEventListener('change', () => setOptions({ leaves: leaves.value }));
  $('instancing').addEventListener('change', () => setOptions({ instancing: $('instancing').value }));
  const number = (id, key) => $(id).addEventListener('change', () => {
    const v = $(id).value.trim();
    setOptions({ [key]: v === '' ? null : Number(v) }, $(id));
  });
  number('iterations', 'iterations');
  number('randomSeed', 'randomSeed');
  const preset = $('preset');
  for (const p of info.presets) {
    const option = new Option(p.name, p.name);
    option.title = p.description;
    preset.add(option);
  }
  preset.addEventListener('change', () => {
    const p = info.presets.find((x) => x.name === preset.value);
    if (!p) return;
    const body = { replaceSet: true, set: p.values };
    if (p.iterations !== null) body.iterations = p.iterations;
    setOptions(body);
  });
  $('presetProblems').textContent = info.presetProblems.length ? 'presets not loaded: ' + info.presetProblems.join('; ') : '';
  const c = info.climb;
  $('climbInfo').textContent = `${c.file || 'built-in garden wall'}: ${c.triangles} triangles`;
  $('upload').addEventListener('change', async () => {
    const file = $('upload').files[0];
    if (!file) return;
    if (file.size > info.maxUpload) {
      showMessage(`${file.name} is larger than the upload limit (${info.maxUpload >> 20} MiB)`, true);
      return;
    }
    showMessage('reading ' + file.name + '…', false);
    try {
      const res = await fetch('/api/climb?name=' + encodeURIComponent(file.name), {
        method: 'POST',
        headers: { 'X-Tendrilla-Token': token, 'Content-Type': 'application/octet-stream' },
        body: file,
      });
      const data = await res.json();
      if (!res.ok) throw new Error(data.error || `${res.status} ${res.statusText}`);
      location.reload();
    } catch (e) {
      showMessage(e.message, true);
      $('upload').value = '';
    }
  });
}

// ---- Live updates
function connect() {
  const events = new EventSource('/api/events');
  events.onmessage = async (ev) => {
    const f = JSON.parse(ev.data);
    $('nodes').textContent = f.nodes;
    $('iteration').textContent = f.iteration;
    $('seedNo').textContent = f.seed >= 0 ? `${f.seed + 1}/${f.seeds}` : '–';
    // A build keeps showing the result it adds to until the new one arrives.
    if (f.status !== 'idle' && f.status !== 'building' && resultGroup) dropResult();
    // Before any wait: a later frame's handler may run meanwhile, and must draw last.
    drawLive(f.roots);
    // A new status shows together with its state's message and figures, not before them.
    if (f.state !== knownState) applyState(await api('/api/state'));
    else setStatus(f.status);
    if (f.result && f.result !== shownResult && f.status === 'idle') await loadResult(f.result);
    if (!f.result && resultGroup) dropResult();
    applyVisibility();
    document.body.dataset.frames = String(Number(document.body.dataset.frames || 0) + 1);
  };
  events.onerror = () => { $('status').textContent = 'connection lost: retrying…'; };
}

// Drawn only when something changed: software WebGL would otherwise keep the page busy.
let needsRender = true;
function redraw() { needsRender = true; }
controls.addEventListener('change', redraw);
function animate() {
  requestAnimationFrame(animate);
  if (!needsRender) return;
  needsRender = false;
  renderer.render(scene, camera);
}

async function start() {
  resize();
  try {
    info = await api('/api/info');
    buildPanel();
    await loadClimb();
    applyState(await api('/api/state'));
    if (state.result) await loadResult(state.result);
    connect();
    document.body.dataset.ready = '1';
  } catch (e) {
    showMessage(e.message, true);
  }
  animate();
}
start();
