// Stand-in interior for a room whose furnishing is not in yet: floor, walls and the
// walking walls of the shell, with its doorway, three standing spots and no seats.
import { Group, type PointLight } from 'three'
import type { Rect } from '../freeX'
import { box, material } from '../toolkit'
import type { Seat, Spot } from './placement'

export interface RoomRecord {
  group: Group
  walls: Rect[]
  w: number
  d: number
  spots: Spot[]
  seats: Seat[]
  /** how the room is lit; the scene copies these onto lights of its own */
  lights?: readonly PointLight[]
}

/** Walking walls of the shell: behind, beside, and in front of the two front pieces. */
export function shellWalls(w: number, d: number): Rect[] {
  const c = w / 4 + 0.65
  return [
    [-(w + 2) / 2, -d / 2 - 1, (w + 2) / 2, -d / 2],
    [-w / 2 - 1, -d / 2 - 1, -w / 2, d / 2 + 1],
    [w / 2, -d / 2 - 1, w / 2 + 1, d / 2 + 1],
    [-c - w / 4, d / 2 - 0.1, -c + w / 4, d / 2 + 0.7],
    [c - w / 4, d / 2 - 0.1, c + w / 4, d / 2 + 0.7],
  ]
}

export function bareRoom(w = 8, d = 7): RoomRecord {
  const g = new Group()
  const floor = material('#b89a74')
  const wall = material('#efe8dc')
  box(g, [w, 0.1, d], [0, -0.05, 0], floor, false)
  box(g, [w, 2.5, 0.12], [0, 1.25, -d / 2], wall)
  box(g, [0.12, 2.5, d], [-w / 2, 1.25, 0], wall)
  box(g, [0.12, 2.5, d], [w / 2, 1.25, 0], wall)
  const piece = (w - 1.3) / 2
  box(g, [piece, 2.5, 0.12], [-(w / 2 - piece / 2), 1.25, d / 2], wall)
  box(g, [piece, 2.5, 0.12], [w / 2 - piece / 2, 1.25, d / 2], wall)
  box(g, [w, 0.1, d], [0, 2.55, 0], wall, false)
  return { group: g, walls: shellWalls(w, d), w, d, spots: [[0, -2, 0], [1, 1, 0], [-1, 1, 0]], seats: [] }
}
