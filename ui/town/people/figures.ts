// Instanced people: one mesh per body part for a whole group, posed by matrices only.
import {
  BufferAttribute,
  BoxGeometry,
  Color,
  CylinderGeometry,
  DoubleSide,
  DynamicDrawUsage,
  Euler,
  Group,
  InstancedMesh,
  LatheGeometry,
  Matrix4,
  MeshStandardMaterial,
  Quaternion,
  SphereGeometry,
  TorusGeometry,
  Vector2,
  Vector3,
  type BufferGeometry,
} from 'three'
import { mergeGeometries } from 'three/addons/utils/BufferGeometryUtils.js'
import type { Lane } from '../kit'
import { planCrowd, stepWalker, type Walker } from './crowdPlan'
import { foldSeed, makeLook, type Look } from './look'
import type { StanderRecord } from './placement'

export const FIGURE_SCALE = 1.1
export const HEAD_TOP = 1.07
const HIP = 0.27

function tinted(g: BufferGeometry, colour: string): BufferGeometry {
  const geo = g.index ? g.toNonIndexed() : g
  if (geo !== g) g.dispose()
  const c = new Color(colour)
  const n = geo.getAttribute('position').count
  const a = new Float32Array(n * 3)
  for (let i = 0; i < n; i++) a.set([c.r, c.g, c.b], i * 3)
  geo.setAttribute('color', new BufferAttribute(a, 3))
  geo.deleteAttribute('uv')
  return geo
}

function joined(parts: BufferGeometry[]): BufferGeometry {
  const g = mergeGeometries(parts)
  for (const p of parts) p.dispose()
  return g
}

function at(g: BufferGeometry, x: number, y: number, z: number, sx = 1, sy = 1, sz = 1): BufferGeometry {
  g.scale(sx, sy, sz)
  g.translate(x, y, z)
  return g
}

function bodyGeometry(): BufferGeometry {
  const profile = [[0, 0], [0.15, 0], [0.166, 0.03], [0.156, 0.14], [0.136, 0.24], [0.106, 0.31], [0.062, 0.355], [0, 0.365]]
  const lathe = new LatheGeometry(profile.map(([x, y]) => new Vector2(x, y)), 16).toNonIndexed()
  lathe.scale(1, 1, 0.84)
  lathe.deleteAttribute('uv')
  const pos = lathe.getAttribute('position')
  const col = new Float32Array(pos.count * 3)
  for (let i = 0; i < pos.count; i++) col.fill(pos.getY(i) < 0.045 ? 0.72 : 1, i * 3, i * 3 + 3)
  lathe.setAttribute('color', new BufferAttribute(col, 3))
  const button = (y: number) => tinted(at(new SphereGeometry(0.014, 6, 4), 0, y, 0.128), '#9a9a9a')
  return joined([lathe, button(0.2), button(0.12)])
}

function faceGeometry(): BufferGeometry {
  const parts: BufferGeometry[] = []
  for (const s of [-1, 1]) {
    parts.push(tinted(at(new SphereGeometry(0.03, 8, 6), s * 0.075, 0.02, 0.205, 0.8, 1, 0.5), '#1d1a1a'))
    parts.push(tinted(at(new SphereGeometry(0.009, 4, 3), s * 0.075 + 0.01, 0.032, 0.222), '#ffffff'))
    parts.push(tinted(at(new SphereGeometry(0.005, 4, 3), s * 0.075 - 0.008, 0.012, 0.222), '#ffffff'))
    parts.push(tinted(at(new SphereGeometry(0.03, 8, 4), s * 0.12, -0.045, 0.19, 1, 0.6, 0.4), '#f2a0a0'))
    parts.push(tinted(at(new BoxGeometry(0.06, 0.012, 0.01), s * 0.075, 0.075, 0.212), '#3a2a22'))
  }
  parts.push(tinted(at(new BoxGeometry(0.05, 0.01, 0.01), 0, -0.08, 0.212), '#8a3b3b'))
  return joined(parts)
}

