// The two facades most buildings start from: a modern town shop and an old-capital townhouse.
import { Group } from 'three'
import { airConditioner, gableRoof, hangingLantern, latticeWindow, noren, roofRailing } from './props'
import { box, material, sign, type Glow } from './toolkit'

export interface ShopSpec {
  w: number
  h: number
  d: number
  body: string
  roof?: string
  fascia: string
  fg?: string
  text: string
  serif?: boolean
}

export function shopFacade(glow: Glow, s: ShopSpec): Group {
  const g = new Group()
  const { w, h, d } = s
  const chars = [...s.text].length
  box(g, [w, h, d], [0, h / 2, 0], material(s.body))
  box(g, [w + 0.08, 0.16, d + 0.08], [0, h + 0.08, 0], material(s.roof ?? '#cfccc4'))
  box(g, [w + 0.08 - 0.3, 0.02, d + 0.08 - 0.3], [0, h + 0.17, 0], material('#9fa89f'), false)
  roofRailing(g, w, d, h + 0.16, chars)
  const bandY = h - 0.32
  box(g, [w + 0.02, 0.5, 0.08], [0, bandY, d / 2 + 0.04], material(s.fascia))
  if (s.text) {
    const t = sign(glow, s.text, Math.min(w - 0.4, 0.42 * chars + 0.4), 0.4, s.fascia, s.fg ?? '#ffffff', { serif: s.serif })
    t.position.set(0, bandY, d / 2 + 0.09)
    g.add(t)
  }
  const ww = w - 0.8
  const wh = Math.min(1.4, h - 1)
  box(g, [ww + 0.12, wh + 0.12, 0.04], [0, 0.85, d / 2 + 0.01], material('#5a5f66'), false)
  box(g, [ww, wh, 0.04], [0, 0.85, d / 2 + 0.03], glow.windows, false)
  box(g, [ww + 0.2, 0.06, 0.12], [0, 0.85 + wh / 2 + 0.06, d / 2 + 0.06], material('#b9b6ae'), false)
  box(g, [ww + 0.3, 0.08, 0.3], [0, 0.04, d / 2 + 0.15], material('#cbc5b8'), false)
  airConditioner(g, [w / 2, h * 0.55, d * 0.15], Math.PI / 2)
  return g
}

export interface HouseSpec {
  w: number
  d: number
  text?: string
  body?: string
  noren?: string
  mark?: string
  tile?: string
  door?: number
  lanterns?: boolean
}

export const HOUSE_HEIGHT = 2.55

export function kotoHouse(glow: Glow, s: HouseSpec): Group {
  const g = new Group()
  const { w, d } = s
  const H = HOUSE_HEIGHT
  const front = d / 2
  const body = s.body ?? '#4f392b'
  box(g, [w + 0.1, 0.2, d + 0.1], [0, 0.1, 0], material('#8f8a80'))
  box(g, [w, H, d], [0, 0.2 + H / 2, 0], material(body))
  gableRoof(g, w, d, H + 0.2, 0.95, s.tile ?? '#3c4049', 0, body)
  // upper floor: a slatted window band
  box(g, [w - 0.24, 0.62, 0.04], [0, 2.1, front + 0.02], material('#efe6d4'), false)
  const slat = material('#3a2a20')
  for (let x = -(w - 0.24) / 2; x <= (w - 0.24) / 2 + 1e-6; x += 0.16) box(g, [0.03, 0.62, 0.05], [x, 2.1, front + 0.05], slat, false)
  // pent eave over the ground floor
  const eave = box(g, [w + 0.1, 0.06, 0.8], [0, 1.68, front + 0.36], material(s.tile ?? '#3c4049'))
  eave.rotation.x = 0.3
  const rib = material('#2e3138')
  for (let x = -w / 2 + 0.15; x < w / 2; x += 0.3) {
    const r = box(g, [0.04, 0.04, 0.8], [x, 1.71, front + 0.36], rib, false)
    r.rotation.x = 0.3
  }
  const door = s.door ?? -w / 2 + 0.85
  box(g, [0.95, 1.3, 0.04], [door, 0.2 + 0.65, front + 0.02], material('#1e1a17'), false)
  noren(glow, g, 0.9, 0.5, [door, 1.22, front + 0.08], s.noren ?? '#2b3a63', s.mark ?? '')
  const right = w / 2 - (door + 0.5)
  if (right > 0.6) {
    const lw = Math.min(1.6, right - 0.3)
    const cx = door + 0.5 + 0.15 + lw / 2
    latticeWindow(glow, g, lw, 0.75, [cx, 1.0, front + 0.03])
    box(g, [lw, 0.05, 0.32], [cx, 0.45, front + 0.18], material('#6a4a35'))
    for (let x = cx - lw / 2 + 0.1; x < cx + lw / 2; x += 0.12) box(g, [0.04, 0.06, 0.32], [x, 0.48, front + 0.18], slat, false)
  }
  const left = door - 0.5 + w / 2
  if (left > 0.5) {
    const lw = Math.min(1.4, left - 0.25)
    latticeWindow(glow, g, lw, 0.75, [door - 0.5 - 0.12 - lw / 2, 1.0, front + 0.03])
  }
  const text = s.text ?? ''
  if (text) {
    const chars = [...text].length
    const bw = Math.min(w - 0.5, 0.36 * chars + 0.4) + 0.14
    box(g, [bw + 0.08, 0.5, 0.06], [0, 2.02, front + 0.5], material('#3a2a20'))
    const t = sign(glow, text, bw, 0.42, '#d9bd8e', '#2a211b', { serif: true })
    t.position.set(0, 2.02, front + 0.535)
    g.add(t)
    for (const sx of [-1, 1]) box(g, [0.04, 0.04, 0.5], [(sx * bw) / 2.4, 2.28, front + 0.25], slat, false)
  }
  if (s.lanterns !== false) hangingLantern(glow, g, [door + 0.62, 1.3, front + 0.2], 'lanterns', 0.13)
  return g
}
