// The record each city hands the scene: its size, views, builders, scenery and traffic.
import { Box3, type Object3D, type Plane } from 'three'
import type { FreeX, Rect, Solid } from './freeX'
import type { Glow, Vec3 } from './toolkit'


/** Places without a door: people stand at their spots instead of going in. */
export const OPEN_AIR: ReadonlySet<string> = new Set([
  'park', 'shrine', 'yuenchi', 'otera', 'ichiba', 'ashiyu', 'ennichi', 'jinrikisha', 'inari', 'chikurin', 'teien', 'funa',
])

export interface BuildResult {
  g: Object3D
  top: number
  foot?: Rect
  blocks?: Rect[]
  spots?: [number, number, number][]
  animate?: (t: number) => void
}

export type Builder = (glow: Glow) => BuildResult

export interface Lane {
  z: number
  from: number
  to: number
}

export interface Car {
  object: Object3D
  speed: number
}

export interface Traffic {
  train: Object3D | null
  cars: Car[]
}

export interface CityKit {
  key: 'town' | 'koto'
  hx: number
  nz: number
  hz: number
  home: Vec3
  dist: number
  island: { tile: readonly [number, number, number]; side: string }
  builders: Readonly<Record<string, Builder>>
  solids: readonly Solid[]
  scenery: (glow: Glow, freeX: FreeX, lamps: Vec3[], walls: Rect[]) => Object3D[]
  lit: readonly number[]
  lanes: readonly Lane[]
  perLane: number
  kimono: number
  traffic: (planes: Plane[]) => Traffic
  start: readonly [number, number, number]
}

/** Positions of the lamps that get a real light. A lamp left out for want of room
 * shortens the list, so an index past its end is skipped. */
export function litLamps(lamps: readonly Vec3[], lit: readonly number[]): Vec3[] {
  return lit.filter((i) => Number.isInteger(i) && i >= 0 && i < lamps.length).map((i) => lamps[i])
}

/** A place's footprint relative to its position: `foot`, else the box of everything built. */
export function footprintOf(res: BuildResult): Rect {
  if (res.foot) return res.foot
  res.g.updateMatrixWorld(true)
  const b = new Box3().setFromObject(res.g)
  const [x, , z] = res.g.position.toArray()
  return [b.min.x - x, b.min.z - z, b.max.x - x, b.max.z - z]
}

/** The door of a building at the front edge of its world footprint. The station's
 * canopy makes its footprint off-centre, so its door keeps the place's x. */
export function doorOf(key: string, placeX: number, world: Rect): { x: number; z: number } {
  return { x: key === 'station' ? placeX : (world[0] + world[2]) / 2, z: world[3] }
}