function fringeGeometry(): BufferGeometry {
  const parts: BufferGeometry[] = []
  for (let i = 0; i < 5; i++) {
    const x = (i - 2) * 0.06
    parts.push(tinted(at(new BoxGeometry(0.07, 0.1, 0.05), x, -0.03 - Math.abs(i - 2) * 0.01, 0.19 - Math.abs(i - 2) * 0.02), '#ffffff'))
  }
  for (const s of [-1, 1]) parts.push(tinted(at(new BoxGeometry(0.035, 0.16, 0.06), s * 0.218, -0.11, 0.05), '#ffffff'))
  return joined(parts)
}

function glassesGeometry(): BufferGeometry {
  const parts: BufferGeometry[] = []
  for (const s of [-1, 1]) parts.push(tinted(at(new TorusGeometry(0.045, 0.006, 4, 16), s * 0.075, 0.02, 0.225), '#2a2522'))
  parts.push(tinted(at(new BoxGeometry(0.06, 0.008, 0.008), 0, 0.03, 0.228), '#2a2522'))
  return joined(parts)
}

const PARTS = ['legs', 'shoes', 'body', 'skirt', 'scarf', 'head', 'face', 'cap', 'fringe', 'glasses', 'back', 'piece', 'arms', 'hands'] as const
type Part = (typeof PARTS)[number]
const PAIRED: ReadonlySet<Part> = new Set(['legs', 'shoes', 'arms', 'hands'])
const SHADOWED: ReadonlySet<Part> = new Set(['legs', 'body', 'skirt', 'head', 'cap', 'back', 'piece', 'arms'])
const HAIR: ReadonlySet<Part> = new Set(['cap', 'fringe', 'back', 'piece'])

function geometries(): Record<Part, BufferGeometry> {
  const white = (g: BufferGeometry) => tinted(g, '#ffffff')
  return {
    legs: new CylinderGeometry(0.058, 0.05, 0.2, 8).translate(0, -0.1, 0),
    shoes: new SphereGeometry(0.06, 8, 6).scale(0.95, 0.55, 1.6).translate(0, -0.215, 0.03),
    body: bodyGeometry(),
    skirt: new CylinderGeometry(0.125, 0.215, 0.17, 16, 1, true),
    scarf: new TorusGeometry(0.075, 0.028, 6, 16).rotateX(Math.PI / 2),
    head: new SphereGeometry(0.235, 16, 12).scale(1, 0.94, 0.96),
    face: faceGeometry(),
    cap: white(new SphereGeometry(0.245, 16, 8, 0, Math.PI * 2, 0, Math.PI * 0.55).translate(0, 0.015, -0.01)),
    fringe: fringeGeometry(),
    glasses: glassesGeometry(),
    // the back half of an open cylinder, hanging from its top
    back: white(new CylinderGeometry(0.225, 0.2, 0.3, 12, 1, true, Math.PI / 2, Math.PI).translate(0, -0.15, -0.02)),
    piece: white(new SphereGeometry(0.085, 10, 8)),
    arms: joined([
      new CylinderGeometry(0.042, 0.036, 0.26, 8).translate(0, -0.13, 0).toNonIndexed(),
      new SphereGeometry(0.05, 8, 6).toNonIndexed(),
    ]),
    hands: new SphereGeometry(0.042, 8, 6).translate(0, -0.285, 0),
  }
}

const _base = new Matrix4()
const _local = new Matrix4()
const _m = new Matrix4()
const _q = new Quaternion()
const _e = new Euler()
const _p = new Vector3()
const _s = new Vector3()
const ZERO = new Matrix4().makeScale(0, 0, 0)

export class FigureBatch {
  readonly group = new Group()
  readonly looks: readonly Look[]
  private readonly meshes = {} as Record<Part, InstancedMesh>
  private readonly materials: MeshStandardMaterial[] = []

