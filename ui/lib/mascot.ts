// The mascot: six characters drawn as inline SVG from code, their moods and
// views, and the learner's preferences. Pictures are built as markup strings
// from the constants below only; nothing from outside ever reaches them.

export const mascotIds = ['momo', 'mame', 'mochi', 'sui', 'koto', 'aun'] as const
export type MascotId = (typeof mascotIds)[number]
export const defaultMascot: MascotId = 'momo'

export const moods = [
  'idle', 'wave', 'listen', 'talk', 'think', 'read', 'eat', 'jump', 'dance', 'pet', 'sorry', 'sleep',
] as const
export type Mood = (typeof moods)[number]

export type MascotView = 'full' | 'bust' | 'peek' | 'glide'
type Eyes = 'open' | 'smile' | 'shut' | 'tear'
type Mouth = 'calm' | 'open' | 'talk' | 'wavy' | 'oh'

export const moodLooks: Record<Mood, { eyes: Eyes; mouth: Mouth; front: boolean }> = {
  idle: { eyes: 'open', mouth: 'calm', front: false },
  wave: { eyes: 'open', mouth: 'open', front: true },
  listen: { eyes: 'open', mouth: 'calm', front: true },
  talk: { eyes: 'open', mouth: 'talk', front: true },
  think: { eyes: 'open', mouth: 'oh', front: true },
  read: { eyes: 'open', mouth: 'calm', front: true },
  eat: { eyes: 'open', mouth: 'calm', front: true },
  jump: { eyes: 'smile', mouth: 'open', front: true },
  dance: { eyes: 'smile', mouth: 'open', front: true },
  pet: { eyes: 'smile', mouth: 'calm', front: false },
  sorry: { eyes: 'tear', mouth: 'wavy', front: false },
  sleep: { eyes: 'shut', mouth: 'calm', front: false },
}

export const mascotViews: Record<MascotView, { viewBox: string; w: number; h: number }> = {
  full: { viewBox: '0 -10 172 166', w: 172, h: 166 },
  bust: { viewBox: '0 -12 160 120', w: 160, h: 120 },
  peek: { viewBox: '0 -12 160 112', w: 160, h: 112 },
  glide: { viewBox: '0 -14 220 198', w: 220, h: 198 },
}

// Shared colours.
export const OUTLINE = '#2b2744'
export const INK = '#241f38'
export const ACCENT = '#3f5fe0'
export const CHEEK = '#ffb1ae'
export const CREAM = '#fff6ea'
export const EAR_PINK = '#ffdfd0'
const MOUTH_RED = '#ff8f8a'
const GLINT = '#8d86b8'
const TEAR = '#a9dcff'

export interface MascotCharacter {
  id: MascotId
  name: string
  kind: string
  eye: { dx: number; y: number; r: number }
  noseY: number
  wear: string
  snack: string
  arm: { colour: string; dx: number; y: number; rest: number }
  tail: string
  body: string
  head: string
}

// ---- drawing helpers ---------------------------------------------------------------

/** One decimal at most, no trailing zeros. */
export function n(v: number): string {
  return String(Math.round(v * 10) / 10)
}

type Attrs = Record<string, string | number>
const attrs = (a: Attrs) =>
  Object.entries(a)
    .map(([k, v]) => ` ${k}="${typeof v === 'number' ? n(v) : v}"`)
    .join('')
const el = (tag: string, a: Attrs) => `<${tag}${attrs(a)}/>`

/** A shape as its outline pass: filled and stroked with the outline colour. */
function under(tag: string, a: Attrs, w = 7.4): string {
  return el(tag, { ...a, fill: OUTLINE, stroke: OUTLINE, 'stroke-width': w, 'stroke-linejoin': 'round' })
}
/** A shape as its fill pass, drawn over the outline pass. */
function over(tag: string, a: Attrs, fill: string): string {
  return el(tag, { ...a, fill })
}
/**
 * Shapes of one colour, outlined together: every outline first, then every
 * fill, so overlapping shapes read as one silhouette with a thick outline.
 */
