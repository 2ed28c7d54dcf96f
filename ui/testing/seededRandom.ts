// A repeatable Math.random for game tests (the town's generator: seed × 16807 mod 2^31 − 1).
import { vi } from 'vitest'

export function seededRandom(seed = 42): () => number {
  let s = seed % 2147483647 || 1
  return () => {
    s = (s * 16807) % 2147483647
    return s / 2147483647
  }
}

/** Math.random follows the seed until the test's mocks are restored. */
export function seedMathRandom(seed = 42): void {
  vi.spyOn(Math, 'random').mockImplementation(seededRandom(seed))
}
