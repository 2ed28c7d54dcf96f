// The geometry of the report's line charts: a drawing space 600 units wide
// and `height` pixels high, stretched to the element's width.

export interface ChartPoint {
  label: string
  value: number | null
  note?: string
}

export interface ChartGeometry {
  width: number
  pad: { left: number; right: number; top: number; bottom: number }
  xs: number[]
  /** y of each point, null where it has no value */
  ys: (number | null)[]
  /** "x,y x,y" of each run of points with values */
  lines: string[]
  /** indexes of points with a value but no neighbour with one */
  dots: number[]
  yOf: (v: number) => number
}

export const CHART_WIDTH = 600

const one = (n: number) => Math.round(n * 10) / 10

export function chartGeometry(points: ChartPoint[], min: number, max: number, height: number, compact: boolean): ChartGeometry {
  const pad = compact ? { left: 4, right: 4, top: 6, bottom: 6 } : { left: 34, right: 10, top: 10, bottom: 22 }
  const innerW = CHART_WIDTH - pad.left - pad.right
  const innerH = height - pad.top - pad.bottom
  const range = max - min || 1
  const yOf = (v: number) => pad.top + (1 - (v - min) / range) * innerH
  const n = points.length
  const xs = points.map((_, i) => pad.left + (n > 1 ? (i / (n - 1)) * innerW : innerW / 2))
  const ys = points.map((p) => (p.value === null || !Number.isFinite(p.value) ? null : yOf(p.value)))
  const lines: string[] = []
  let run: string[] = []
  ys.forEach((y, i) => {
    if (y === null) {
      if (run.length > 1) lines.push(run.join(' '))
      run = []
    } else run.push(`${one(xs[i])},${one(y)}`)
  })
  if (run.length > 1) lines.push(run.join(' '))
  const dots = ys.flatMap((y, i) => (y !== null && (ys[i - 1] ?? null) === null && (ys[i + 1] ?? null) === null ? [i] : []))
  return { width: CHART_WIDTH, pad, xs, ys, lines, dots, yOf }
}

/** The point nearest to a horizontal position in drawing units. */
export function nearestPoint(xs: number[], x: number): number {
  let best = 0
  for (let i = 1; i < xs.length; i++) if (Math.abs(xs[i] - x) < Math.abs(xs[best] - x)) best = i
  return best
}
