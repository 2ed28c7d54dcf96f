// The shared toolkit every builder uses: cached materials, primitives, colour
// shading, signs on the atlas pages and the merge of static geometry.
import {
  BoxGeometry,
  BufferAttribute,
  BufferGeometry,
  CanvasTexture,
  Color,
  CylinderGeometry,
  Group,
  Mesh,
  MeshStandardMaterial,
  PlaneGeometry,
  SRGBColorSpace,
  type Material,
  type MeshStandardMaterialParameters,
  type Object3D,
  type Texture,
} from 'three'
import { mergeGeometries } from 'three/addons/utils/BufferGeometryUtils.js'
import { AtlasLayout, cellUv, drawSign, signCell, type SignStyle } from './atlas'

export type Vec3 = readonly [number, number, number]

/** Options of a cached material: plain values only, so they make a stable key. */
export type MaterialOptions = Omit<MeshStandardMaterialParameters, 'color' | 'emissive'> & { emissive?: string }

const cache = new Map<string, MeshStandardMaterial>()

export function material(colour: string, options: MaterialOptions = {}): MeshStandardMaterial {
  const key = colour + JSON.stringify(options)
  let m = cache.get(key)
  if (!m) {
    m = new MeshStandardMaterial({ roughness: 0.85, metalness: 0, flatShading: true, ...options, color: colour })
    cache.set(key, m)
  }
  return m
}

export function box(parent: Object3D, size: Vec3, at: Vec3, mat: Material, castShadow = true): Mesh {
  const m = new Mesh(new BoxGeometry(size[0], size[1], size[2]), mat)
  m.position.set(at[0], at[1], at[2])
  m.castShadow = castShadow
  m.receiveShadow = true
  parent.add(m)
  return m
}

export function cylinder(parent: Object3D, radius: number, height: number, at: Vec3, mat: Material, segments = 8): Mesh {
  const m = new Mesh(new CylinderGeometry(radius, radius, height, segments), mat)
  m.position.set(at[0], at[1], at[2])
  m.castShadow = true
  m.receiveShadow = true
  parent.add(m)
  return m
}

/** Adds a mesh of any geometry at a point; the toolkit's way to place the other three.js solids. */
export function solid(parent: Object3D, geometry: BufferGeometry, at: Vec3, mat: Material, castShadow = true): Mesh {
  const m = new Mesh(geometry, mat)
  m.position.set(at[0], at[1], at[2])
  m.castShadow = castShadow
  m.receiveShadow = true
  parent.add(m)
  return m
}

const tmp = new Color()
const hsl = { h: 0, s: 0, l: 0 }

/** The colour with its lightness offset (negative darkens), as hex text so it can key the cache. */
export function shade(colour: string, amount: number): string {
  tmp.set(colour).getHSL(hsl, SRGBColorSpace)
  tmp.setHSL(hsl.h, hsl.s, Math.min(1, Math.max(0, hsl.l + amount)), SRGBColorSpace)
  return '#' + tmp.getHexString(SRGBColorSpace)
}

// ---- glow set and sign pages ----

export type CanvasFactory = (size: number, height?: number) => HTMLCanvasElement

const domCanvas: CanvasFactory = (size, height = size) => {
  const c = document.createElement('canvas')
  c.width = size
  c.height = height
  return c
}

export interface Glow {
  windows: MeshStandardMaterial
  lamps: MeshStandardMaterial
  lanterns: MeshStandardMaterial
  signs: MeshStandardMaterial[]
  neon: MeshStandardMaterial[]
  atlas: CanvasTexture[]
  layout: AtlasLayout
  canvas: CanvasFactory
}

export function createGlow(canvas: CanvasFactory = domCanvas): Glow {
  return {
    windows: new MeshStandardMaterial({ color: '#c9d6df', emissive: '#ffcf8a', emissiveIntensity: 0, roughness: 0.3, metalness: 0.1 }),
    lamps: new MeshStandardMaterial({ color: '#f4efe2', emissive: '#ffe2a8', emissiveIntensity: 0, roughness: 0.5 }),
    lanterns: new MeshStandardMaterial({ color: '#d8452f', emissive: '#ff5a32', emissiveIntensity: 0.25, roughness: 0.6, flatShading: true }),
    signs: [],
    neon: [],
    atlas: [],
    layout: new AtlasLayout(),
    canvas,
  }
}

