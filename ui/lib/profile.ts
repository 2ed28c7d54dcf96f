// The learner's profile and the field-by-field merge two devices use.
import { canonicalJson } from './canonical'
import { isRecord } from './studyData'

export type ProfileField = 'name' | 'avatar' | 'color'

export interface Profile {
  name: string
  /** A 256 × 256 JPEG data URL, or null for the lettered avatar. */
  avatar: string | null
  color: string
  /** Field → milliseconds of its last local edit; a field without a time was never edited. */
  at?: Partial<Record<ProfileField, number>>
}

export const profileFields: readonly ProfileField[] = ['name', 'avatar', 'color']

export const profileColors = ['#3554d1', '#2f9c95', '#c86b7a', '#e08a2c', '#7a46c7', '#3e8a5a', '#5a5e66', '#b8322a'] as const

export const defaultProfile: Readonly<Profile> = Object.freeze({ name: 'oskerra', avatar: null, color: '#3554d1' })

const fieldOk: Record<ProfileField, (v: unknown) => boolean> = {
  name: (v) => typeof v === 'string',
  avatar: (v) => v === null || typeof v === 'string',
  color: (v) => typeof v === 'string',
}

/** A stored or received profile over the defaults; members of the wrong type are dropped. */
export function completeProfile(v: unknown): Profile {
  const src = isRecord(v) ? v : {}
  const out: Profile = { name: defaultProfile.name, avatar: defaultProfile.avatar, color: defaultProfile.color }
  for (const f of profileFields) if (fieldOk[f](src[f])) (out as unknown as Record<string, unknown>)[f] = src[f]
  const at: Partial<Record<ProfileField, number>> = {}
  if (isRecord(src.at)) for (const f of profileFields) if (typeof src.at[f] === 'number') at[f] = src.at[f] as number
  if (Object.keys(at).length) out.at = at
  return out
}

// A picture from another device is shown as an image source: only a picture
// carried inside the document itself is taken.
function fromOutside(remote: unknown): unknown {
  if (!isRecord(remote) || remote.avatar === undefined || remote.avatar === null) return remote
  if (typeof remote.avatar === 'string' && remote.avatar.startsWith('data:image/')) return remote
  const { avatar: _dropped, ...rest } = remote
  if (isRecord(rest.at)) {
    const { avatar: _time, ...at } = rest.at
    rest.at = at
  }
  return rest
}

/** True when the local value wins over the remote one. */
export function fieldWins(local: unknown, remote: unknown, localAt: number | undefined, remoteAt: number | undefined, fallback: unknown): boolean {
  const l = localAt ?? 0
  const r = remoteAt ?? 0
  if (l !== r) return l > r
  return !(canonicalJson(local) === canonicalJson(fallback) && canonicalJson(remote) !== canonicalJson(fallback))
}

export function mergeProfiles(local: unknown, remote: unknown): Profile {
  const a = completeProfile(local)
  const b = completeProfile(fromOutside(remote))
  const out: Profile = { name: a.name, avatar: a.avatar, color: a.color }
  const at: Partial<Record<ProfileField, number>> = {}
  for (const f of profileFields) {
    const localWins = fieldWins(a[f], b[f], a.at?.[f], b.at?.[f], defaultProfile[f])
    const side = localWins ? a : b
    ;(out as unknown as Record<string, unknown>)[f] = side[f]
    const t = side.at?.[f]
    if (t !== undefined) at[f] = t
  }
  if (Object.keys(at).length) out.at = at
  return out
}

/** The profile with some fields replaced, each stamped with the time. */
export function stampProfile(p: Profile, fields: Partial<Pick<Profile, ProfileField>>, at: number = Date.now()): Profile {
  const out: Profile = { ...p }
  const set = out as unknown as Record<ProfileField, unknown>
  const times = { ...(p.at ?? {}) }
  for (const f of profileFields) {
    if (fields[f] === undefined) continue
    set[f] = fields[f]
    times[f] = at
  }
  if (Object.keys(times).length) out.at = times
  else delete out.at
  return out
}

/** The lettered avatar's text: a kana or kanji alone, else two letters in capitals. */
export function profileInitials(name: string): string {
  const chars = [...name.trim()]
  if (!chars.length) return '?'
  const cp = chars[0].codePointAt(0) ?? 0
  if ((cp >= 0x3040 && cp <= 0x30ff) || (cp >= 0x3400 && cp <= 0x9fff)) return chars[0]
  return chars.slice(0, 2).join('').toUpperCase()
}

/** The centred square of a picture file as a 256 × 256 JPEG data URL. */
export async function avatarFromImage(file: Blob): Promise<string> {
  if (!file.type.startsWith('image/')) throw new Error('請選擇圖片檔')
  const url = URL.createObjectURL(file)
  try {
    const img = new Image()
    img.src = url
    try {
      await img.decode()
    } catch {
      throw new Error('無法讀取這張圖片')
    }
    const w = img.naturalWidth
    const h = img.naturalHeight
    if (!w || !h) throw new Error('無法讀取這張圖片')
    const side = Math.min(w, h)
    const canvas = document.createElement('canvas')
    canvas.width = 256
    canvas.height = 256
    const ctx = canvas.getContext('2d')
    if (!ctx) throw new Error('無法讀取這張圖片')
    ctx.imageSmoothingEnabled = true
    ctx.imageSmoothingQuality = 'high'
    ctx.drawImage(img, (w - side) / 2, (h - side) / 2, side, side, 0, 0, 256, 256)
    return canvas.toDataURL('image/jpeg', 0.86)
  } finally {
    URL.revokeObjectURL(url)
  }
}
