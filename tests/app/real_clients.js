// Grows a small run with the command, writes it in one format and loads the file in two readers of
// other people: three.js's loader for the format in headless Chromium and Assimp (`assimp info`).
// Both must find every triangle of the run, the scene the right way up and at its physical size;
// three.js must find the leaf texture and alpha cut, and no leaf triangle whose front (winding and
// stored normal) looks at the climb surface. Saves a picture of what three.js shows.
// Usage: node real_clients.js --cmd TENDRILLA --probe ASSIMP_PROBE --root REPO --dir OUT --format EXT
//        [--climb FILE] [--validator DIR] [-- extra grow arguments]
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const args = process.argv.slice(2);
const opt = {};
let extra = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--') { extra = args.slice(i + 1); break; }
  opt[args[i].replace(/^--/, '')] = args[++i];
}
// FORMAT is an extension, or EXT-variant ("glb-compress" passes --compress, "glb-animate"
// --animate: the animation is then played in three.js and its last frame compared with the same
// run written without it).
const fmt = opt.format.split('-')[0];
const compressed = opt.format.endsWith('-compress');
const animated = opt.format.endsWith('-animate');
if (compressed) extra.push('--compress');
if (animated) extra.push('--animate', '--animate-seconds', '4');
if (opt.climb) extra.push('--climb', opt.climb);
const dir = path.resolve(opt.dir, opt.format);
fs.rmSync(dir, { recursive: true, force: true });
fs.mkdirSync(dir, { recursive: true });
const out = path.join(dir, 'ivy.' + fmt);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); console.log((ok ? 'ok   ' : 'FAIL ') + what); };

// The run. Its summary gives the triangle counts both readers must find.
const baseArgs = ['grow', '--iterations', '40', '--random-seed', '1', '--set', 'useMultiCore=false', ...extra];
const growArgs = [...baseArgs, '--out', out];
const summary = execFileSync(opt.cmd, growArgs, { encoding: 'utf8' });
const ivyTris = Number(/triangles (\d+)/.exec(summary)[1]);
const climbTris = Number(/climb mesh: (\d+) triangles/.exec(summary)[1]);
const expectedTris = ivyTris + climbTris;
console.log(`run: ${ivyTris} ivy triangles, ${climbTris} climb triangles`);

// Physical size (metres) the readers must find. The built-in wall: the lawn's width and the
// coping's top (ivy may reach a little above it). A --climb file declares no unit here (OBJ, PLY):
// its numbers are metres, its box read by Assimp, Y-up; the ivy stays close to it.
// sceneM: the scene unit in metres, which OBJ and PLY are written in.
let heightM = 2.32, widthM = 5.6, heightTol = 0.12, widthTol = 0.03, sceneM = 0.01;
if (opt.climb) {
  const r = JSON.parse(execFileSync(opt.probe, [opt.climb], { encoding: 'utf8' }));
  heightM = r.max[1] - r.min[1];
  widthM = r.max[0] - r.min[0];
  heightTol = widthTol = 0.25;
  sceneM = 1;
}
const near = (v, want, tol) => v >= want * 0.999 && v <= want * (1 + tol);

// Assimp, through the library: triangles of every node, the world box in the unit Assimp leaves it
// in (it applies Collada's unit and leaves FBX in the file's, centimetres here). Assimp does not
// read EXT_mesh_gpu_instancing (glTF is given to it with plain nodes) nor EXT_meshopt_compression.
if (!compressed) {
  let file = out;
  if (fmt === 'glb' || fmt === 'gltf') {
    file = path.join(dir, 'plain.' + fmt);
    execFileSync(opt.cmd, [...baseArgs, '--out', file, '--instancing', 'nodes'], { encoding: 'utf8' });
  }
  const r = JSON.parse(execFileSync(opt.probe, [file], { encoding: 'utf8' }));
  const assimpScale = { glb: 1, gltf: 1, dae: 1, fbx: 0.01, obj: sceneM, ply: sceneM }[fmt];
  check(r.triangles === expectedTris, `assimp: ${r.triangles} triangles, the run made ${expectedTris}`);
  const h = (r.max[1] - r.min[1]) * assimpScale, w = (r.max[0] - r.min[0]) * assimpScale;
  check(near(h, heightM, heightTol) && near(w, widthM, widthTol), `assimp: Y-up box ${w.toFixed(3)} x ${h.toFixed(3)} m, want ${widthM} x ${heightM}`);
  if (fmt !== 'ply') {
    const leaf = r.materials.find((m) => /ivyLeaf/.test(m.name));
    check(leaf && leaf.texture !== '', 'assimp: the leaf material has its texture');
    if (leaf && !leaf.texture.startsWith('*')) check(fs.existsSync(path.join(dir, leaf.texture)), `assimp: ${leaf.texture} is there`);
  }
}