function blob(fill: string, shapes: [string, Attrs][], w = 7.4): string {
  return shapes.map(([t, a]) => under(t, a, w)).join('') + shapes.map(([t, a]) => over(t, a, fill)).join('')
}
const outlined = (tag: string, a: Attrs, fill: string, w = 7.4) => under(tag, a, w) + over(tag, a, fill)
const mirror = (svg: string) => `<g transform="matrix(-1 0 0 1 160 0)">${svg}</g>`
const both = (svg: string) => svg + mirror(svg)
const g = (cls: string, inner: string, extra = '') => `<g class="${cls}"${extra}>${inner}</g>`
/** A group that turns about a point of the drawing; fixed points cost the browser less than box-relative ones. */
const pivot = (cls: string, x: number, y: number, inner: string) => g(cls, inner, ` style="transform-origin:${n(x)}px ${n(y)}px"`)
const line = (d: string, colour = INK, w = 2.6) =>
  el('path', { d, fill: 'none', stroke: colour, 'stroke-width': w, 'stroke-linecap': 'round', 'stroke-linejoin': 'round' })
const circle = (cx: number, cy: number, r: number): [string, Attrs] => ['circle', { cx, cy, r }]
const ellipse = (cx: number, cy: number, rx: number, ry: number): [string, Attrs] => ['ellipse', { cx, cy, rx, ry }]
const path = (d: string): [string, Attrs] => ['path', { d }]

/** Left and right ears as their own groups, so one can twitch alone. */
function ears(left: string, baseX: number, baseY: number): string {
  return pivot('ear ear-l', baseX, baseY, left) + mirror(pivot('ear ear-r', baseX, baseY, left))
}

function cheeks(x: number, y: number): string {
  return pivot('cheeks', 80, y, both(el('ellipse', { cx: x, cy: y, rx: 8.5, ry: 6.2, fill: CHEEK, opacity: 0.85 })))
}

function whiskers(y: number, from: number): string {
  const w = (dy: number, tilt: number) => line(`M${from} ${n(y + dy)}l-16 ${tilt}`, OUTLINE, 1.8)
  return both(w(0, -3) + w(5, 1) + w(10, 5))
}

// ---- props --------------------------------------------------------------------------

const ACORN =
  outlined('ellipse', { cx: 80, cy: 121, rx: 9, ry: 10.5 }, '#c9884f', 6) +
  outlined('path', { d: 'M69 115q11-12 22 0q-11 4-22 0z' }, '#8a5a36', 6) +
  line('M80 106v-4', OUTLINE, 3) +
  el('ellipse', { cx: 76.5, cy: 119, rx: 2.4, ry: 3.6, fill: '#fff', opacity: 0.45 })

const RICE_BALL =
  outlined('path', { d: 'M80 104c5 0 15 14 15 21c0 5-5 7-15 7s-15-2-15-7c0-7 10-21 15-21z' }, '#ffffff', 6) +
  el('rect', { x: 72, y: 120, width: 16, height: 12, rx: 2, fill: '#2f3b3a' }) +
  el('circle', { cx: 84, cy: 111, r: 1.4, fill: '#e7e6f1' })

const BOOK =
  outlined('path', { d: 'M80 112q-14-5-27 0v22q13-5 27 0q14-5 27 0v-22q-13-5-27 0z' }, '#ffffff', 6) +
  line('M80 112v22', OUTLINE, 2.4) +
  line('M60 119q8-2 14 0M60 125q8-2 14 0M86 119q8-2 14 0', '#b9b3d6', 2) +
  pivot('page', 80, 123, el('path', { d: 'M80 112q10-4 21-1v21q-11-3-21 1z', fill: '#f4f1ff', stroke: OUTLINE, 'stroke-width': 2 }))

const CRUMBS = g(
  'crumbs',
  [
    [72, 136, 'c1'],
    [86, 139, 'c2'],
    [79, 143, 'c3'],
  ]
    .map(([x, y, c]) => `<circle class="crumb ${c}" cx="${x}" cy="${y}" r="2" fill="#d9c7a4"/>`)
    .join(''),
)

// ---- the six characters -------------------------------------------------------------

