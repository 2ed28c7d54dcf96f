// Frame scheduling: an idle scene renders about 30 frames a second, an active
// one every display frame; shadow maps refresh at most ten times a second.

export const IDLE_AFTER_MS = 800
export const IDLE_FRAME_MS = 1000 / 30 - 2
export const SHADOW_MS = 100

export interface Frame {
  /** seconds since the last rendered frame, capped at 0.05 */
  dt: number
  shadows: boolean
}

export class FramePacer {
  private wokeAt = -Infinity
  private nextFrame = 0
  private nextShadow = 0
  private last = -1

  wake(now: number): void {
    this.wokeAt = now
  }

  /** The frame to render at `now`, or null when it is skipped. */
  frame(now: number, busy: boolean): Frame | null {
    const active = busy || now < this.wokeAt + IDLE_AFTER_MS
    if (!active && now < this.nextFrame) return null
    this.nextFrame = now + IDLE_FRAME_MS
    const shadows = now >= this.nextShadow
    if (shadows) this.nextShadow = now + SHADOW_MS
    const dt = this.last < 0 ? 0 : Math.min((now - this.last) / 1000, 0.05)
    this.last = now
    return { dt, shadows }
  }
}
