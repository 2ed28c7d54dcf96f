import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import { FakeNative } from '../testing/fakeNative'
import { useProfileStore } from '../stores/profile'
import MeAvatar from './MeAvatar.vue'

const native = vi.hoisted(() => ({ fake: null as unknown as FakeNative }))
vi.mock('../lib/native', () => ({
  inApp: () => native.fake?.inApp ?? true, // asked once while the modules load
  invoke: (command: string, args?: Record<string, unknown>) => native.fake.invoke(command, args),
}))

function mount(props: { size?: number } = {}) {
  const el = document.createElement('div')
  const pinia = createPinia()
  setActivePinia(pinia)
  createApp({ render: () => h(MeAvatar, props) }).use(pinia).mount(el)
  return { el, store: useProfileStore() }
}

beforeEach(() => {
  native.fake = new FakeNative()
})

describe('MeAvatar', () => {
  it('shows the initials on the profile colour, sized from the prop', async () => {
    await native.fake.db.write([{ kind: 'setMeta', key: 'profile', value: { name: 'sam lee', color: '#7a46c7' } }])
    const { el, store } = mount({ size: 45 })
    await store.load()
    await nextTick()
    const av = el.querySelector('.avatar.me-av') as HTMLElement
    expect(av.textContent).toBe('SA')
    expect([av.style.width, av.style.height, av.style.fontSize]).toEqual(['45px', '45px', '18px'])
    expect(av.style.background).toContain('#7a46c7')
  })

  it('shows the picture when there is one, and follows updates', async () => {
    const { el, store } = mount()
    await store.load()
    store.update({ avatar: 'data:image/jpeg;base64,AAAA' })
    await nextTick()
    const img = el.querySelector('img')!
    expect([img.getAttribute('src'), img.getAttribute('alt'), img.getAttribute('draggable')]).toEqual([
      'data:image/jpeg;base64,AAAA',
      '',
      'false',
    ])
    const av = el.querySelector('.me-av') as HTMLElement
    expect([av.style.width, av.style.fontSize, av.style.background]).toEqual(['28px', '11px', 'transparent'])
  })
})