const feet = (fill: string, pad?: string) =>
  both(
    outlined('ellipse', { cx: 60, cy: 149, rx: 11, ry: 6.5 }, fill, 6.4) +
      (pad ? el('ellipse', { cx: 60, cy: 149.5, rx: 4.5, ry: 2.8, fill: pad }) : ''),
  )

function momo(): MascotCharacter {
  const main = '#dfccbe'
  const dark = '#bba698'
  const ear = blob(main, [circle(36, 30, 21)]) + el('circle', { cx: 37, cy: 31, r: 12, fill: EAR_PINK })
  return {
    id: 'momo',
    name: 'モモ',
    kind: '小飛鼠',
    eye: { dx: 27, y: 71, r: 15.5 },
    noseY: 76.5,
    arm: { colour: '#cdb9ab', dx: 31, y: 110, rest: 58 },
    snack: ACORN,
    wear:
      outlined('path', { d: 'M80 107l-15-8v17z' }, ACCENT, 6) +
      outlined('path', { d: 'M80 107l15-8v17z' }, ACCENT, 6) +
      outlined('circle', { cx: 80, cy: 107, r: 4.6 }, '#5b78f0', 6),
    tail:
      blob(main, [path('M104 146c40 6 60-30 50-70c-6-24-30-34-40-18c12-2 22 12 18 32c-4 22-20 30-32 34z')]) +
      line('M120 138c22-6 32-30 26-56', dark, 7),
    body:
      blob(main, [ellipse(80, 124, 37, 28)]) +
      el('ellipse', { cx: 80, cy: 128, rx: 23, ry: 19, fill: CREAM }) +
      feet('#f6b8b0'),
    head:
      ears(ear, 36, 50) +
      blob(main, [ellipse(80, 68, 55, 45)]) +
      el('path', { d: 'M80 23c-8 10-8 22 0 32c8-10 8-22 0-32z', fill: dark }) +
      el('ellipse', { cx: 80, cy: 88, rx: 35, ry: 20, fill: CREAM }) +
      cheeks(41, 84),
  }
}

function mame(): MascotCharacter {
  const main = '#f0b06c'
  const ear = blob(main, [path('M30 52L36 8l34 26z')]) + el('path', { d: 'M38 40l3-22l17 15z', fill: CREAM })
  return {
    id: 'mame',
    name: 'マメ',
    kind: '豆柴',
    eye: { dx: 31, y: 66, r: 11.5 },
    noseY: 71,
    arm: { colour: CREAM, dx: 18, y: 122, rest: 0 },
    snack: RICE_BALL,
    wear:
      outlined('path', { d: 'M48 100q32 12 64 0l-10 10l-22 20l-22-20z' }, ACCENT, 6) +
      el('circle', { cx: 70, cy: 110, r: 2, fill: '#fff', opacity: 0.8 }) +
      el('circle', { cx: 89, cy: 114, r: 2, fill: '#fff', opacity: 0.8 }) +
      el('circle', { cx: 80, cy: 106, r: 2, fill: '#fff', opacity: 0.8 }),
    tail:
      outlined('circle', { cx: 120, cy: 116, r: 16 }, main) +
      line('M120 116m-2 0a3 3 0 1 1 5 1a7 7 0 1 1-10-4a11 11 0 1 1 3 14', CREAM, 3.2),
    body:
      blob(main, [ellipse(80, 126, 35, 27)]) +
      el('ellipse', { cx: 80, cy: 124, rx: 19, ry: 21, fill: CREAM }) +
      feet(CREAM),
    head:
      ears(ear, 48, 44) +
      blob(main, [ellipse(80, 62, 53, 43)]) +
      el('ellipse', { cx: 80, cy: 82, rx: 27, ry: 19, fill: CREAM }) +
      both(el('ellipse', { cx: 49, cy: 50, rx: 4.5, ry: 3.4, fill: CREAM })) +
      cheeks(43, 80),
  }
}

