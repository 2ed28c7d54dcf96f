// The passers-by on a city's lanes, drawn from one fixed generator so every visit
// shows the same street.
import type { Lane } from '../kit'
import { parkMiller } from '../rng'
import { crowdSeed } from './look'

export interface Walker {
  lane: number
  x: number
  speed: number
  phase: number
  size: number
  seed: number
  female: boolean
  age: number
}

export function planCrowd(lanes: readonly Lane[], perLane: number): Walker[] {
  const value = parkMiller(7)
  const out: Walker[] = []
  lanes.forEach((lane, li) => {
    for (let o = 0; o < perLane; o++) {
      const child = value() < 0.12
      const x = lane.from + ((lane.to - lane.from) * (o + value() * 0.6)) / perLane
      const dir = value() < 0.5 ? -1 : 1
      const speed = dir * (0.45 + value() * 0.4) * (child ? 1.2 : 1)
      const phase = value() * 6
      const size = child ? 0.7 : 0.94 + value() * 0.12
      const h = out.length
      const seed = crowdSeed(h)
      out.push({ lane: li, x, speed, phase, size, seed, female: ((seed >>> 3) & 1) === 0, age: child ? 8 : h % 7 === 0 ? 68 : 30 })
    }
  })
  return out
}

export interface WalkerPose {
  x: number
  bob: number
  facing: number
  legL: number
  legR: number
  armL: number
  armR: number
  tilt: number
}

/** Moves one walker along its lane (turning round at either end) and poses it. */
export function stepWalker(w: Walker, lane: Lane, dt: number, time: number): WalkerPose {
  w.x += w.speed * dt
  const lo = Math.min(lane.from, lane.to)
  const hi = Math.max(lane.from, lane.to)
  if (w.x > hi) {
    w.x = hi
    w.speed = -Math.abs(w.speed)
  } else if (w.x < lo) {
    w.x = lo
    w.speed = Math.abs(w.speed)
  }
  const c = time * Math.abs(w.speed) * 11 + w.phase
  const r = Math.sin(c) * 0.6
  return {
    x: w.x,
    bob: Math.abs(Math.sin(c)) * 0.03,
    facing: w.speed > 0 ? Math.PI / 2 : -Math.PI / 2,
    legL: r,
    legR: -r,
    armL: -0.8 * r,
    armR: 0.8 * r,
    tilt: Math.sin(c / 2) * 0.04,
  }
}