  constructor(looks: readonly Look[]) {
    this.looks = looks
    const n = looks.length
    const geos = geometries()
    const skin = new MeshStandardMaterial({ roughness: 0.82 })
    const cloth = new MeshStandardMaterial({ roughness: 0.82, vertexColors: true })
    const skirt = new MeshStandardMaterial({ roughness: 0.82, side: DoubleSide })
    const hair = new MeshStandardMaterial({ roughness: 0.82, side: DoubleSide, vertexColors: true })
    const face = new MeshStandardMaterial({ roughness: 0.6, vertexColors: true })
    this.materials.push(skin, cloth, skirt, hair, face)
    const matOf = (p: Part) => (HAIR.has(p) ? hair : p === 'body' ? cloth : p === 'skirt' ? skirt : p === 'face' || p === 'glasses' ? face : skin)
    const c = new Color()
    for (const p of PARTS) {
      const count = Math.max(1, PAIRED.has(p) ? 2 * n : n)
      const mesh = new InstancedMesh(geos[p], matOf(p), count)
      mesh.count = PAIRED.has(p) ? 2 * n : n
      mesh.frustumCulled = false
      mesh.castShadow = SHADOWED.has(p)
      mesh.instanceMatrix.setUsage(DynamicDrawUsage)
      this.meshes[p] = mesh
      this.group.add(mesh)
    }
    looks.forEach((l, i) => {
      const set = (p: Part, colour: string, k = i) => this.meshes[p].setColorAt(k, c.set(colour))
      for (const k of [2 * i, 2 * i + 1]) {
        set('legs', l.legs, k)
        set('shoes', l.shoes, k)
        set('arms', l.shirt, k)
        set('hands', l.skin, k)
      }
      set('body', l.shirt)
      set('skirt', l.kimono ? l.shirt : (l.skirt ?? '#000000'))
      set('scarf', (l.kimono ? l.sash : l.scarf) ?? '#000000')
      set('head', l.skin)
      set('face', '#ffffff')
      set('glasses', '#ffffff')
      for (const p of ['cap', 'fringe', 'back', 'piece'] as const) set(p, l.hair)
    })
    for (const p of PARTS) {
      const ic = this.meshes[p].instanceColor
      if (ic) ic.needsUpdate = true
    }
  }

  private part(p: Part, k: number, x: number, y: number, z: number, rx = 0, ry = 0, rz = 0, sx = 1, sy = 1, sz = 1): void {
    _e.set(rx, ry, rz)
    _local.compose(_p.set(x, y, z), _q.setFromEuler(_e), _s.set(sx, sy, sz))
    this.meshes[p].setMatrixAt(k, _m.multiplyMatrices(_base, _local))
  }

  private hide(p: Part, k: number): void {
    this.meshes[p].setMatrixAt(k, ZERO)
  }

  put(
    i: number, x: number, y: number, z: number, facing: number, scale: number, seat: number | undefined,
    legL: number, legR: number, armL: number, armR: number, tilt: number, stretch: number,
  ): void {
    const l = this.looks[i]
    _e.set(0, facing, 0)
    _base.compose(_p.set(x, y, z), _q.setFromEuler(_e), _s.set(scale, scale, scale))
    const seated = seat !== undefined
    const off = seated ? seat / scale - HIP : 0
    const sit = seated ? -Math.PI / 2 : 0
    const cut = l.kimono ? 0.4 : 1
    const legs = [legL * cut, legR * cut]
    for (let s = 0; s < 2; s++) {
      const lx = s === 0 ? -0.068 : 0.068
      this.part('legs', 2 * i + s, lx, HIP + off, 0, sit + legs[s])
      this.part('shoes', 2 * i + s, lx, HIP + off, 0, sit + legs[s])
      const ax = s === 0 ? -0.138 : 0.138
      const arm = s === 0 ? armL : armR
      const spread = s === 0 ? -0.24 : 0.24
      this.part('arms', 2 * i + s, ax, 0.5 + off, 0, arm, 0, spread)
      this.part('hands', 2 * i + s, ax, 0.5 + off, 0, arm, 0, spread)
    }
    this.part('body', i, 0, 0.215 + off, 0, 0, 0, 0, 1, stretch, 1)
    if (l.kimono) {
      const k = seated ? 0.7 : 1.45
      this.part('skirt', i, 0, 0.215 + 0.08 - 0.085 * k + off, 0, 0, 0, 0, 0.95, k, 0.98)
      this.part('scarf', i, 0, 0.215 + 0.115 + off, 0, 0, 0, 0, 2.02, 2.3, 1.9)
    } else {
      if (l.skirt) this.part('skirt', i, 0, 0.255 + off, 0)
      else this.hide('skirt', i)
      if (l.scarf) this.part('scarf', i, 0, 0.585 + off, 0)
      else this.hide('scarf', i)
    }
    const hy = 0.8 + off
    this.part('head', i, 0, hy, 0, 0, 0, tilt)
    this.part('face', i, 0, hy, 0, 0, 0, tilt)
    this.part('cap', i, 0, hy, 0, 0, 0, tilt)
    if (l.fringe > 0) this.part('fringe', i, 0, hy + 0.13, 0, 0, l.sweep, tilt, 1, l.fringe, 1)
    else this.hide('fringe', i)
    if (l.glasses) this.part('glasses', i, 0, hy, 0, 0, 0, tilt)
    else this.hide('glasses', i)
    if (l.back > 0) this.part('back', i, 0, hy + 0.1, 0, 0, 0, tilt, 1, l.back, 1)
    else this.hide('back', i)
    if (l.piece === 1) this.part('piece', i, 0, hy + 0.215, -0.1)
    else if (l.piece === 2) this.part('piece', i, 0, hy, -0.27, 0.35, 0, 0, 0.85, 1.7, 0.85)
    else this.hide('piece', i)
  }