// The Khronos validator: no errors, no warnings, no unused objects (but the instancing extension's
// own accessors, which this validator does not know).
if ((fmt === 'glb' || fmt === 'gltf') && opt.validator) {
  const report = JSON.parse(execFileSync('node', [path.join(__dirname, 'validate_gltf.js'), opt.validator, out, '--json'], { encoding: 'utf8' }));
  const doc = report.doc;
  const instanceAccessors = new Set();
  for (const n of doc.nodes || []) {
    const ext = n.extensions && n.extensions.EXT_mesh_gpu_instancing;
    if (ext) for (const a of Object.values(ext.attributes)) instanceAccessors.add(`/accessors/${a}`);
  }
  // The climb mesh keeps the coordinates its file gave it even where its material has no texture.
  const climbUV = (p) => {
    const m = /^\/meshes\/(\d+)\/primitives\/\d+\/attributes\/TEXCOORD_0$/.exec(p || '');
    return m && !/^ivy/i.test(doc.meshes[Number(m[1])].name || '');
  };
  const issues = report.messages.filter((m) => m.severity <= 1 ||
    (m.code === 'UNUSED_OBJECT' && !instanceAccessors.has(m.pointer) && !climbUV(m.pointer)) ||
    (m.code === 'UNSUPPORTED_EXTENSION' && !/EXT_mesh_gpu_instancing|EXT_meshopt_compression/.test(m.message)));
  check(issues.length === 0, 'validator: ' + (issues.map((m) => `${m.code} ${m.pointer || ''}`).join(', ') || 'clean'));
}

// three.js in Chromium: the files and the library come from a server of our own on 127.0.0.1, which
// streams them (a route's reply is one message, too small for the files of a large run).
(async () => {
  const { chromium } = require(path.join(opt.root, 'node_modules', 'playwright-core'));
  const launchArgs = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  if (process.getuid && process.getuid() === 0) launchArgs.push('--no-sandbox');
  const userDir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'tendrilla-chromium-'));
  const browser = await chromium.launchPersistentContext(userDir, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: launchArgs, viewport: { width: 800, height: 600 },
  });
  const types = { js: 'text/javascript', html: 'text/html', png: 'image/png', mtl: 'text/plain' };
  const server = require('http').createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname).slice(1);
    if (rel === 'page.html') { res.writeHead(200, { 'Content-Type': 'text/html' }); return res.end(pageHtml); }
    const top = rel.startsWith('three/') ? path.join(opt.root, 'node_modules') : dir;
    const file = path.resolve(top, rel.startsWith('three/') ? rel : rel.replace(/^files\//, ''));
    if (!file.startsWith(top + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404); return res.end('not found');
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file).slice(1)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const page = await browser.newPage();
    const base = `http://127.0.0.1:${server.address().port}/`;
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(base + 'page.html');
    await page.evaluate(`window.sceneM = ${sceneM}; window.preciseBox = ${animated}`);
    const r = await page.evaluate(`window.inspect(${JSON.stringify(path.basename(out))}, ${JSON.stringify(fmt)})`);
    if (animated) {
      const still = path.join(dir, 'still.' + fmt);
      execFileSync(opt.cmd, [...baseArgs.filter((a, i) => !['--animate', '--animate-seconds'].includes(a) && baseArgs[i - 1] !== '--animate-seconds'), '--out', still]);
      const a = await page.evaluate(`window.playGrowth(${JSON.stringify(path.basename(out))}, ${JSON.stringify(path.basename(still))})`);
      console.log('three.js animation:', JSON.stringify(a));
      check(a.clips === 1 && Math.abs(a.duration - 4) < 1e-3, `three.js: one clip of ${a.duration} s, want 4`);
      check(a.grown[0] < a.grown[a.grown.length - 1] * 0.05, `three.js: ${a.grown[0]} ivy triangles grown at the start`);
      check(a.grown.every((n, i) => i === 0 || n >= a.grown[i - 1]), `three.js: grown ivy triangles over time ${a.grown.join(' ')} never fall`);
      check(a.grown[a.grown.length - 1] === a.stillTriangles, `three.js: ${a.grown[a.grown.length - 1]} ivy triangles at the end, the still file ${a.stillTriangles}`);
      check(a.endBox.every((v, i) => Math.abs(v - a.stillBox[i]) < 1e-4), `three.js: box at the end ${a.endBox} is the still file's ${a.stillBox}`);
    }
    check(errors.length === 0, 'three.js: no page errors ' + errors.join('; '));
    console.log('three.js:', JSON.stringify({ ...r, materials: undefined }));
    check(r.triangles === expectedTris, `three.js: ${r.triangles} triangles, the run made ${expectedTris}`);
    if (fmt === 'ply') {
      const age = await page.evaluate('window.plyAge');
      check(age && age.min >= 0 && age.max > 0 && age.max <= 1, `three.js: the PLY's age property ${JSON.stringify(age)}, want 0..1 and not all 0`);
    }
    const h = r.size[1] * r.unit, w = r.size[0] * r.unit;
    check(near(h, heightM, heightTol) && near(w, widthM, widthTol), `three.js: Y-up box ${w.toFixed(3)} x ${h.toFixed(3)} m, want ${widthM} x ${heightM}`);
    if (fmt !== 'ply') {
      const leaf = r.materials.find((m) => /ivyLeaf/.test(m.name));
      check(!!leaf, 'three.js: leaf material found: ' + r.materials.map((m) => m.name).join(', '));
      if (leaf) {
        check(leaf.map && leaf.mapWidth > 0, 'three.js: leaf texture loaded');
        check(leaf.repeat.every((v) => v === 1), `three.js: leaf texture repeat ${JSON.stringify(leaf.repeat)}, want [1,1]`);
        check(leaf.alphaTest > 0 || leaf.transparent, 'three.js: leaf alpha cut');
      }
      check(r.leafTriangles > 0, `three.js: ${r.leafTriangles} leaf triangles`);
      check(r.leavesFacingIn === 0, `three.js: ${r.leavesFacingIn} leaf triangles face the climb surface`);
      check(r.normalsAgainstWinding === 0, `three.js: ${r.normalsAgainstWinding} leaf normals against their winding`);
      const bark = r.materials.find((m) => /ivyBark/.test(m.name));
      check(bark && !bark.vertexColors, 'three.js: bark not multiplied by vertex colours');
    }
    await page.screenshot({ path: path.join(dir, 'three.png') });
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(userDir, { recursive: true, force: true });
  }
  if (failures.length) { console.log(`${failures.length} failed`); process.exit(1); }
})().catch((e) => { console.error(e); process.exit(2); });

