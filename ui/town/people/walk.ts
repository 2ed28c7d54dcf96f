// First-person walking as plain functions: one step of movement against walls and
// people, the facings of people near, the nearest resident and the place report.
import type { Rect } from '../freeX'

export interface WalkState {
  x: number
  z: number
  yaw: number
  pitch: number
  stride: number
}

export interface Body {
  x: number
  z: number
  extra?: boolean
}

export interface WalkWorld {
  walls: readonly Rect[]
  standers: readonly Body[]
  /** town bounds; absent inside a room */
  bounds?: { hx: number; nz: number; hz: number }
  /** room size; absent outdoors */
  room?: { w: number; d: number }
}

export const MOVE_KEYS: ReadonlySet<string> = new Set([
  'KeyW', 'KeyA', 'KeyS', 'KeyD', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'ShiftLeft', 'ShiftRight',
])

export const EYE = 0.98
export const MAX_DT = 0.05

export function forwardOf(yaw: number): [number, number] {
  return [-Math.sin(yaw), -Math.cos(yaw)]
}

const inWall = (x: number, z: number, walls: readonly Rect[]): boolean =>
  walls.some((r) => x > r[0] - 0.22 && x < r[2] + 0.22 && z > r[1] - 0.22 && z < r[3] + 0.22)

/** Blocked moves only: stepping out of a wall or away from a person is always allowed. */
export function blocked(nx: number, nz: number, cx: number, cz: number, world: WalkWorld): boolean {
  const b = world.bounds
  if (b && (nx < -b.hx + 0.6 || nx > b.hx - 0.6 || nz < -b.nz + 0.6 || nz > b.hz - 0.6)) return true
  // The doorway has no wall in front of it; the room's floor still ends at the threshold.
  const r = world.room
  if (r && !b && (Math.abs(nx) > r.w / 2 - 0.3 || nz < -r.d / 2 + 0.3 || nz > r.d / 2 - 0.5)) {
    const cOut = Math.abs(cx) > r.w / 2 - 0.3 || cz < -r.d / 2 + 0.3 || cz > r.d / 2 - 0.5
    if (!cOut) return true
  }
  if (inWall(nx, nz, world.walls) && !inWall(cx, cz, world.walls)) return true
  for (const p of world.standers) {
    const dn = Math.hypot(nx - p.x, nz - p.z)
    if (dn < (p.extra ? 0.45 : 1.05) && dn < Math.hypot(cx - p.x, cz - p.z)) return true
  }
  return false
}

/** One frame of walking; returns the new state and the head bob. */
export function walkStep(
  s: WalkState,
  keys: ReadonlySet<string>,
  dt: number,
  world: WalkWorld,
  reducedMotion = false,
): { state: WalkState; bob: number } {
  dt = Math.min(Math.max(dt, 0), MAX_DT)
  const k = (c: string): number => (keys.has(c) ? 1 : 0)
  const forward = Math.max(k('KeyW'), k('ArrowUp')) - Math.max(k('KeyS'), k('ArrowDown'))
  const strafe = k('KeyD') - k('KeyA')
  const yaw = s.yaw + (k('ArrowLeft') - k('ArrowRight')) * dt * 1.8
  const step = (keys.has('ShiftLeft') || keys.has('ShiftRight') ? 5.5 : 2.8) * dt
  const [fx, fz] = forwardOf(yaw)
  let mx = forward * fx + strafe * Math.cos(yaw)
  let mz = forward * fz - strafe * Math.sin(yaw)
  const len = Math.hypot(mx, mz)
  let x = s.x
  let z = s.z
  let moved = 0
  if (len > 0) {
    mx = (mx / len) * step
    mz = (mz / len) * step
    if (!blocked(x + mx, z, x, z, world)) x += mx
    if (!blocked(x, z + mz, x, z, world)) z += mz
    moved = step
  }
  const stride = s.stride + moved * 3.2
  return { state: { x, z, yaw, pitch: s.pitch, stride }, bob: reducedMotion ? 0 : Math.sin(stride) * 0.025 }
}

