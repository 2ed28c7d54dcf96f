/** JLPT levels, easiest first: every picker, list and default follows this order. */
export const levels = ['N5', 'N4', 'N3', 'N2', 'N1'] as const

export type Level = (typeof levels)[number]

export function isLevel(v: unknown): v is Level {
  return typeof v === 'string' && (levels as readonly string[]).includes(v)
}
