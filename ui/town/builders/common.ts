// Pieces every builder shares: a body with a roof and glazing, signs put on faces,
// and the two moving parts that must stay out of the merge.
import { Group, type Object3D } from 'three'
import { gableRoof } from '../props'
import { box, material, sign, type Glow, type SignOptions, type Vec3 } from '../toolkit'

export interface Body {
  w: number
  d: number
  h: number
  body: string
  roof?: 'flat' | 'gable'
  tile?: string
  roofH?: number
  plinth?: string
  glass?: boolean
}

/** A main volume on the origin with its roof and a glazed front. */
export function body(glow: Glow, s: Body): Group {
  const g = new Group()
  const lift = s.plinth ? 0.22 : 0
  if (s.plinth) box(g, [s.w + 0.1, 0.22, s.d + 0.1], [0, 0.11, 0], material(s.plinth))
  box(g, [s.w, s.h, s.d], [0, lift + s.h / 2, 0], material(s.body))
  if (s.roof === 'gable') gableRoof(g, s.w, s.d, lift + s.h, s.roofH ?? 0.9, s.tile ?? '#3c4049', 0, s.body)
  else box(g, [s.w + 0.1, 0.16, s.d + 0.1], [0, lift + s.h + 0.08, 0], material(s.tile ?? '#cfccc4'))
  if (s.glass !== false) {
    box(g, [s.w * 0.7 + 0.1, 1.3, 0.04], [0, lift + 0.9, s.d / 2 + 0.01], material('#5a5f66'), false)
    box(g, [s.w * 0.7, 1.2, 0.04], [0, lift + 0.9, s.d / 2 + 0.03], glow.windows, false)
  }
  return g
}

/** A sign at a point; `lean` tips it back about x. */
export function put(glow: Glow, g: Object3D, text: string, w: number, h: number, at: Vec3, bg: string, fg: string, opts: SignOptions = {}, lean = 0): void {
  const s = sign(glow, text, w, h, bg, fg, opts)
  s.position.set(...at)
  s.rotation.x = -lean
  g.add(s)
}

/** A vertical sign on a board standing out from a face. */
export function vertical(glow: Glow, g: Object3D, text: string, at: Vec3, h: number, bg = '#2a211b', fg = '#f3e7cf', neon = false): void {
  box(g, [0.5, h + 0.1, 0.08], [at[0], at[1], at[2] - 0.05], material('#3a3f46'))
  put(glow, g, text, 0.44, h, at, bg, fg, { vertical: true, neon })
}

/** The plane's place in its 40-second crossing. */
export function planeAt(t: number): { x: number; y: number; z: number; visible: boolean } {
  const d = (((t % 40) + 40) % 40) / 40
  return { x: -70 + 140 * d, y: 14 + 4 * d, z: -9, visible: d > 0.02 && d < 0.98 }
}

/** A moving part: kept out of the merge so it can still turn. */
export function keep<T extends Object3D>(o: T): T {
  o.userData.keep = true
  return o
}
