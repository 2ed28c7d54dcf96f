// Furnishing of the town's rooms.
import { hangingLantern } from '../props'
import { box, cylinder, material } from '../toolkit'
import { counter, menuStrips, seatRow, solidBox, stools, table, tableSeats, type Ctx, type Furnisher, type Seat, type Spot } from './blocks'

function izakaya(c: Ctx): Spot[] {
  const { g, s } = c
  counter(c, -0.8, -1.6, 4.6, '#5a3e2c', '#c8a27a')
  solidBox(c, [0.55, 0.62, 1.6], [1.75, 0.31, -0.6], '#5a3e2c')
  stools(c, -2.6, -1, 6, 0.55)
  box(g, [4.2, 0.3, 1.1], [-0.8, 1.5, -s.d / 2 + 0.6], material('#5a3e2c'))
  for (let i = 0; i < 10; i++) cylinder(g, 0.05, 0.28, [-2.7 + i * 0.42, 1.79, -s.d / 2 + 0.5], material(['#3e6b3a', '#8a5a2a', '#e9e8e3'][i % 3]), 6)
  menuStrips(c, ['焼き鳥', '枝豆', '刺身', '生ビール'], -3.4)
  table(c, -2.4, 1.6, 4, '#7a5a42')
  table(c, 1.6, 1.8, 4, '#7a5a42')
  for (const x of [-3, -1, 1, 3]) hangingLantern(c.glow, g, [x, 2.1, 0.4], 'lanterns', 0.14)
  // beer server, glasses, a board and a plate
  box(g, [0.3, 0.45, 0.3], [0.9, 0.9, -1.6], material('#c9ccd0', { metalness: 0.5 }))
  for (let i = 0; i < 4; i++) cylinder(g, 0.04, 0.12, [0.2 + i * 0.12, 0.73, -1.5], material('#e9b949'), 8)
  box(g, [1, 0.5, 0.03], [1.8, 2.05, -s.d / 2 + 0.08], material('#2a211b'), false)
  cylinder(g, 0.12, 0.02, [-1.4, 0.68, -1.55], material('#f5f3ee'), 12)
  return [[-0.8, -2.2, 0], [-1.5, -0.7, Math.PI], [1.6, 1.25, 0]]
}

export const TOWN_FURNISH: Readonly<Record<string, Furnisher>> = { izakaya }

/** Where extras sit; a town room missing here has nowhere to sit. */
export const TOWN_SEATS: Readonly<Record<string, () => Seat[]>> = {
  izakaya: () => [...seatRow(-2.6, -0.95, 6, 0.55, Math.PI, 0.46), ...tableSeats(-2.4, 1.6, 0.65, 4), ...tableSeats(1.6, 1.8, 0.65, 4)],
  ramen: () => seatRow(-2.2, -0.75, 8, 0.6, Math.PI, 0.46),
  karaoke: () => [-1.6, -0.6, 0.4, 1.2].flatMap((z) => [[-2.7, z, Math.PI / 2, 0.44], [2.7, z, -Math.PI / 2, 0.44]] as Seat[]),
}
