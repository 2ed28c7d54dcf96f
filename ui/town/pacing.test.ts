// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { FramePacer } from './pacing'

/** Drives the pacer with display frames every `step` ms and returns the rendered times. */
function run(p: FramePacer, from: number, to: number, step: number, busy = false) {
  const out: { at: number; shadows: boolean; dt: number }[] = []
  for (let t = from; t < to; t += step) {
    const f = p.frame(t, busy)
    if (f) out.push({ at: t, shadows: f.shadows, dt: f.dt })
  }
  return out
}

const gaps = (list: { at: number }[]) => list.slice(1).map((f, i) => f.at - list[i].at)

describe('frame pacing', () => {
  it('renders every display frame within 800 ms of a wake, then at most about 30 a second', () => {
    const p = new FramePacer()
    p.wake(0)
    const awake = run(p, 0, 800, 1000 / 120)
    expect(awake).toHaveLength(96)
    const idle = run(p, 800, 3000, 1000 / 120)
    expect(Math.min(...gaps(idle))).toBeGreaterThanOrEqual(31.3)
    expect(idle.length).toBeGreaterThan(60)
    expect(idle.length).toBeLessThan(70)
  })

  it('stays at the display rate while busy (walking or flying)', () => {
    const p = new FramePacer()
    expect(run(p, 5000, 6000, 1000 / 60, true)).toHaveLength(60)
  })

  it('refreshes shadows at most every 100 ms', () => {
    const p = new FramePacer()
    p.wake(0)
    const frames = run(p, 0, 800, 1000 / 60)
    const shadowed = frames.filter((f) => f.shadows)
    expect(Math.min(...gaps(shadowed))).toBeGreaterThanOrEqual(100)
    expect(shadowed.length).toBe(8)
  })

  it('caps the frame step at 50 ms and starts from zero', () => {
    const p = new FramePacer()
    expect(p.frame(1000, true)?.dt).toBe(0)
    expect(p.frame(1016, true)?.dt).toBeCloseTo(0.016, 10)
    expect(p.frame(3000, true)?.dt).toBe(0.05)
  })
})