function mochi(): MascotCharacter {
  const main = '#fffdfb'
  const shade = '#e7e6f1'
  return {
    id: 'mochi',
    name: 'モチ',
    kind: '小海豹',
    eye: { dx: 28, y: 66, r: 11 },
    noseY: 70,
    arm: { colour: main, dx: 44, y: 116, rest: -34 },
    snack: RICE_BALL,
    wear: '',
    tail: blob(main, [path('M106 146c10-2 22-10 30-6c-4 6-4 12 2 18c-12 2-24-2-32-4z')]),
    body:
      blob(main, [ellipse(80, 122, 47, 30), circle(44, 132, 16), circle(116, 132, 16), circle(80, 140, 16)]) +
      el('ellipse', { cx: 80, cy: 132, rx: 30, ry: 15, fill: shade }),
    head:
      blob(main, [ellipse(80, 70, 51, 43), circle(40, 84, 16), circle(120, 84, 16)]) +
      el('ellipse', { cx: 80, cy: 98, rx: 34, ry: 8, fill: shade, opacity: 0.6 }) +
      outlined('path', { d: 'M40 44q40-48 80 0q-40-12-80 0z' }, ACCENT, 6.4) +
      el('path', { d: 'M52 36q28-24 56 0', fill: 'none', stroke: '#5b78f0', 'stroke-width': 3, 'stroke-linecap': 'round' }) +
      outlined('circle', { cx: 80, cy: 14, r: 8 }, '#ffffff', 6) +
      whiskers(76, 60) +
      cheeks(40, 80),
  }
}

function sui(): MascotCharacter {
  const main = '#b98f78'
  const dark = '#a37a64'
  const ear = blob(main, [circle(38, 34, 11)]) + el('circle', { cx: 39, cy: 35, r: 5.5, fill: dark })
  return {
    id: 'sui',
    name: 'スイ',
    kind: '小水獺',
    eye: { dx: 30, y: 62, r: 11.5 },
    noseY: 64,
    arm: { colour: dark, dx: 20, y: 120, rest: 4 },
    snack: RICE_BALL,
    wear:
      outlined('path', { d: 'M46 98q34 14 68 0v9q-34 14-68 0z' }, ACCENT, 6) +
      outlined('path', { d: 'M56 108l14 4l-4 24l-12-3z' }, ACCENT, 6) +
      line('M57 128l11 3', '#7f97f5', 2),
    tail: blob(dark, [path('M104 140c30 6 52-6 64-36c-10 6-24 20-62 22z')]),
    body:
      blob(main, [ellipse(80, 124, 33, 29)]) +
      el('ellipse', { cx: 80, cy: 128, rx: 19, ry: 19, fill: CREAM }) +
      feet(dark),
    head:
      ears(ear, 38, 44) +
      blob(main, [ellipse(80, 62, 49, 41)]) +
      el('ellipse', { cx: 80, cy: 76, rx: 31, ry: 18, fill: CREAM }) +
      both(el('circle', { cx: 50, cy: 64, r: 16, fill: CREAM })) +
      whiskers(70, 58) +
      cheeks(41, 74),
  }
}

function koto(): MascotCharacter {
  const main = '#fffdfd'
  const shade = '#e6e3f4'
  const ear = blob(main, [path('M42 30l6-24l16 16z')], 6.4) + el('path', { d: 'M47 24l2-11l8 8z', fill: EAR_PINK })
  return {
    id: 'koto',
    name: 'コト',
    kind: '言霊',
    eye: { dx: 28, y: 66, r: 11.5 },
    noseY: 71,
    arm: { colour: main, dx: 22, y: 122, rest: 0 },
    snack: RICE_BALL,
    wear: '',
    tail:
      line('M104 140c26 2 44-18 42-44', OUTLINE, 15) +
      line('M104 140c26 2 44-18 42-44', main, 7.6) +
      outlined('path', { d: 'M146 96c-8-6-8-18 2-26c8 8 8 20-2 26z' }, ACCENT, 6),
    body:
      blob(main, [path('M48 104h64l4 38q-6 8-12 0q-6 8-12 0q-6 8-12 0q-6 8-12 0q-6 8-12 0q-6 8-12 0z')]) +
      el('path', { d: 'M46 132h68l2 10q-6 8-12 0q-6 8-12 0q-6 8-12 0q-6 8-12 0q-6 8-12 0q-6 8-12 0z', fill: shade }),
    head:
      ears(ear, 53, 26) +
      blob(main, [
        circle(80, 64, 42),
        circle(46, 58, 26),
        circle(114, 58, 26),
        circle(58, 34, 22),
        circle(102, 34, 22),
        circle(80, 26, 22),
        circle(50, 84, 22),
        circle(110, 84, 22),
        circle(80, 94, 18),
      ]) +
      el('path', { d: 'M50 100q30 10 60 0', fill: 'none', stroke: shade, 'stroke-width': 5, 'stroke-linecap': 'round' }) +
      cheeks(41, 79),
  }
}

