// Validates a .glb/.gltf with the Khronos validator; prints the issues, exits 1 on any error.
// Usage: node validate_gltf.js VALIDATOR_MODULE_DIR FILE [--json]
// With --json prints the messages and the file's JSON as one object instead.
const fs = require('fs');
const path = require('path');
const validator = require(path.resolve(process.argv[2]));
const file = process.argv[3];
const data = new Uint8Array(fs.readFileSync(file));
validator.validateBytes(data, {
  uri: path.basename(file),
  maxIssues: 50,
  externalResourceFunction: (uri) => new Promise((resolve, reject) => {
    fs.readFile(path.join(path.dirname(file), decodeURIComponent(uri)), (err, d) => err ? reject(err) : resolve(new Uint8Array(d)));
  }),
}).then((report) => {
  const issues = report.issues;
  if (process.argv[4] === '--json') {
    let doc;
    if (file.endsWith('.glb')) {
      const len = new DataView(data.buffer, data.byteOffset).getUint32(12, true);
      doc = JSON.parse(Buffer.from(data.subarray(20, 20 + len)).toString('utf8'));
    } else {
      doc = JSON.parse(fs.readFileSync(file, 'utf8'));
    }
    console.log(JSON.stringify({ messages: issues.messages, numErrors: issues.numErrors, doc }));
    process.exit(0);
  }
  for (const m of issues.messages) console.log(`${['error', 'warning', 'info', 'hint'][m.severity]} ${m.code} ${m.pointer || ''}: ${m.message}`);
  console.log(`errors ${issues.numErrors}, warnings ${issues.numWarnings}`);
  process.exit(issues.numErrors > 0 ? 1 : 0);
}, (err) => { console.error(err); process.exit(2); });
