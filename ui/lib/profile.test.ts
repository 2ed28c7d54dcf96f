import { describe, expect, it } from 'vitest'
import { canonicalJson } from './canonical'
import { avatarFromImage, fieldWins, mergeProfiles, profileInitials, stampProfile } from './profile'

const pic = 'data:image/jpeg;base64,AAAA'

describe('canonicalJson', () => {
  it.each([
    [{ b: 1, a: [true, null] }, '{"a":[true,null],"b":1}'],
    [{ a: undefined, b: { d: 'x', c: [] } }, '{"a":null,"b":{"c":[],"d":"x"}}'],
    [[{ y: 1, x: 2 }, 'é"'], '[{"x":2,"y":1},"é\\""]'],
    [{ Z: 1, a: 2, _: 3 }, '{"Z":1,"_":3,"a":2}'], // code-unit order
    [undefined, 'null'],
    [3.5, '3.5'],
  ])('%j', (v, text) => {
    expect(canonicalJson(v)).toBe(text)
  })

  it('keeps list order but not key order', () => {
    expect(canonicalJson({ a: 1, b: [1, 2] })).toBe(canonicalJson({ b: [1, 2], a: 1 }))
    expect(canonicalJson([1, 2])).not.toBe(canonicalJson([2, 1]))
  })
})

describe('mergeProfiles', () => {
  it.each([
    ['the later edit wins', { name: 'A', at: { name: 5 } }, { name: 'B', at: { name: 7 } }, { name: 'B', at: { name: 7 } }],
    ['equal times: local', { name: 'A', at: { name: 5 } }, { name: 'B', at: { name: 5 } }, { name: 'A', at: { name: 5 } }],
    ['a default local name gives way, no times', { name: 'oskerra' }, { name: 'B' }, { name: 'B' }],
    ['an edited default stays', { color: '#3554d1', at: { color: 9 } }, { color: '#b8322a', at: { color: 3 } }, { at: { color: 9 } }],
    ['fields merge one by one', { name: 'A', at: { name: 9 } }, { name: 'B', avatar: pic, at: { name: 1, avatar: 2 } }, { name: 'A', avatar: pic, at: { name: 9, avatar: 2 } }],
    ['a remote picture that is not a data URL is not taken', { name: 'A' }, { avatar: 'https://x.example/me.jpg', at: { avatar: 9 } }, { name: 'A' }],
    ['a remote null picture is taken', { avatar: pic, at: { avatar: 1 } }, { avatar: null, at: { avatar: 2 } }, { avatar: null, at: { avatar: 2 } }],
    ['broken members count as missing', { name: 7 }, 'junk', {}],
  ])('%s', (_, local, remote, want) => {
    expect(mergeProfiles(local, remote)).toEqual({ name: 'oskerra', avatar: null, color: '#3554d1', ...want })
  })

  it('fieldWins treats absent times as 0', () => {
    expect(fieldWins('A', 'B', undefined, 0, 'x')).toBe(true)
    expect(fieldWins('x', 'B', undefined, undefined, 'x')).toBe(false)
    expect(fieldWins('x', 'x', undefined, undefined, 'x')).toBe(true)
  })
})

describe('stampProfile', () => {
  it('stamps only the given fields', () => {
    const p = { name: 'A', avatar: null, color: '#3554d1', at: { color: 3 } }
    expect(stampProfile(p, { name: 'B' }, 10)).toEqual({ ...p, name: 'B', at: { color: 3, name: 10 } })
    expect(p.name).toBe('A')
  })
})

describe('profileInitials', () => {
  it.each([
    ['   ', '?'],
    ['', '?'],
    ['山田', '山'],
    ['　さくら', 'さ'],
    ['sam lee', 'SA'],
    ['x', 'X'],
    ['😀ok', '😀O'],
  ])('%j → %s', (name, initials) => {
    expect(profileInitials(name)).toBe(initials)
  })
})

describe('avatarFromImage', () => {
  it('refuses a file that is not a picture', async () => {
    await expect(avatarFromImage(new Blob(['x'], { type: 'text/plain' }))).rejects.toThrow('請選擇圖片檔')
  })
})