function aun(): MascotCharacter {
  const mane = '#4f6eea'
  const curl = '#a3d0ff'
  // nine tufts around the face, leaving the bottom open for the collar
  const ring = Array.from({ length: 9 }, (_, i) => {
    const a = Math.PI / 2 + ((i - 4) * Math.PI) / 5
    return circle(80 + 47 * Math.cos(a), 64 - 42 * Math.sin(a), 18)
  })
  const curls = ring
    .slice(1, 8)
    .map(([, a]) => line(`M${n(Number(a.cx) - 4)} ${n(Number(a.cy) + 2)}a4.5 4.5 0 1 1 6-4a2.2 2.2 0 1 0-2.5 3`, curl, 2.4))
    .join('')
  return {
    id: 'aun',
    name: 'あうん',
    kind: '狛犬',
    eye: { dx: 27.5, y: 67, r: 11 },
    noseY: 69,
    arm: { colour: CREAM, dx: 20, y: 124, rest: 5 },
    snack: RICE_BALL,
    wear:
      outlined('path', { d: 'M50 102q30 10 60 0v8q-30 10-60 0z' }, '#e0483e', 6) +
      outlined('circle', { cx: 80, cy: 116, r: 7 }, '#f2c14e', 6) +
      line('M76 118h8', '#a87a1a', 1.8),
    tail: blob(mane, [circle(116, 130, 11), circle(128, 116, 12), circle(136, 98, 13)]) + line('M132 100a4.5 4.5 0 1 1 6-4a2.2 2.2 0 1 0-2.5 3', curl, 2.4),
    body: blob(CREAM, [ellipse(80, 127, 34, 26)]) + feet(CREAM, '#ffb7c0'),
    head:
      blob(mane, [...ring, path('M70 8c0-14 20-14 20 0c0 9-20 9-20 0z')]) +
      curls +
      line('M77 7a4 4 0 1 1 5-3.5a2 2 0 1 0-2.2 2.6', curl, 2.2) +
      blob(CREAM, [ellipse(80, 70, 39, 34)], 6.4) +
      both(el('circle', { cx: 52.5, cy: 52, r: 3.4, fill: mane })) +
      cheeks(41, 80),
  }
}

export const mascotCharacters: Record<MascotId, MascotCharacter> = {
  momo: momo(),
  mame: mame(),
  mochi: mochi(),
  sui: sui(),
  koto: koto(),
  aun: aun(),
}

export function isMascotId(v: unknown): v is MascotId {
  return typeof v === 'string' && (mascotIds as readonly string[]).includes(v)
}

export function characterOf(who: unknown): MascotCharacter {
  return mascotCharacters[isMascotId(who) ? who : defaultMascot]
}

export function isMood(v: unknown): v is Mood {
  return typeof v === 'string' && (moods as readonly string[]).includes(v)
}

// ---- the face -------------------------------------------------------------------------

function eyes(c: MascotCharacter, kind: Eyes): string {
  const { dx, y, r } = c.eye
  const x = 80 - dx
  if (kind === 'smile') return g('eyes', g('glance', both(line(`M${n(x - r)} ${n(y + 3)}q${n(r)} ${n(-r * 1.5)} ${n(2 * r)} 0`, INK, 5.2))))
  if (kind === 'shut') return g('eyes', g('glance', both(line(`M${n(x - r)} ${n(y - 2)}q${n(r)} ${n(r * 1.2)} ${n(2 * r)} 0`, INK, 5.2))))
  const one =
    el('ellipse', { cx: x, cy: y, rx: r * 0.92, ry: r, fill: INK }) +
    el('circle', { cx: x + 0.2 * r, cy: y - 0.45 * r, r: 0.33 * r, fill: '#fff' }) +
    el('circle', { cx: x - 0.35 * r, cy: y + 0.45 * r, r: 0.16 * r, fill: GLINT })
  const tear =
    kind === 'tear'
      ? both(el('path', { d: `M${n(x + 0.3 * r)} ${n(y + r + 1)}q-4 6 0 9q4-3 0-9z`, fill: TEAR, class: 'tear' }))
      : ''
  return g('eyes', g('glance', pivot('blink', 80, y, both(one)) + tear))
}