const pageHtml = `<!doctype html><html><body style="margin:0"><script type="importmap">
{"imports": {"three": "/three/build/three.module.js", "three/addons/": "/three/examples/jsm/"}}
</script><script type="module">
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { MeshoptDecoder } from 'three/addons/libs/meshopt_decoder.module.js';
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { MTLLoader } from 'three/addons/loaders/MTLLoader.js';
import { FBXLoader } from 'three/addons/loaders/FBXLoader.js';
import { PLYLoader } from 'three/addons/loaders/PLYLoader.js';
import { ColladaLoader } from 'three/addons/loaders/ColladaLoader.js';

async function load(name, fmt) {
  const url = '/files/' + name;
  if (fmt === 'glb' || fmt === 'gltf') {
    const l = new GLTFLoader(); l.setMeshoptDecoder(MeshoptDecoder);
    const g = await l.loadAsync(url); return { root: g.scene, unit: 1 };
  }
  if (fmt === 'obj') {
    const text = await (await fetch(url)).text();
    const lib = /^mtllib (.+)$/m.exec(text);
    const l = new OBJLoader();
    if (lib) { const m = await new MTLLoader().setPath('/files/').loadAsync(lib[1].trim()); m.preload(); l.setMaterials(m); }
    return { root: l.parse(text), unit: window.sceneM };
  }
  if (fmt.startsWith('fbx')) {
    const root = await new FBXLoader().loadAsync(url);
    return { root, unit: (root.userData.unitScaleFactor || 1) / 100 };
  }
  if (fmt === 'ply') {
    // The growth age is a custom vertex property, which the loader reads when asked for it.
    const loader = new PLYLoader();
    loader.setCustomPropertyNameMapping({ age: ['age'] });
    const g = await loader.loadAsync(url);
    const a = g.getAttribute('age');
    window.plyAge = a ? a.array.reduce((m, v) => ({ min: Math.min(m.min, v), max: Math.max(m.max, v) }), { min: Infinity, max: -Infinity }) : null;
    return { root: new THREE.Mesh(g, new THREE.MeshStandardMaterial({ vertexColors: g.hasAttribute('color') })), unit: window.sceneM };
  }
  if (fmt === 'dae') { const c = await new ColladaLoader().loadAsync(url); return { root: c.scene, unit: 1 }; }
}

// World-space triangles of a mesh (every instance of an instanced one), front by winding, with
// the stored normals of the corners.
function triangles(mesh, each) {
  const g = mesh.geometry, pos = g.attributes.position, nor = g.attributes.normal, idx = g.index;
  const count = idx ? idx.count : pos.count;
  const start = g.drawRange.start, end = Math.min(count, start + g.drawRange.count);
  const instances = mesh.isInstancedMesh ? mesh.count : 1;
  const m = new THREE.Matrix4(), im = new THREE.Matrix4(), nm = new THREE.Matrix3();
  const v = [0, 1, 2].map(() => new THREE.Vector3()), n = [0, 1, 2].map(() => new THREE.Vector3());
  for (let k = 0; k < instances; ++k) {
    m.copy(mesh.matrixWorld);
    if (mesh.isInstancedMesh) { mesh.getMatrixAt(k, im); m.multiply(im); }
    nm.getNormalMatrix(m);
    const flip = m.determinant() < 0;
    for (let i = start; i + 2 < end; i += 3) {
      for (let c = 0; c < 3; ++c) {
        const j = idx ? idx.getX(i + c) : i + c;
        v[c].fromBufferAttribute(pos, j).applyMatrix4(m);
        if (nor) n[c].fromBufferAttribute(nor, j).applyMatrix3(nm);
      }
      each(flip ? [v[0], v[2], v[1]] : v, nor ? n : null);
    }
  }
}

// Ivy triangles of a loaded scene that have grown (not shrunk to a point or a line by their morph
// target), and the box of every vertex as the morph targets place it.
function grownIvy(root) {
  root.updateMatrixWorld(true);
  let grown = 0;
  const box = new THREE.Box3(), p = new THREE.Vector3(), m = new THREE.Vector3(), im = new THREE.Matrix4(), w = new THREE.Matrix4();
  const at = (o, i, v) => {
    v.fromBufferAttribute(o.geometry.attributes.position, i);
    const morphs = o.geometry.morphAttributes.position, infl = o.morphTargetInfluences;
    if (morphs && infl) for (let k = 0; k < morphs.length; ++k) if (infl[k]) v.addScaledVector(m.fromBufferAttribute(morphs[k], i), infl[k]);
    return v;
  };
  root.traverse((o) => {
    if (!o.isMesh && !o.isLine) return;
    const g = o.geometry, pos = g.attributes.position, idx = g.index;
    const instances = o.isInstancedMesh ? o.count : 1;
    const ivy = /^ivy(Bark|Leaf)/.test([].concat(o.material)[0].name);
    for (let k = 0; k < instances; ++k) {
      w.copy(o.matrixWorld);
      if (o.isInstancedMesh) { o.getMatrixAt(k, im); w.multiply(im); }
      const world = [];
      for (let i = 0; i < pos.count; ++i) { world.push(at(o, i, p).applyMatrix4(w).clone()); box.expandByPoint(world[i]); }
      if (!o.isMesh || !ivy) continue;
      const count = idx ? idx.count : pos.count;
      const e1 = new THREE.Vector3(), e2 = new THREE.Vector3();
      for (let i = 0; i + 2 < count; i += 3) {
        const a = world[idx ? idx.getX(i) : i], b = world[idx ? idx.getX(i + 1) : i + 1], c = world[idx ? idx.getX(i + 2) : i + 2];
        if (e1.subVectors(b, a).cross(e2.subVectors(c, a)).lengthSq() > 1e-20) ++grown;
      }
    }
  });
  return { grown, box: [...box.min.toArray(), ...box.max.toArray()] };
}

// Plays the file's growth animation to its end in an AnimationMixer, counting grown ivy triangles
// on the way, and compares the last frame with the file written without the animation.
window.playGrowth = async (name, stillName) => {
  const g = await new GLTFLoader().loadAsync('/files/' + name);
  const clip = g.animations[0];
  const mixer = new THREE.AnimationMixer(g.scene);
  const action = mixer.clipAction(clip);
  action.setLoop(THREE.LoopOnce, 1);
  action.clampWhenFinished = true;
  action.play();
  const grown = [];
  let end = null;
  for (let k = 0; k <= 8; ++k) {
    mixer.setTime(clip.duration * k / 8);
    end = grownIvy(g.scene);
    grown.push(end.grown);
  }
  const still = grownIvy((await new GLTFLoader().loadAsync('/files/' + stillName)).scene);
  return { clips: g.animations.length, duration: clip.duration, grown, endBox: end.box, stillTriangles: still.grown, stillBox: still.box };
};

window.inspect = async (name, fmt) => {
  const { root, unit } = await load(name, fmt);
  // Textures load after the model: wait for their images (half a minute at most, on a busy machine).
  for (let tries = 0; tries < 600; ++tries) {
    let waiting = false;
    root.traverse((o) => {
      if (!o.isMesh) return;
      for (const m of [].concat(o.material))
        for (const t of [m.map, m.alphaMap]) if (t && !(t.image && t.image.width)) waiting = true;
    });
    if (!waiting) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  const scene = new THREE.Scene();
  scene.add(root);
  scene.updateMatrixWorld(true);
  let tris = 0;
  const materials = new Map(), leaves = [], climb = [];
  root.traverse((o) => {
    if (!o.isMesh) return;
    const g = o.geometry, n = (g.index ? g.index.count : g.attributes.position.count) / 3;
    tris += n * (o.isInstancedMesh ? o.count : 1);
    for (const mat of Array.isArray(o.material) ? o.material : [o.material]) materials.set(mat.name, mat);
    const mname = Array.isArray(o.material) ? o.material[0].name : o.material.name;
    if (/ivyLeaf/.test(mname)) leaves.push(o);
    else if (!/ivyBark/.test(mname)) climb.push(o);
  });
  // Morph targets widen three.js's quick box by the sum of their own boxes: the animated file's is
  // taken from the vertices.
  const box = new THREE.Box3().setFromObject(root, window.preciseBox === true);
  const size = box.getSize(new THREE.Vector3());
  // Nearest point of the climb surface to each leaf triangle's centre.
  const surface = [];
  for (const c of climb) triangles(c, (v) => surface.push(new THREE.Triangle(v[0].clone(), v[1].clone(), v[2].clone())));
  let leafTriangles = 0, facingIn = 0, againstWinding = 0;
  const centre = new THREE.Vector3(), q = new THREE.Vector3(), best = new THREE.Vector3(), fn = new THREE.Vector3();
  for (const leaf of leaves) triangles(leaf, (v, n) => {
    ++leafTriangles;
    const t = new THREE.Triangle(v[0], v[1], v[2]);
    t.getMidpoint(centre); t.getNormal(fn);
    let d = Infinity;
    for (const s of surface) { s.closestPointToPoint(centre, q); const e = q.distanceToSquared(centre); if (e < d) { d = e; best.copy(q); } }
    const to = best.sub(centre);
    // Clearly towards it: a leaf that dips into the surface or sits in a corner has its nearest
    // point nearly in its own plane or two nearly equal ones, where rounding in another reader's
    // transforms (or a quantized rotation) may pick the other. A centre on the surface (within
    // rounding of the leaf's size) faces neither way.
    const touching = to.length() <= 1e-3 * Math.sqrt(t.getArea());
    if (!touching && fn.dot(to) / to.length() > 0.2) ++facingIn;
    if (n && n.some((x) => x.dot(fn) <= 0)) ++againstWinding;
  });
  // A picture from the front, lit from the camera's side.
  const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setSize(800, 600);
  document.body.appendChild(renderer.domElement);
  scene.background = new THREE.Color(0.85, 0.9, 0.95);
  scene.add(new THREE.HemisphereLight(0xffffff, 0x444444, 2.0));
  const sun = new THREE.DirectionalLight(0xffffff, 2.0); sun.position.set(0.3, 1, 1); scene.add(sun);
  const c = box.getCenter(new THREE.Vector3()), r = size.length() * 0.5;
  const cam = new THREE.PerspectiveCamera(40, 800 / 600, r * 0.01, r * 10);
  cam.position.set(c.x + r * 0.35, c.y + r * 0.45, c.z + r * 1.9); cam.lookAt(c);
  renderer.render(scene, cam);
  return {
    triangles: tris, size: size.toArray(), unit, leafTriangles, leavesFacingIn: facingIn, normalsAgainstWinding: againstWinding,
    materials: [...materials.values()].map((m) => ({ name: m.name, map: !!m.map, mapWidth: m.map && m.map.image ? m.map.image.width : 0,
      alphaTest: m.alphaTest, transparent: m.transparent, alphaMap: !!m.alphaMap, repeat: m.map ? m.map.repeat.toArray() : [], vertexColors: m.vertexColors, side: m.side })),
  };
};
</script></body></html>`;