// A room's signs fill a row or two of a page: a small page of its own is a small
// upload on first entry, where drawing into a page the town already shows would
// send that whole page to the GPU again.
const ROOM_PAGE: readonly [number, number] = [1024, 256]

/** A glow whose sign pages are its own and small; it shares the lit materials. */
export function roomGlow(glow: Glow): Glow {
  return { ...glow, signs: [], neon: [], atlas: [], layout: new AtlasLayout(...ROOM_PAGE) }
}

export function disposeGlow(glow: Glow): void {
  for (const m of [glow.windows, glow.lamps, glow.lanterns, ...glow.signs, ...glow.neon]) m.dispose()
  for (const t of glow.atlas) t.dispose()
}

function pageMaterial(page: CanvasTexture): MeshStandardMaterial {
  // Signs lie on walls and fascias: pull them forward in depth so they never fight the face behind.
  return new MeshStandardMaterial({
    map: page,
    emissiveMap: page,
    emissive: '#ffffff',
    emissiveIntensity: 0.05,
    roughness: 0.7,
    polygonOffset: true,
    polygonOffsetFactor: -2,
    polygonOffsetUnits: -2,
  })
}

export interface SignOptions extends SignStyle {
  neon?: boolean
}

/** A flat rectangle facing +z that shows the text; its cell lives on a shared page. */
export function sign(glow: Glow, text: string, width: number, height: number, bg: string, fg: string, opts: SignOptions = {}): Mesh {
  const cell = signCell(width, height)
  const { layout } = glow
  const slot = layout.place(cell.w, cell.h)
  while (glow.atlas.length <= slot.page) {
    const tex = new CanvasTexture(glow.canvas(layout.w, layout.h))
    tex.colorSpace = SRGBColorSpace
    tex.anisotropy = 4
    glow.atlas.push(tex)
    glow.signs.push(pageMaterial(tex))
    glow.neon.push(pageMaterial(tex))
  }
  const page = glow.atlas[slot.page]
  const ctx = (page.image as HTMLCanvasElement).getContext('2d')
  if (ctx) drawSign(ctx, slot, cell, text, bg, fg, opts)
  page.needsUpdate = true
  const geo = new PlaneGeometry(width, height)
  const uv = geo.getAttribute('uv')
  for (let i = 0; i < uv.count; i++) {
    const [u, v] = cellUv(uv.getX(i), uv.getY(i), slot, cell, layout)
    uv.setXY(i, u, v)
  }
  const mesh = new Mesh(geo, (opts.neon ? glow.neon : glow.signs)[slot.page])
  mesh.receiveShadow = true
  return mesh
}

// ---- merge ----

function isPlainColour(m: Material): m is MeshStandardMaterial {
  const s = m as MeshStandardMaterial
  return !!s.isMeshStandardMaterial && !s.map && !s.transparent && !s.vertexColors && s.emissive.getHex() === 0
}

function vertexColourMaterial(m: MeshStandardMaterial): MeshStandardMaterial {
  return material('#ffffff', { vertexColors: true, roughness: m.roughness, metalness: m.metalness, flatShading: m.flatShading, side: m.side })
}

function kept(o: Object3D, root: Object3D): boolean {
  for (let p: Object3D | null = o; p && p !== root; p = p.parent) if (p.userData.keep) return true
  return false
}

/** Swaps the second and third vertex of every triangle: a mirrored part keeps its outward faces. */
function flipWinding(g: BufferGeometry): void {
  for (const name of Object.keys(g.attributes)) {
    const a = g.getAttribute(name) as BufferAttribute
    const n = a.itemSize
    const arr = a.array
    for (let t = 0; t + 2 < a.count; t += 3) {
      for (let c = 0; c < n; c++) {
        const i = (t + 1) * n + c
        const j = (t + 2) * n + c
        const v = arr[i]
        arr[i] = arr[j]
        arr[j] = v
      }
    }
    a.needsUpdate = true
  }
}

/**
 * Replaces the static meshes of a group by one mesh per (material, casts shadow).
 * Plain coloured materials turn into vertex colours on shared materials; glow and
 * textured materials stay, so their phase lighting still reaches them. Parts marked
 * `userData.keep` (moving parts) are left as they are.
 */