function brows(c: MascotCharacter): string {
  const { dx, y, r } = c.eye
  const x = 80 - dx
  return g('brows', both(line(`M${n(x - r * 0.9)} ${n(y - r - 4)}L${n(x + r * 0.7)} ${n(y - r - 10)}`, INK, 3)))
}

function mouth(c: MascotCharacter, kind: Mouth): string {
  const y = c.noseY + 5.5
  const calm = line(`M73 ${n(y)}q3.5 4.5 7 0q3.5 4.5 7 0`)
  const open = el('path', {
    d: `M72.5 ${n(y - 0.5)}q7.5 14 15 0z`,
    fill: MOUTH_RED,
    stroke: INK,
    'stroke-width': 2.4,
    'stroke-linejoin': 'round',
  })
  let inner: string
  if (kind === 'calm') inner = calm
  else if (kind === 'open') inner = open
  else if (kind === 'talk') inner = g('lip-shut', calm) + g('lip-open', open)
  else if (kind === 'wavy') inner = line(`M70 ${n(y + 2)}q2.5-3 5 0t5 0t5 0t5 0`)
  else inner = el('ellipse', { cx: 80, cy: y + 3.5, rx: 3.6, ry: 4.2, fill: MOUTH_RED, stroke: INK, 'stroke-width': 2.4 })
  return g('mouth', inner)
}

function nose(c: MascotCharacter): string {
  const y = c.noseY
  return el('path', {
    d: `M75 ${n(y - 2)}h10q0 3-5 5q-5-2-5-5z`,
    fill: INK,
    stroke: INK,
    'stroke-width': 2,
    'stroke-linejoin': 'round',
  })
}

function face(c: MascotCharacter, eyeKind: Eyes, mouthKind: Mouth): string {
  return c.head + (eyeKind === 'tear' ? brows(c) : '') + mouth(c, mouthKind) + nose(c) + eyes(c, eyeKind)
}

// ---- arms and marks ---------------------------------------------------------------------

function arm(c: MascotCharacter, side: 'l' | 'r'): string {
  const x = 80 - c.arm.dx
  const y = c.arm.y
  const d = `M${n(x)} ${n(y)}v16`
  const limb =
    line(d, OUTLINE, 18.4) +
    line(d, c.arm.colour, 11) +
    line(`M${n(x - 2.2)} ${n(y + 19)}v-3.2M${n(x + 2.2)} ${n(y + 19)}v-3.2`, OUTLINE, 1.8)
  const group = pivot(`arm arm-${side}`, x, y, limb)
  return side === 'l' ? group : mirror(group)
}

const arms = (c: MascotCharacter) => arm(c, 'l') + arm(c, 'r')

const mk = (i: number, x: number, y: number, inner: string) => pivot(`mk mk${i}`, x, y, inner)

function heart(x: number, y: number, s: number): string {
  return outlined(
    'path',
    { d: `M${n(x)} ${n(y + 4 * s)}c${n(-6 * s)}-${n(4 * s)}-${n(8 * s)}-${n(9 * s)}-${n(4 * s)}-${n(11 * s)}c${n(2 * s)}-${n(1 * s)} ${n(4 * s)} 0 ${n(4 * s)} ${n(2 * s)}c0-${n(2 * s)} ${n(2 * s)}-${n(3 * s)} ${n(4 * s)}-${n(2 * s)}c${n(4 * s)} ${n(2 * s)} ${n(2 * s)} ${n(7 * s)}-${n(4 * s)} ${n(11 * s)}z` },
    '#ff7f93',
    4,
  )
}

