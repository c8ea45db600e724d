// The 3D view of a Brimwell preview page. The page carries its model as a
// preview scene file (base64, in the element #brimwell-scene) and its
// settings in #brimwell-settings; nothing is fetched from anywhere.

import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

// Reads a preview scene file: magic "BWSCENE1", header length, JSON header,
// padding to 4 bytes, then positions, normals, indices and line positions.
// The short forms come back whole: a normal stored per triangle stands for
// its three corners, and indices "inOrder" are 0, 1, 2, ...
export function decodeScene(buffer) {
  const bytes = new Uint8Array(buffer);
  const magic = String.fromCharCode(...bytes.subarray(0, 8));
  if (magic !== 'BWSCENE1') {
    throw new Error('This is not a Brimwell preview scene.');
  }
  const view = new DataView(buffer);
  const headerLength = view.getUint32(8, true);
  if (12 + headerLength > bytes.length) {
    throw new Error('The preview scene is truncated.');
  }
  const header = JSON.parse(new TextDecoder().decode(bytes.subarray(12, 12 + headerLength)));
  const normalsPerTriangle = header.normals === 'perTriangle';
  const indicesInOrder = header.indices === 'inOrder';
  if ((normalsPerTriangle && header.vertexCount % 3 !== 0)
      || (indicesInOrder && header.indexCount !== header.vertexCount)) {
    throw new Error('The preview scene does not match its header.');
  }
  const storedNormals = normalsPerTriangle ? header.vertexCount / 3 : header.vertexCount;
  const storedIndices = indicesInOrder ? 0 : header.indexCount;
  let offset = (12 + headerLength + 3) & ~3;
  const take = (Type, count) => {
    const array = new Type(buffer, offset, count);
    offset += count * Type.BYTES_PER_ELEMENT;
    return array;
  };
  const expected = offset + 4 * (3 * header.vertexCount + 3 * storedNormals + storedIndices + 3 * header.lineVertexCount);
  if (expected !== bytes.length) {
    throw new Error('The preview scene does not match its header.');
  }
  const positions = take(Float32Array, 3 * header.vertexCount);
  let normals = take(Float32Array, 3 * storedNormals);
  if (normalsPerTriangle) {
    const perTriangle = normals;
    normals = new Float32Array(3 * header.vertexCount);
    for (let t = 0; t < storedNormals; t++) {
      for (let corner = 0; corner < 3; corner++) {
        normals.set(perTriangle.subarray(3 * t, 3 * t + 3), 9 * t + 3 * corner);
      }
    }
  }
  let indices = take(Uint32Array, storedIndices);
  if (indicesInOrder) {
    indices = new Uint32Array(header.indexCount);
    for (let i = 0; i < indices.length; i++) {
      indices[i] = i;
    }
  }
  return {
    header,
    positions,
    normals,
    indices,
    linePositions: take(Float32Array, 3 * header.lineVertexCount),
  };
}

function base64ToArrayBuffer(text) {
  const binary = atob(text.replace(/\s+/g, ''));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) {
    bytes[i] = binary.charCodeAt(i);
  }
  return bytes.buffer;
}

function buildModel(scene) {
  const group = new THREE.Group();
  const { header } = scene;
  const meshes = header.meshes.map((mesh) => {
    const geometry = new THREE.BufferGeometry();
    const first = mesh.firstVertex * 3;
    const count = mesh.vertexCount * 3;
    geometry.setAttribute('position', new THREE.BufferAttribute(scene.positions.slice(first, first + count), 3));
    geometry.setAttribute('normal', new THREE.BufferAttribute(scene.normals.slice(first, first + count), 3));
    const indices = new Uint32Array(mesh.indexCount);
    for (let i = 0; i < mesh.indexCount; i++) {
      indices[i] = scene.indices[mesh.firstIndex + i] - mesh.firstVertex;
    }
    geometry.setIndex(new THREE.BufferAttribute(indices, 1));
    const materials = mesh.bodies.map((body, b) => {
      geometry.addGroup(body.firstIndex - mesh.firstIndex, body.indexCount, b);
      return new THREE.MeshStandardMaterial({
        color: new THREE.Color().setRGB(body.color[0], body.color[1], body.color[2], THREE.SRGBColorSpace),
        roughness: 0.55,
        metalness: 0.05,
        side: THREE.DoubleSide,
      });
    });
    return { geometry, materials };
  });
  for (const instance of header.instances) {
    const source = meshes[instance.mesh];
    const object = new THREE.Mesh(source.geometry, source.materials);
    object.matrixAutoUpdate = false;
    object.matrix.fromArray(instance.transform);
    group.add(object);
  }
  if (header.lineVertexCount > 0) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(scene.linePositions, 3));
    const c = header.lineColor;
    group.add(new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({
      color: new THREE.Color().setRGB(c[0], c[1], c[2], THREE.SRGBColorSpace),
    })));
  }
  return group;
}