  commit(): void {
    for (const p of PARTS) this.meshes[p].instanceMatrix.needsUpdate = true
  }

  dispose(): void {
    this.group.removeFromParent()
    for (const p of PARTS) {
      this.meshes[p].geometry.dispose()
      this.meshes[p].dispose()
    }
    for (const m of this.materials) m.dispose()
  }
}

export class Crowd {
  readonly walkers: Walker[]
  private readonly lanes: readonly Lane[]
  private readonly batch: FigureBatch

  constructor(lanes: readonly Lane[], perLane: number, kimono: number) {
    this.lanes = lanes
    this.walkers = planCrowd(lanes, perLane)
    this.batch = new FigureBatch(this.walkers.map((w) => makeLook(w.seed, w.female, w.age, kimono)))
    this.update(0, 0)
  }

  get group(): Group {
    return this.batch.group
  }

  update(dt: number, time: number): void {
    this.walkers.forEach((w, i) => {
      const lane = this.lanes[w.lane]
      const p = stepWalker(w, lane, dt, time)
      this.batch.put(i, p.x, p.bob, lane.z, p.facing, w.size * FIGURE_SCALE, undefined, p.legL, p.legR, p.armL, p.armR, p.tilt, 1)
    })
    this.batch.commit()
  }

  dispose(): void {
    this.batch.dispose()
  }
}

export function standerScale(age: number): number {
  return FIGURE_SCALE * (age < 13 ? 0.72 : 1)
}

/** The point above a stander's head where a name label goes. */
export function labelPoint(s: StanderRecord): [number, number, number] {
  const scale = standerScale(s.age)
  return [s.x, s.seat !== undefined ? s.seat + (HEAD_TOP - HIP) * scale : HEAD_TOP * scale, s.z]
}

export class Standers {
  readonly list: readonly StanderRecord[]
  /** facing per figure; walk mode turns residents toward the walker */
  readonly facings: number[]
  private readonly batch: FigureBatch

  constructor(list: readonly StanderRecord[], kimono: number) {
    this.list = list
    this.facings = list.map((s) => s.facing)
    this.batch = new FigureBatch(list.map((s) => makeLook(foldSeed(s.id), s.gender === 'f', s.age, kimono)))
    this.pose(0)
  }

  get group(): Group {
    return this.batch.group
  }

  pose(time: number): void {
    this.list.forEach((s, i) => {
      const seated = s.seat !== undefined
      const a = seated ? -0.6 : Math.sin(1.1 * time + 2 * i) * 0.07
      const facing = this.facings[i] + Math.sin(1.3 * time + i) * 0.04
      this.batch.put(
        i, s.x, 0, s.z, facing, standerScale(s.age), s.seat, 0, 0, a, seated ? -0.6 : -a,
        Math.sin(0.8 * time + 1.7 * i) * 0.05, 1 + Math.sin(2 * time + i) * 0.012,
      )
    })
    this.batch.commit()
  }

  head(i: number, out: Vector3): Vector3 {
    return out.set(...labelPoint(this.list[i]))
  }

  dispose(): void {
    this.batch.dispose()
  }
}