export function merge(group: Object3D): void {
  group.updateMatrixWorld(true)
  const inverse = group.matrixWorld.clone().invert()
  const buckets = new Map<Material, { cast: BufferGeometry[]; still: BufferGeometry[] }>()
  const doomed: Mesh[] = []
  group.traverse((o) => {
    const mesh = o as Mesh
    if (!mesh.isMesh || (mesh as unknown as { isInstancedMesh?: boolean }).isInstancedMesh) return
    if (Array.isArray(mesh.material) || kept(mesh, group)) return
    doomed.push(mesh)
  })
  for (const mesh of doomed) {
    const mat = mesh.material as Material
    const plain = isPlainColour(mat)
    const target = plain ? vertexColourMaterial(mat) : mat
    const src = mesh.geometry
    const g = src.index ? src.toNonIndexed() : src.clone()
    const keepColour = !plain && !!(mat as MeshStandardMaterial).vertexColors
    for (const name of Object.keys(g.attributes)) {
      if (name !== 'position' && name !== 'normal' && name !== 'uv' && !(keepColour && name === 'color')) g.deleteAttribute(name)
    }
    g.morphAttributes = {}
    g.clearGroups()
    const count = g.getAttribute('position').count
    if (!g.getAttribute('normal')) g.computeVertexNormals()
    if (!g.getAttribute('uv')) g.setAttribute('uv', new BufferAttribute(new Float32Array(count * 2), 2))
    if (plain || (keepColour && !g.getAttribute('color'))) {
      const c = plain ? (mat as MeshStandardMaterial).color : new Color(1, 1, 1)
      const colours = new Float32Array(count * 3)
      // Material colours are already linear, which is what vertex colours want.
      for (let i = 0; i < count; i++) colours.set([c.r, c.g, c.b], i * 3)
      g.setAttribute('color', new BufferAttribute(colours, 3))
    }
    const m = inverse.clone().multiply(mesh.matrixWorld)
    g.applyMatrix4(m)
    if (m.determinant() < 0) flipWinding(g)
    let b = buckets.get(target)
    if (!b) buckets.set(target, (b = { cast: [], still: [] }))
    ;(mesh.castShadow ? b.cast : b.still).push(g)
  }
  const live = new Set<BufferGeometry>()
  for (const mesh of doomed) mesh.removeFromParent()
  group.traverse((o) => {
    if ((o as Mesh).isMesh) live.add((o as Mesh).geometry)
  })
  for (const mesh of doomed) if (!live.has(mesh.geometry)) mesh.geometry.dispose()
  for (const [mat, b] of buckets) {
    for (const [list, cast] of [
      [b.cast, true],
      [b.still, false],
    ] as const) {
      if (!list.length) continue
      const joined = list.length === 1 ? list[0] : mergeGeometries(list, false)
      if (list.length > 1) for (const g of list) g.dispose()
      if (!joined) continue
      const mesh = new Mesh(joined, mat)
      mesh.castShadow = cast
      mesh.receiveShadow = true
      group.add(mesh)
    }
  }
  pruneEmpty(group)
}

function pruneEmpty(o: Object3D): void {
  for (const c of [...o.children]) {
    pruneEmpty(c)
    if ((c as Group).isGroup && c.children.length === 0 && !c.userData.keep) c.removeFromParent()
  }
}

// ---- disposal ----

const TEXTURE_SLOTS = ['map', 'emissiveMap', 'alphaMap', 'normalMap', 'roughnessMap', 'aoMap'] as const

/** Frees every geometry, material and texture under an object. */
export function disposeTree(root: Object3D): void {
  const mats = new Set<Material>()
  root.traverse((o) => {
    const m = o as Mesh
    if (m.geometry) m.geometry.dispose()
    if (m.material) for (const x of Array.isArray(m.material) ? m.material : [m.material]) mats.add(x)
    const d = o as unknown as { dispose?: () => void; isLight?: boolean }
    if (d.isLight && d.dispose) d.dispose()
  })
  for (const m of mats) {
    for (const slot of TEXTURE_SLOTS) ((m as unknown as Record<string, Texture | null>)[slot])?.dispose()
    m.dispose()
  }
}
