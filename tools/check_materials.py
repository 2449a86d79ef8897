#!/usr/bin/python3
"""Converts every model under a folder and checks the OBJ, read with tinyobjloader, against the glTF:
each face has the material the glTF gives it (faces counted per material, the names as the converter
makes them), each material has the emissive (map_Ke), opacity (map_d, the base colour texture for
alphaMode MASK and BLEND) and normal (norm) textures of its glTF material and no others, and every vn is
unit length. Needs Debian's python3-tinyobjloader (hence /usr/bin/python3).

Usage: tools/check_materials.py build/gltf2obj ../shared/testdata/valid OUTPUT_FOLDER
"""
import collections, json, os, re, subprocess, sys, urllib.parse
import numpy
import tinyobjloader

BINARY, VALID, OUT = sys.argv[1], sys.argv[2], sys.argv[3]

def plain(name):
    return re.sub(r'[\x00-\x20\x7f]', '_', name)

def obj_names(gltf_materials):
    # the README's naming scheme, read independently of the converter's code
    raw = [plain(m['name']) if m.get('name') else '$Material_%d' % i for i, m in enumerate(gltf_materials)]
    taken, seen, out = set(raw), set(), []
    for n in raw:
        if n in seen:
            k = 2
            while '%s_%d' % (n, k) in taken: k += 1
            n = '%s_%d' % (n, k); taken.add(n)
        seen.add(n); out.append(n)
    return out

def imported_materials(g):
    """glTF material indices in the order the importer's lazy loading first meets them: the default
    scene's nodes, depth first, children before a node's own mesh; then the skins' and animations' nodes."""
    nodes_seen, meshes_seen, order = set(), set(), []
    def node(i):
        if i in nodes_seen or i >= len(g.get('nodes', [])): return
        nodes_seen.add(i)
        n = g['nodes'][i]
        for c in n.get('children', []): node(c)
        m = n.get('mesh')
        if m is not None and m not in meshes_seen:
            meshes_seen.add(m)
            for p in g['meshes'][m]['primitives']:
                if 'material' in p and p['material'] not in order: order.append(p['material'])
    scenes = g.get('scenes', [])
    if scenes:
        for i in scenes[g.get('scene', 0)].get('nodes', []): node(i)
    for skin in g.get('skins', []):
        if 'skeleton' in skin: node(skin['skeleton'])
        for j in skin.get('joints', []): node(j)
    for animation in g.get('animations', []):
        for channel in animation.get('channels', []):
            if 'node' in channel.get('target', {}): node(channel['target']['node'])
    return order

def face_counts(g):
    """Triangles per material index (None: no material) over the default scene's nodes and their GPU instances."""
    counts = collections.Counter()
    acc = g.get('accessors', [])
    def prim_tris(p):
        mode = p.get('mode', 4)
        n = acc[p['indices']]['count'] if 'indices' in p else acc[p['attributes']['POSITION']]['count']
        return n // 3 if mode == 4 else max(n - 2, 0) if mode in (5, 6) else 0
    scenes = g.get('scenes', [])
    roots = scenes[g.get('scene', 0)]['nodes'] if scenes else []
    stack = list(roots)
    while stack:
        node = g['nodes'][stack.pop()]
        if 'mesh' in node:
            # a node drawn with GPU instancing is written once per instance
            instancing = node.get('extensions', {}).get('EXT_mesh_gpu_instancing', {}).get('attributes', {})
            copies = acc[next(iter(instancing.values()))]['count'] if instancing else 1
            for p in g['meshes'][node['mesh']]['primitives']:
                counts[p.get('material')] += prim_tris(p) * copies
        stack += node.get('children', [])
    return counts

def expected_textures(m):
    def tex(info): return info['index'] if info else None
    pbr = m.get('pbrMetallicRoughness', {})
    sg = m.get('extensions', {}).get('KHR_materials_pbrSpecularGlossiness')
    base = tex(sg.get('diffuseTexture')) if sg and sg.get('diffuseTexture') else tex(pbr.get('baseColorTexture'))
    return {'emissive': tex(m.get('emissiveTexture')),
            'opacity': base if m.get('alphaMode') in ('MASK', 'BLEND') else None,
            'normal': tex(m.get('normalTexture'))}

