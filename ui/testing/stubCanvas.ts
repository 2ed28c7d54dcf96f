// A canvas stand-in for node tests of the sign pages and ground textures: it
// records what is drawn instead of drawing it.
export interface DrawnText {
  text: string
  x: number
  y: number
  font: string
  fill: string
}

export interface StubCanvas {
  width: number
  height: number
  texts: DrawnText[]
  rects: [number, number, number, number, string][]
  getContext(kind: '2d'): StubContext
}

export interface StubContext {
  fillStyle: string
  font: string
  textAlign: string
  textBaseline: string
  save(): void
  restore(): void
  beginPath(): void
  rect(x: number, y: number, w: number, h: number): void
  clip(): void
  clearRect(x: number, y: number, w: number, h: number): void
  fillRect(x: number, y: number, w: number, h: number): void
  fillText(text: string, x: number, y: number): void
  createLinearGradient(): { addColorStop(): void }
}

export function stubCanvas(size = 300, height = size): StubCanvas {
  const canvas: StubCanvas = { width: size, height, texts: [], rects: [], getContext: () => ctx }
  const ctx: StubContext = {
    fillStyle: '#000',
    font: '10px sans-serif',
    textAlign: 'start',
    textBaseline: 'alphabetic',
    save() {},
    restore() {},
    beginPath() {},
    rect() {},
    clip() {},
    clearRect() {},
    fillRect(x, y, w, h) {
      canvas.rects.push([x, y, w, h, ctx.fillStyle])
    },
    fillText(text, x, y) {
      canvas.texts.push({ text, x, y, font: ctx.font, fill: ctx.fillStyle })
    },
    createLinearGradient: () => ({ addColorStop() {} }),
  }
  return canvas
}

/** A factory of stub canvases that keeps every one it made. */
export function stubCanvases() {
  const made: StubCanvas[] = []
  const factory = (size: number, height?: number) => {
    const c = stubCanvas(size, height)
    made.push(c)
    return c as unknown as HTMLCanvasElement
  }
  return { made, factory }
}
