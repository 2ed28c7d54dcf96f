// Furnishing of the old capital's rooms.
import { seatRow, type Furnisher, type Seat } from './blocks'

export const KOTO_FURNISH: Readonly<Record<string, Furnisher>> = {}

/** Where extras sit; every koto room has a list, some of them empty. */
export const KOTO_SEATS: Readonly<Record<string, () => Seat[]>> = {
  sadou: () => seatRow(-1.8, 0.7, 4, 1, Math.PI, 0.16),
  shodo: () => ([[-2.3, 0.32], [0, 0.32], [2.3, 0.32], [-2.3, 1.82], [2.3, 1.82]] as const).map(([x, z]) => [x, z, Math.PI, 0.16] as Seat),
  miyage: () => [],
  kotto: () => [],
}
