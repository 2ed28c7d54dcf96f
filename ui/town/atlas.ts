// Sign texts share a few 2048-pixel canvas pages, a room small ones of its own; this
// file lays cells out on them and draws the texts. The layout arithmetic is plain so node can test it.

export const PAGE = 2048
export const GAP = 6

export const SERIF = '"Noto Serif CJK JP", "Hiragino Mincho ProN", "Yu Mincho", serif'
export const SANS = '"Noto Sans CJK JP", "Hiragino Sans", "Hiragino Kaku Gothic ProN", sans-serif'

export interface Cell {
  /** pixels per scene unit */
  k: number
  w: number
  h: number
}

export function signCell(width: number, height: number): Cell {
  const k = Math.min(128, 1000 / Math.max(width, height))
  return { k, w: Math.max(8, Math.round(width * k)), h: Math.max(8, Math.round(height * k)) }
}

export function charCount(text: string): number {
  return [...text].length
}

export function signFontSize(cell: { w: number; h: number }, chars: number, vertical: boolean): number {
  const n = Math.max(1, chars)
  return vertical ? Math.min(cell.w * 0.72, (cell.h * 0.86) / n) : Math.min(cell.h * 0.62, (cell.w * 0.9) / (n * 0.95))
}

export interface Slot {
  page: number
  x: number
  y: number
}

/** Fills pages row by row; a cell that does not fit below the last row opens a new page. */
export class AtlasLayout {
  pages = 0
  constructor(
    readonly w = PAGE,
    readonly h = PAGE,
  ) {}
  private x = 0
  private y = 0
  private row = 0

  place(w: number, h: number): Slot {
    if (this.pages > 0 && this.x + w + GAP > this.w) {
      this.x = 0
      this.y += this.row + GAP
      this.row = 0
    }
    if (this.pages === 0 || this.y + h + GAP > this.h) {
      this.pages++
      this.x = 0
      this.y = 0
      this.row = 0
    }
    const slot = { page: this.pages - 1, x: this.x, y: this.y }
    this.x += w + GAP
    this.row = Math.max(this.row, h)
    return slot
  }
}

/** Texture coordinates of a plane remapped into its cell (canvas y grows downward). */
export function cellUv(u: number, v: number, slot: Slot, cell: { w: number; h: number }, page: { w: number; h: number } = { w: PAGE, h: PAGE }): [number, number] {
  return [(slot.x + u * cell.w) / page.w, 1 - (slot.y + (1 - v) * cell.h) / page.h]
}

export interface SignStyle {
  serif?: boolean
  vertical?: boolean
}

type Ctx2D = Pick<
  CanvasRenderingContext2D,
  'save' | 'restore' | 'beginPath' | 'rect' | 'clip' | 'fillRect' | 'fillText' | 'fillStyle' | 'font' | 'textAlign' | 'textBaseline'
>

export function drawSign(ctx: Ctx2D, slot: Slot, cell: { w: number; h: number }, text: string, bg: string, fg: string, style: SignStyle): void {
  const { x, y } = slot
  ctx.save()
  ctx.beginPath()
  ctx.rect(x - 3, y - 3, cell.w + 6, cell.h + 6)
  ctx.clip()
  ctx.fillStyle = bg
  ctx.fillRect(x - 3, y - 3, cell.w + 6, cell.h + 6)
  ctx.fillStyle = fg
  ctx.textAlign = 'center'
  ctx.textBaseline = 'middle'
  const family = style.serif ? SERIF : SANS
  const chars = [...text]
  const s = signFontSize(cell, chars.length, !!style.vertical)
  ctx.font = `600 ${s}px ${family}`
  if (style.vertical) {
    chars.forEach((c, i) => ctx.fillText(c, x + cell.w / 2, y + cell.h * 0.07 + s * (i + 0.5)))
  } else {
    ctx.fillText(text, x + cell.w / 2, y + cell.h / 2 + s * 0.04)
  }
  ctx.restore()
}
