/** Due cards whose word is still in the lexicon; a deleted word's card does not count. */
export function countDue(
  dueIds: readonly string[],
  byId: ReadonlyMap<string, unknown> | Readonly<Record<string, unknown>>,
): number {
  const has =
    byId instanceof Map
      ? (id: string) => byId.has(id)
      : (id: string) => Object.prototype.hasOwnProperty.call(byId, id)
  let n = 0
  for (const id of dueIds) if (has(id)) n++
  return n
}
