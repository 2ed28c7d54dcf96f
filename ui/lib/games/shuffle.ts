// Item choice for the games: an unbiased Fisher–Yates over a copy.

export type Random = () => number

export function shuffle<T>(items: readonly T[], rand: Random = Math.random): T[] {
  const out = items.slice()
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(rand() * (i + 1))
    ;[out[i], out[j]] = [out[j], out[i]]
  }
  return out
}

export function sample<T>(items: readonly T[], n: number, rand: Random = Math.random): T[] {
  return shuffle(items, rand).slice(0, n)
}
