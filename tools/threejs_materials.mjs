// three.js's reading of two conversions of the same models: loads every MTL of AFTER and the MTL of the same
// name in BEFORE with three.js's MTLLoader, and prints each material whose three.js material differs (type,
// colours, shininess, opacity, and the file of every map) and each MTL it cannot read.
//
//   npm install three@0.160 && cp tools/threejs_materials.mjs . && node threejs_materials.mjs BEFORE AFTER
//
// (Node resolves `three` from the script's own folder, so the script sits beside node_modules.) Parsing
// only: textures are named, not loaded.
import fs from 'fs';
import path from 'path';
globalThis.document = { createElementNS: () => ({ addEventListener() {}, removeEventListener() {}, set src(v) {} , style: {} }) };
globalThis.self = globalThis;
const { MTLLoader } = await import('three/examples/jsm/loaders/MTLLoader.js');
// The texture's file, which three.js keeps only in its image element.
function withSources(creator) {
  const original = creator.loadTexture.bind(creator);
  creator.loadTexture = (url, ...rest) => { const t = original(url, ...rest); t.userData.src = url.replace(/^.*\//, ''); return t; };
}

function describe(material) {
  const out = {};
  for (const key of ['type', 'name', 'shininess', 'opacity', 'transparent', 'side', 'alphaTest']) out[key] = material[key];
  for (const key of ['color', 'specular', 'emissive']) if (material[key]) out[key] = material[key].getHexString();
  for (const key of ['map', 'specularMap', 'emissiveMap', 'normalMap', 'bumpMap', 'alphaMap', 'aoMap', 'lightMap'])
    if (material[key]) out[key] = material[key].userData?.src || '?';
  return out;
}
function load(file) {
  const text = fs.readFileSync(file, 'utf8');
  const loader = new MTLLoader();
  const creator = loader.parse(text, path.dirname(file) + '/');
  withSources(creator);
  creator.preload();
  const result = {};
  for (const name of Object.keys(creator.materialsInfo)) result[name] = describe(creator.materials[name]);
  return result;
}
const [before, after] = process.argv.slice(2);
let files = 0, materials = 0, differing = 0, errors = 0;
for (const file of fs.readdirSync(after).filter(f => f.endsWith('.mtl'))) {
  files++;
  let a, b;
  try { a = load(path.join(after, file)); } catch (e) { errors++; console.log('ERROR', file, e.message); continue; }
  try { b = load(path.join(before, file)); } catch (e) { console.log('before ERROR', file, e.message); continue; }
  for (const name of Object.keys(a)) {
    materials++;
    if (JSON.stringify(a[name]) !== JSON.stringify(b[name])) {
      differing++;
      console.log('DIFF', file, name, JSON.stringify(b[name]), '->', JSON.stringify(a[name]));
    }
  }
}
console.log(`files ${files}, materials ${materials}, differing ${differing}, errors ${errors}`);