function sizeText(header, imperial) {
  const min = header.bounds.min;
  const max = header.bounds.max;
  const sizes = [0, 1, 2].map((k) => max[k] - min[k]);
  if (imperial) {
    return sizes.map((s) => (s / 25.4).toFixed(2)).join(' × ') + ' in';
  }
  return sizes.map((s) => s.toFixed(1)).join(' × ') + ' mm';
}

// The radius the camera frames, from the scene's bounds: half the diagonal,
// so a part drawn in metres fills the view as the same part in millimetres
// does. Only a model without extent gets a radius of 1.
export function framingRadius(min, max) {
  const diagonal = Math.hypot(max[0] - min[0], max[1] - min[1], max[2] - min[2]);
  return diagonal > 0 ? diagonal / 2 : 1;
}

function start() {
  const settings = JSON.parse(document.getElementById('brimwell-settings').textContent);
  const status = document.getElementById('brimwell-status');
  let scene;
  try {
    scene = decodeScene(base64ToArrayBuffer(document.getElementById('brimwell-scene').textContent));
  } catch (error) {
    status.textContent = error.message;
    document.body.dataset.state = 'failed';
    return;
  }
  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  } catch (error) {
    status.textContent = 'This view cannot draw 3D here (WebGL is not available). ' + sizeText(scene.header, settings.imperial);
    document.body.dataset.state = 'failed';
    return;
  }
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setSize(window.innerWidth, window.innerHeight);
  renderer.outputColorSpace = THREE.SRGBColorSpace;
  document.getElementById('brimwell-view').appendChild(renderer.domElement);

  const world = new THREE.Scene();
  const bg = settings.background;
  world.background = new THREE.Color().setRGB(bg[0], bg[1], bg[2], THREE.SRGBColorSpace);
  // Scene files are Z up; the camera keeps Z up as well.
  THREE.Object3D.DEFAULT_UP.set(0, 0, 1);
  const camera = new THREE.PerspectiveCamera(40, window.innerWidth / window.innerHeight, 0.1, 100000);
  camera.up.set(0, 0, 1);
  world.add(new THREE.HemisphereLight(0xffffff, 0x445566, 1.6));
  const key = new THREE.DirectionalLight(0xffffff, 1.8);
  key.position.set(1, -1.5, 2);
  world.add(key);
  const back = new THREE.DirectionalLight(0xffffff, 0.6);
  back.position.set(-1, 1, 0.5);
  world.add(back);

  const model = buildModel(scene);
  world.add(model);
  const min = new THREE.Vector3().fromArray(scene.header.bounds.min);
  const max = new THREE.Vector3().fromArray(scene.header.bounds.max);
  const center = min.clone().add(max).multiplyScalar(0.5);
  const radius = framingRadius(scene.header.bounds.min, scene.header.bounds.max);
  const grid = new THREE.GridHelper(radius * 4, 20, 0x8899aa, 0x8899aa);
  grid.rotation.x = Math.PI / 2;
  grid.position.set(center.x, center.y, min.z);
  grid.material.transparent = true;
  grid.material.opacity = 0.35;
  world.add(grid);

  const controls = new OrbitControls(camera, renderer.domElement);
  const fit = () => {
    const distance = radius / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2)) * 1.15;
    camera.position.copy(center).add(new THREE.Vector3(0.6, -1, 0.7).normalize().multiplyScalar(distance));
    camera.near = distance / 1000;
    camera.far = distance * 100;
    camera.updateProjectionMatrix();
    controls.target.copy(center);
    controls.update();
  };
  fit();
  window.addEventListener('resize', () => {
    camera.aspect = window.innerWidth / window.innerHeight;
    camera.updateProjectionMatrix();
    renderer.setSize(window.innerWidth, window.innerHeight);
  });
  status.textContent = sizeText(scene.header, settings.imperial);
  const render = () => {
    controls.update();
    renderer.render(world, camera);
    requestAnimationFrame(render);
  };
  render();
  document.body.dataset.state = 'ready';
}

if (typeof document !== 'undefined') {
  window.addEventListener('DOMContentLoaded', start);
}
