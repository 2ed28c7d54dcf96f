// Camera arithmetic of the orbit view, free of three.js so node can test it.

/** Distance of the home view: wide hosts keep the base distance, narrow ones back off. */
export function homeDistance(dist: number, width: number, height: number): number {
  const aspect = width / height
  return Math.min(dist * 1.3, dist * Math.max(1, 1.75 / aspect))
}

/** Width of the right-hand panel the view keeps clear of; never more than half the host. */
export function insetWidth(inset: number, width: number): number {
  return Math.max(0, Math.min(inset, width * 0.5))
}

/** Upper polar bound: close up the camera may look almost level, far away it stays high. */
export function polarMax(distance: number): number {
  const d = Math.min(40, Math.max(14, distance))
  return 1.38 + ((d - 14) / (40 - 14)) * (1.12 - 1.38)
}

export const POLAR_MIN = 0.5

export interface Bounds {
  hx: number
  nz: number
  hz: number
}

/** The orbit target clamped over the island; returns the clamped point. */
export function clampTarget(x: number, y: number, z: number, b: Bounds): [number, number, number] {
  return [
    Math.min(b.hx - 2, Math.max(-b.hx + 2, x)),
    Math.min(3, Math.max(-1, y)),
    Math.min(b.hz - 2, Math.max(-b.nz + 2, z)),
  ]
}

export const FLIGHT_SECONDS = 0.75

/** Eased share of a flight after `seconds`. */
export function flightProgress(seconds: number): number {
  return easeOut(Math.min(1, seconds / FLIGHT_SECONDS))
}

/** Pixel size of the composer's buffers, and of the occlusion buffers at half of it. */
export function bufferSizes(width: number, height: number, devicePixelRatio: number) {
  const ratio = Math.min(devicePixelRatio, 1.5)
  const w = Math.floor(width * ratio)
  const h = Math.floor(height * ratio)
  return { ratio, composer: [w, h] as const, occlusion: halfSize(w, h) }
}

export function halfSize(width: number, height: number): readonly [number, number] {
  return [Math.max(1, width >> 1), Math.max(1, height >> 1)]
}

export function easeOut(t: number): number {
  return 1 - (1 - t) ** 3
}

/** A press and release count as a click when the pointer moved at most 5 pixels. */
export function isClick(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) <= 5
}
