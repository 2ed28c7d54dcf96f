// Time-of-day phase of the local hour, and the sky gradient of each phase.

export type Phase = 'day' | 'dusk' | 'night'

export const phases: readonly Phase[] = Object.freeze(['day', 'dusk', 'night'])

export function phaseOf(hour: number): Phase {
  if (hour >= 7 && hour < 16) return 'day'
  if ((hour >= 16 && hour < 19) || (hour >= 5 && hour < 7)) return 'dusk'
  return 'night'
}

// [top, bottom] stops of a vertical gradient.
export const SKY: Readonly<Record<Phase, readonly [string, string]>> = Object.freeze({
  day: Object.freeze(['#cfe2f0', '#f3f1ea'] as const),
  dusk: Object.freeze(['#f0bfa0', '#efdcd6'] as const),
  night: Object.freeze(['#121a2f', '#2a3354'] as const),
})
