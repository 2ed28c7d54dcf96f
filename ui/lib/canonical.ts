/**
 * JSON text that ignores key order: objects are written with their keys sorted
 * by UTF-16 code units and absent member values as null; list order counts.
 */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return '[' + value.map(canonicalJson).join(',') + ']'
  if (typeof value === 'object' && value !== null && typeof (value as { toJSON?: unknown }).toJSON !== 'function') {
    const o = value as Record<string, unknown>
    const keys = Object.keys(o).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    return '{' + keys.map((k) => JSON.stringify(k) + ':' + canonicalJson(o[k])).join(',') + '}'
  }
  return JSON.stringify(value) ?? 'null'
}
