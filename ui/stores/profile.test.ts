import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeNative } from '../testing/fakeNative'
import { freshPage } from '../testing/freshPage'
import type { Write } from '../lib/studyData'

const native = vi.hoisted(() => ({ fake: null as unknown as FakeNative }))
vi.mock('../lib/native', () => ({
  inApp: () => native.fake.inApp,
  invoke: (command: string, args?: Record<string, unknown>) => native.fake.invoke(command, args),
}))

async function page(seed: Write[] = []) {
  const { sent } = await freshPage(native, seed)
  const profile = (await import('./profile')).useProfileStore()
  return { profile, sent }
}

const stored = { name: 'Aki', avatar: null, color: '#2f9c95', at: { name: 5 } }

beforeEach(() => localStorage.clear())

describe('profile store', () => {
  it('loads the stored profile over the defaults, once', async () => {
    const { profile } = await page([{ kind: 'setMeta', key: 'profile', value: { name: 'Aki' } }])
    await profile.load()
    expect(profile.profile).toEqual({ name: 'Aki', avatar: null, color: '#3554d1' })
    expect(profile.initials).toBe('AK')
    profile.update({ name: '山田' })
    await profile.load()
    expect([profile.profile.name, profile.initials]).toEqual(['山田', '山'])
  })

  it('ignores edits until loaded, and a failed load can be tried again', async () => {
    const { profile, sent } = await page([{ kind: 'setMeta', key: 'profile', value: stored }])
    native.fake.failSnapshot = '資料庫錯誤：x'
    await expect(profile.load()).rejects.toBe('資料庫錯誤：x')
    profile.update({ name: 'Lost' })
    expect([profile.profile.name, profile.edits]).toEqual(['oskerra', 0])
    expect(await sent()).toEqual([])
    await expect(profile.load()).rejects.toBe('資料庫錯誤：x') // the page's first snapshot stays failed
  })

  it('stamps and writes an update, counting the edit', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(1000)
    const { profile, sent } = await page([{ kind: 'setMeta', key: 'profile', value: stored }])
    await profile.load()
    profile.update({ color: '#b8322a' })
    const want = { ...stored, color: '#b8322a', at: { name: 5, color: 1000 } }
    expect(profile.profile).toEqual(want)
    expect(profile.edits).toBe(1)
    expect(await sent()).toEqual([[{ kind: 'setMeta', key: 'profile', value: want }]])
    vi.useRealTimers()
  })

  it('adopts a remote profile only when the merge changes something', async () => {
    const { profile, sent } = await page([{ kind: 'setMeta', key: 'profile', value: stored }])
    await profile.adopt({ at: { name: 5 }, color: '#2f9c95', avatar: null, name: 'Aki' }) // same, other key order
    expect(await sent()).toEqual([])
    await profile.adopt({ name: 'Ben', avatar: 'javascript:alert(1)', at: { name: 6, avatar: 9 } })
    expect(profile.profile).toEqual({ ...stored, name: 'Ben', at: { name: 6 } })
    expect(profile.edits).toBe(0)
    expect((await sent()).flat()).toEqual([{ kind: 'setMeta', key: 'profile', value: profile.profile }])
  })
})
