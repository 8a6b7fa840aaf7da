// Validates a .glb/.gltf with the Khronos validator; prints the issues, exits 1 on any error.
// Usage: node validate_gltf.js VALIDATOR_MODULE_DIR FILE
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
  for (const m of issues.messages) console.log(`${['error', 'warning', 'info', 'hint'][m.severity]} ${m.code} ${m.pointer || ''}: ${m.message}`);
  console.log(`errors ${issues.numErrors}, warnings ${issues.numWarnings}`);
  process.exit(issues.numErrors > 0 ? 1 : 0);
}, (err) => { console.error(err); process.exit(2); });