export function angleDelta(from: number, to: number): number {
  let d = (to - from) % (2 * Math.PI)
  if (d > Math.PI) d -= 2 * Math.PI
  if (d < -Math.PI) d += 2 * Math.PI
  return d
}

export interface Facer extends Body {
  id: string
  facing: number
  seat?: number
}

/** Residents standing within 4 turn toward the walker; farther off they keep the facing
 * they have, so someone who turned stays turned after the walker has gone. */
export function turnFacings(people: readonly Facer[], stored: number[], x: number, z: number, dt: number): void {
  const rate = Math.min(1, 4 * dt)
  people.forEach((p, i) => {
    const dx = x - p.x
    const dz = z - p.z
    const d = Math.hypot(dx, dz)
    // facing 0 looks toward +z, so the angle toward the walker is atan2(dx, dz)
    const cur = stored[i] ?? p.facing
    const target = d < 4 && !p.extra && p.seat === undefined ? Math.atan2(dx, dz) : cur
    stored[i] = cur + angleDelta(cur, target) * rate
  })
}

export interface Seen {
  index: number
  dist: number
  cos: number
}

/** Residents within 10 that the walker looks toward, and the one to greet. */
export function residentsSeen(people: readonly Facer[], x: number, z: number, yaw: number): { seen: Seen[]; near: number | null } {
  const [fx, fz] = forwardOf(yaw)
  const seen: Seen[] = []
  let near: number | null = null
  let best = Infinity
  people.forEach((p, index) => {
    if (p.extra) return
    const dx = p.x - x
    const dz = p.z - z
    const dist = Math.hypot(dx, dz)
    if (dist >= 10) return
    const cos = dist > 0 ? (dx * fx + dz * fz) / dist : 1
    if (dist < 2.8 && cos > 0.55 && dist < best) {
      best = dist
      near = index
    }
    if (cos > 0) seen.push({ index, dist, cos })
  })
  return { seen, near }
}

export interface PlaceReport {
  room: string | null
  door: string | null
  exit: boolean
  closed?: boolean
}

export function placeReport(
  x: number,
  z: number,
  yaw: number,
  room: { key: string; d: number } | null,
  doors: readonly { key: string; x: number; z: number }[],
  isClosed: (key: string) => boolean,
): PlaceReport {
  const [fx, fz] = forwardOf(yaw)
  if (room) return { room: room.key, door: null, exit: z > room.d / 2 - 1.1 && Math.abs(x) < 1 && fz > 0.3 }
  if (fz < -0.3 && Math.abs(fx) < 0.95) {
    const door = doors.find((o) => Math.hypot(o.x - x, o.z - z) < 1.5)
    if (door) return { room: null, door: door.key, exit: false, closed: isClosed(door.key) }
  }
  return { room: null, door: null, exit: false, closed: false }
}

/** Up to 30 random candidates are tried; the kit's start point when none fits. */
export function randomStart(
  candidates: readonly (readonly [number, number, number])[],
  random: () => number,
  world: WalkWorld & { bounds: { hx: number; nz: number; hz: number } },
  fallback: readonly [number, number, number],
): [number, number, number] {
  const left = [...candidates]
  const { hx, hz } = world.bounds
  for (let t = 0; t < 30 && left.length > 0; t++) {
    const i = Math.min(left.length - 1, Math.floor(random() * left.length))
    const [c] = left.splice(i, 1)
    const [x, z] = c
    if (x < -hx + 1 || x > hx - 1 || z > hz - 1) continue
    if (inWall(x, z, world.walls)) continue
    if (world.standers.some((p) => Math.hypot(p.x - x, p.z - z) < 1.3)) continue
    return [c[0], c[1], c[2]]
  }
  return [fallback[0], fallback[1], fallback[2]]
}