def image_file(g, texture_index, model_dir, obj_dir):
    image_index = g['textures'][texture_index].get('source')
    if image_index is None: return None
    image = g['images'][image_index]
    uri = image.get('uri', '')
    if 'bufferView' in image or uri.startswith('data:'):
        return ('embedded', image_index)
    literal = os.path.join(model_dir, uri)
    return os.path.realpath(literal if os.path.exists(literal) else os.path.join(model_dir, urllib.parse.unquote(uri)))

def named_file(texname, obj_dir):
    m = re.fullmatch(r'out_(\d+)\.\w+', texname)
    if m: return ('embedded', int(m.group(1)))
    return os.path.realpath(os.path.join(obj_dir, texname))

totals = collections.Counter()
for name in sorted(os.listdir(VALID)):
    model_dir = os.path.join(VALID, name)
    gltf_path = [os.path.join(model_dir, f) for f in os.listdir(model_dir) if f.endswith('.gltf')][0]
    out_dir = os.path.join(OUT, name); os.makedirs(out_dir, exist_ok=True)
    run = subprocess.run([BINARY, '--ImportFile', gltf_path, '--ExportFile', os.path.join(out_dir, 'out.obj')], capture_output=True)
    if run.returncode != 0:
        print('%-28s not converted (status %d)' % (name, run.returncode)); continue
    g = json.load(open(gltf_path, encoding='utf-8'))
    reader = tinyobjloader.ObjReader()
    assert reader.ParseFromFile(os.path.join(out_dir, 'out.obj')), name
    order = imported_materials(g)
    gm = [g['materials'][i] for i in order] + [{}]  # the importer's default material comes last
    names = obj_names(gm)
    mats = {m.name: m for m in reader.GetMaterials()}
    problems = []
    # each face's material
    expected = collections.Counter()
    for index, n in face_counts(g).items():
        expected[names[len(gm) - 1 if index is None else order.index(index)]] += n
    actual = collections.Counter()
    obj_materials = reader.GetMaterials()
    for shape in reader.GetShapes():
        for mid in shape.mesh.numpy_material_ids():
            actual[obj_materials[mid].name if mid >= 0 else None] += 1
    if expected != actual:
        problems.append('faces per material differ: %s' % {k: (expected[k], actual[k]) for k in set(expected) | set(actual) if expected[k] != actual[k]})
    # textures
    for i, m in enumerate(gm):
        om = mats.get(names[i])
        if om is None: problems.append('no material %r' % names[i]); continue
        want = expected_textures(m)
        for kind, attr in (('emissive', 'emissive_texname'), ('opacity', 'alpha_texname'), ('normal', 'normal_texname')):
            got = getattr(om, attr)
            if want[kind] is None:
                if got: problems.append('%s: unexpected %s %s' % (names[i], attr, got))
                continue
            totals[kind] += 1
            if not got: problems.append('%s: no %s' % (names[i], attr)); continue
            if named_file(got, out_dir) != image_file(g, want[kind], model_dir, out_dir):
                problems.append('%s: %s %s is not the glTF image' % (names[i], attr, got))
            if kind == 'opacity' and got != om.diffuse_texname:
                problems.append('%s: map_d %s is not map_Kd %s' % (names[i], got, om.diffuse_texname))
    # unit normals
    normals = numpy.array(reader.GetAttrib().normals, dtype='float64').reshape(-1, 3)
    worst = float(abs((normals ** 2).sum(axis=1) ** 0.5 - 1).max()) if len(normals) else 0.0
    if worst > 1e-5: problems.append('vn off unit length by %.3g' % worst)
    totals['models'] += 1; totals['faces'] += sum(actual.values()); totals['vn'] += len(normals)
    totals['materials'] += len(gm)
    totals['models with problems'] += bool(problems)
    print('%-28s %s' % (name, '; '.join(problems) if problems else 'ok (worst vn %.1e)' % worst))
print(dict(totals))