function star(x: number, y: number, r: number): string {
  const pts = Array.from({ length: 10 }, (_, i) => {
    const a = (Math.PI / 5) * i - Math.PI / 2
    const d = i % 2 ? r * 0.45 : r
    return `${n(x + d * Math.cos(a))} ${n(y + d * Math.sin(a))}`
  })
  return outlined('path', { d: `M${pts.join('L')}z` }, '#ffd34e', 4)
}

function note(x: number, y: number): string {
  return (
    outlined('ellipse', { cx: x, cy: y, rx: 5, ry: 4 }, ACCENT, 3) +
    line(`M${n(x + 4)} ${n(y)}v-16q6 2 8 8`, ACCENT, 2.6)
  )
}

function kana(x: number, y: number, ch: string): string {
  return `<text x="${x}" y="${y}" lang="ja" font-family="'Noto Sans CJK JP','Hiragino Sans',sans-serif" font-size="17" font-weight="700" fill="${ACCENT}" stroke="#fff" stroke-width="4" paint-order="stroke">${ch}</text>`
}

function marks(mood: Mood, c: MascotCharacter): string {
  switch (mood) {
    case 'listen':
      return [1, 2, 3].map((i) => mk(i, 132 + i * 7, 46 - i * 3, line(`M${132 + i * 7} ${36 - i * 7}q${6 + i * 2} ${10 + i * 4} 0 ${20 + i * 8}`, ACCENT, 2.8))).join('')
    case 'talk':
      return mk(1, 144, 24, kana(136, 30, 'あ')) + mk(2, 158, 6, kana(150, 12, 'い'))
    case 'think':
      return mk(1, 134, 22, outlined('circle', { cx: 134, cy: 22, r: 4 }, '#fff', 4)) +
        mk(2, 146, 10, outlined('circle', { cx: 146, cy: 10, r: 5.5 }, '#fff', 4)) +
        mk(3, 160, -2, outlined('circle', { cx: 160, cy: -2, r: 7 }, '#fff', 4))
    case 'jump':
      return mk(1, 22, 22, star(22, 22, 9)) + mk(2, 150, 16, star(150, 16, 10)) + mk(3, 156, 60, star(156, 60, 7))
    case 'dance':
      return mk(1, 144, 28, note(138, 36)) + mk(2, 162, 6, note(156, 14)) + mk(3, 24, 22, note(18, 30))
    case 'pet':
      return mk(1, 138, 16, heart(138, 20, 1.1)) + mk(2, 154, 37, heart(154, 40, 0.8)) + mk(3, 22, 22, heart(22, 26, 0.9))
    case 'sorry':
      return mk(1, 136, 24, outlined('path', { d: 'M136 14q-8 12-4 17q4 4 8 0q4-5-4-17z' }, TEAR, 3.6))
    case 'sleep':
      return pivot('bubble', 85, c.noseY + 8, outlined('circle', { cx: 92, cy: c.noseY + 8, r: 7 }, 'rgba(200,228,255,.85)', 2.4))
    default:
      return ''
  }
}

function blanket(): string {
  return (
    outlined('path', { d: 'M22 150q-2-40 20-48q38-10 76 0q22 8 20 48z' }, '#b9c9ff', 7.4) +
    line('M34 128q46 12 92 0', '#98adf5', 4) +
    both(el('circle', { cx: 48, cy: 140, r: 3, fill: '#fff', opacity: 0.8 })) +
    el('circle', { cx: 80, cy: 136, r: 3, fill: '#fff', opacity: 0.8 })
  )
}

// ---- pictures -------------------------------------------------------------------------------

export interface MascotPicture {
  /** the view drawn: a glide asked of any character but momo is drawn full */
  view: MascotView
  viewBox: string
  width: number
  height: number
  /** the markup inside the svg element */
  inner: string
  /** custom properties the pose rules read */
  style: Record<string, string>
  clip: boolean
}

/** The pose variables of a character's arms. */
export function armVars(c: MascotCharacter): Record<string, string> {
  const { dx, y, rest } = c.arm
  return {
    '--rest': `${rest}deg`,
    '--up-x': `${dx > 40 ? 0 : dx > 25 ? 6 : 8}px`,
    '--up-y': `${y > 115 ? -8 : -2}px`,
    '--hold-x': `${n(37 - dx)}px`,
    '--hold-y': `${n(114 - y)}px`,
  }
}

