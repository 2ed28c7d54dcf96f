// Finds a free spot along x for a street prop, away from buildings and filler blocks.
export type Rect = readonly [number, number, number, number]
export type Solid = readonly [number, number, number, number]

const OFFSETS = [0, 0.6, -0.6, 1.2, -1.2, 1.8, -1.8, 2.4, -2.4]

export function obstacles(footprints: readonly Rect[], solids: readonly Solid[]): Rect[] {
  return [
    ...footprints.map(([x1, z1, x2, z2]): Rect => [x1 - 0.3, z1 - 0.25, x2 + 0.3, z2 + 0.25]),
    ...solids.map(([x, z, w, d]): Rect => [x - w / 2 - 0.3, z - d / 2 - 0.2, x + w / 2 + 0.3, z + d / 2 + 0.7]),
  ]
}

export type FreeX = (x: number, z: number) => number | null

export function freeXFinder(obs: readonly Rect[]): FreeX {
  const inside = (x: number, z: number) => obs.some(([x1, z1, x2, z2]) => x > x1 && x < x2 && z > z1 && z < z2)
  return (x, z) => {
    for (const o of OFFSETS) if (!inside(x + o, z)) return x + o
    return null
  }
}
