// Park–Miller minimal standard generator: the same seed always lays out the same town.
export function parkMiller(seed: number): () => number {
  let s = seed % 2147483647
  if (s <= 0) s += 2147483646
  return () => {
    s = (s * 16807) % 2147483647
    return s / 2147483647
  }
}