function full(c: MascotCharacter, mood: Mood): string {
  const look = moodLooks[mood]
  const head = g('head', face(c, look.eyes, look.mouth))
  if (c.id === 'momo' && mood === 'sleep') {
    return g('all', g('body', blanket()) + head) + marks(mood, c)
  }
  const prop =
    mood === 'read' ? g('prop book', BOOK) : mood === 'eat' ? pivot('prop snack', 80, 132, c.snack) + CRUMBS : ''
  const body = g('body', c.body + (look.front ? '' : arms(c)))
  const inner =
    g('tail', c.tail) + body + head + (c.wear ? g('wear', c.wear) : '') + prop + (look.front ? arms(c) : '')
  return g('all', inner) + marks(mood, c)
}

function peekPaws(c: MascotCharacter): string {
  return g('paws', both(outlined('ellipse', { cx: 54, cy: 100, rx: 12, ry: 9 }, c.arm.colour, 6.4) + line('M50 96v4M58 96v4', OUTLINE, 1.8)))
}

function glide(c: MascotCharacter): string {
  const main = '#dfccbe'
  const membrane =
    blob(main, [path('M30 70Q110 40 190 70Q172 103 192 136Q110 112 28 136Q48 103 30 70z')]) +
    el('ellipse', { cx: 110, cy: 112, rx: 30, ry: 22, fill: CREAM }) +
    line('M40 80q14 22 0 48M180 80q-14 22 0 48', '#bba698', 4) +
    [
      [30, 72],
      [190, 72],
      [28, 136],
      [192, 136],
    ]
      .map(([x, y]) => outlined('ellipse', { cx: x, cy: y, rx: 9, ry: 7 }, '#f6b8b0', 6))
      .join('')
  const tail = blob(main, [path('M94 146c-8 22 2 36 16 38c14-2 24-16 16-38z')]) + line('M110 160v18', '#bba698', 5)
  const head = `<g transform="translate(110 92) scale(.88) translate(-80 -104)">${face(c, 'open', 'open')}${c.wear}</g>`
  return g('all', g('tail', tail) + g('membrane', membrane) + head)
}

export function mascotPicture(who: unknown, mood: unknown = 'idle', view: MascotView = 'full', size = 120): MascotPicture {
  const c = characterOf(who)
  const m: Mood = isMood(mood) ? mood : 'idle'
  // only momo glides; the others show their full figure instead
  const v: MascotView = view === 'glide' && c.id !== 'momo' ? 'full' : view
  const box = mascotViews[v]
  let inner: string
  if (v === 'bust') {
    const look = moodLooks[m]
    inner = g('all', g('head', face(c, look.eyes, look.mouth)))
  } else if (v === 'peek') {
    inner = g('all rise', g('head', face(c, 'open', 'calm')) + peekPaws(c))
  } else if (v === 'glide') {
    inner = glide(c)
  } else {
    inner = full(c, m)
  }
  return {
    view: v,
    viewBox: box.viewBox,
    width: size,
    height: Math.round((size * box.h) / box.w),
    inner,
    style: armVars(c),
    clip: v === 'peek',
  }
}

// ---- preferences -------------------------------------------------------------------------------

export const PREFS_KEY = 'tv.mascot'

export interface MascotPrefs {
  who: MascotId
  on: boolean
  fly: boolean
}

/** Anything but a stored false counts as on; an unknown character reads as the default. */
export function normalisePrefs(raw: unknown): MascotPrefs {
  const r = raw !== null && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {}
  return { who: isMascotId(r.who) ? r.who : defaultMascot, on: r.on !== false, fly: r.fly !== false }
}

export function readPrefs(): MascotPrefs {
  try {
    const text = localStorage.getItem(PREFS_KEY)
    return normalisePrefs(text ? JSON.parse(text) : {})
  } catch {
    return normalisePrefs({})
  }
}

export function writePrefs(p: MascotPrefs): void {
  try {
    localStorage.setItem(PREFS_KEY, JSON.stringify(p))
  } catch {
    // a full or refused storage keeps the choice for this run only
  }
}
