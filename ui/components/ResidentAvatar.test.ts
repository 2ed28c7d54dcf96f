import { afterEach, describe, expect, it } from 'vitest'
import { createApp, h, nextTick, reactive, type App } from 'vue'
import ResidentAvatar from './ResidentAvatar.vue'

type Props = { id?: string; name: string; size?: number; gender?: 'f' | 'm' }

let app: App | null = null
let host: HTMLElement | null = null

function mount(initial: Props) {
  const props = reactive({ ...initial })
  host = document.createElement('div')
  document.body.append(host)
  app = createApp({ render: () => h(ResidentAvatar, { ...props }) })
  app.mount(host)
  const span = () => host!.querySelector('span.r-av') as HTMLElement
  return { props, span }
}

afterEach(() => {
  app?.unmount()
  host?.remove()
  app = null
  host = null
})

// Colours read off the drawing: background, shirt, hair, skin, and whether long back hair is drawn.
function bust(span: HTMLElement) {
  const svg = span.querySelector('svg.r-bust')!
  const paths = [...svg.querySelectorAll('path')]
  const long = paths.some((p) => p.getAttribute('d')?.startsWith('M27 44'))
  const shirt = paths.find((p) => p.getAttribute('d')?.startsWith('M12 100'))!
  const front = paths.find((p) => /^M3[23] 4/.test(p.getAttribute('d') ?? ''))!
  return {
    background: svg.querySelector('rect')!.getAttribute('fill'),
    shirt: shirt.getAttribute('fill'),
    hair: front.getAttribute('fill'),
    skin: svg.querySelector('ellipse')!.getAttribute('fill'),
    long,
    front: front.getAttribute('d')!.slice(0, 7),
  }
}

describe('ResidentAvatar', () => {
  it('shows a known resident\'s portrait at the default size', () => {
    const { span } = mount({ id: 'kawano', name: '河野さん' })
    const img = span().querySelector('img')!
    expect(img.getAttribute('src')).toBe('/residents/kawano.jpg')
    expect(img.getAttribute('alt')).toBe('河野さん')
    expect(img.getAttribute('loading')).toBe('lazy')
    expect(img.getAttribute('draggable')).toBe('false')
    expect(span().classList.contains('face')).toBe(true)
    expect(span().style.width).toBe('32px')
    expect(span().style.height).toBe('32px')
    expect(span().style.fontSize).toBe('14px')
    expect(span().dataset.g).toBe('f')
    expect(span().querySelector('svg')).toBeNull()
  })

  it('enlarges the face only below 64 pixels', () => {
    const big = mount({ id: 'sato', name: '佐藤さん', size: 64 })
    expect(big.span().classList.contains('face')).toBe(false)
    expect(big.span().style.fontSize).toBe('28px')
    big.props.size = 63
    return nextTick().then(() => {
      expect(big.span().classList.contains('face')).toBe(true)
      expect(big.span().style.fontSize).toBe('28px')
    })
  })

  it('draws the bust from the id\'s hash, with long hair for a woman', () => {
    const { span } = mount({ id: 'kawano', name: '河野さん', size: 80 })
    span().querySelector('img')!.dispatchEvent(new Event('error'))
    return nextTick().then(() => {
      expect(span().querySelector('img')).toBeNull()
      expect(span().querySelector('svg')!.getAttribute('role')).toBe('img')
      expect(span().querySelector('svg')!.getAttribute('aria-label')).toBe('河野さん')
      expect(bust(span())).toEqual({
        background: '#b8746f', shirt: '#34586a', hair: '#2a211b', skin: '#f2d0b4', long: true, front: 'M32 44c',
      })
    })
  })

  it('keeps the hash unsigned when it passes the sign bit', () => {
    // haruto's hash is above 2^31; a signed hash would index off the colour lists.
    const { span } = mount({ id: 'haruto', name: 'ハルトくん' })
    span().querySelector('img')!.dispatchEvent(new Event('error'))
    return nextTick().then(() => {
      expect(bust(span())).toEqual({
        background: '#c9a24e', shirt: '#2f4a6d', hair: '#4a3a33', skin: '#f5d9c2', long: false, front: 'M33 41c',
      })
    })
  })

  it('colours a character without an id from the name, the same way every time', () => {
    const first = mount({ name: '𠮷田さん', gender: 'm' })
    const colours = bust(first.span())
    // One unit per code point: the surrogate pair of 𠮷 counts once.
    expect(colours).toEqual({
      background: '#d08c79', shirt: '#3f5f4a', hair: '#1f1f24', skin: '#e2b693', long: false, front: 'M33 42c',
    })
    expect(first.span().dataset.g).toBe('m')
    app!.unmount()
    host!.remove()
    const again = mount({ name: '𠮷田さん', gender: 'm' })
    expect(bust(again.span())).toEqual(colours)
  })

  it('draws the bust for an id that names no resident, and leaves out an unknown gender', () => {
    const { span } = mount({ id: 'someone', name: '店員さん' })
    expect(span().querySelector('img')).toBeNull()
    expect(span().querySelector('svg.r-bust')).not.toBeNull()
    expect(span().hasAttribute('data-g')).toBe(false)
  })

  it('lets the given gender win over the resident\'s', () => {
    const { span } = mount({ id: 'kawano', name: '河野さん', gender: 'm' })
    expect(span().dataset.g).toBe('m')
  })

  it('tries the picture again once the id changes', async () => {
    const { props, span } = mount({ id: 'kawano', name: '河野さん' })
    span().querySelector('img')!.dispatchEvent(new Event('error'))
    await nextTick()
    expect(span().querySelector('img')).toBeNull()
    props.id = 'hoshi'
    props.name = '星さん'
    await nextTick()
    expect(span().querySelector('img')?.getAttribute('src')).toBe('/residents/hoshi.jpg')
  })
})
