// Flat ground pieces: road and paving strips, seams, markings. Each layer sits a
// little higher than the one below so coplanar faces never fight in depth.
import { CanvasTexture, Mesh, MeshStandardMaterial, PlaneGeometry, SRGBColorSpace, type Object3D } from 'three'
import { SANS } from './atlas'
import { box, material, type CanvasFactory } from './toolkit'

export const ROAD_TOP = 0.02
export const MARK_TOP = 0.03
export const WALK_TOP = 0.07

/** A strip along x from x1 to x2, centred on z. */
export function stripX(g: Object3D, x1: number, x2: number, z: number, width: number, colour: string, top = ROAD_TOP): Mesh {
  return box(g, [x2 - x1, top, width], [(x1 + x2) / 2, top / 2, z], material(colour), false)
}

/** A strip along z from z1 to z2, centred on x. */
export function stripZ(g: Object3D, z1: number, z2: number, x: number, width: number, colour: string, top = ROAD_TOP): Mesh {
  return box(g, [width, top, z2 - z1], [x, top / 2, (z1 + z2) / 2], material(colour), false)
}

/** Seams across a strip along x, every `step`. */
export function seamsX(g: Object3D, x1: number, x2: number, z: number, width: number, step: number, colour: string, top: number): void {
  for (let x = x1 + step; x < x2 - 1e-6; x += step) box(g, [0.04, 0.006, width], [x, top + 0.003, z], material(colour), false)
}

export function seamsZ(g: Object3D, z1: number, z2: number, x: number, width: number, step: number, colour: string, top: number): void {
  for (let z = z1 + step; z < z2 - 1e-6; z += step) box(g, [width, 0.006, 0.04], [x, top + 0.003, z], material(colour), false)
}

/** Zebra stripes across a road: the stripes run along the road, set side by side across it. */
export function zebra(g: Object3D, x: number, z: number, across: 'x' | 'z', length: number, span: number): void {
  const white = material('#f5f3ee')
  const n = Math.floor(span / 0.5)
  for (let i = 0; i < n; i++) {
    const o = -span / 2 + 0.25 + i * 0.5
    if (across === 'z') box(g, [0.3, 0.006, length], [x + o, MARK_TOP - 0.007, z], white, false)
    else box(g, [length, 0.006, 0.3], [x, MARK_TOP - 0.007, z + o], white, false)
  }
}

/** A word painted flat on the road, readable from the +z side. */
export function roadWord(canvas: CanvasFactory, text: string, w: number, h: number): Mesh {
  const c = canvas(Math.round(w * 96))
  c.height = Math.round(h * 96)
  const ctx = c.getContext('2d')
  if (ctx) {
    ctx.clearRect(0, 0, c.width, c.height)
    ctx.fillStyle = '#f5f3ee'
    ctx.font = `bold ${Math.round(c.height * 0.8)}px ${SANS}`
    ctx.textAlign = 'center'
    ctx.textBaseline = 'middle'
    ctx.fillText(text, c.width / 2, c.height / 2)
  }
  const tex = new CanvasTexture(c)
  tex.colorSpace = SRGBColorSpace
  const m = new Mesh(
    new PlaneGeometry(w, h),
    new MeshStandardMaterial({ map: tex, transparent: true, roughness: 0.9, polygonOffset: true, polygonOffsetFactor: -2, polygonOffsetUnits: -2 }),
  )
  m.rotation.x = -Math.PI / 2
  m.receiveShadow = true
  return m
}
