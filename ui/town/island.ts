// The island ground: a rounded slab whose top is a tiled paving texture.
import { CanvasTexture, ExtrudeGeometry, Mesh, MeshStandardMaterial, RepeatWrapping, SRGBColorSpace, Shape } from 'three'
import type { CanvasFactory } from './toolkit'

export interface IslandBounds {
  hx: number
  nz: number
  hz: number
}

/** Per-channel offset of the paving tile in column c, row r: a fixed, patternless scatter. */
export function tileShade(c: number, r: number): number {
  return (((7 * c + 13 * r) % 5) - 2) * 3
}

export const TILE_PX = 64

function paving(canvas: CanvasFactory, rgb: readonly [number, number, number]): CanvasTexture {
  const c = canvas(256)
  const ctx = c.getContext('2d')
  if (ctx) {
    ctx.fillStyle = `rgb(${rgb.join(',')})`
    ctx.fillRect(0, 0, 256, 256)
    for (let col = 0; col < 4; col++) {
      for (let row = 0; row < 4; row++) {
        const d = tileShade(col, row)
        ctx.fillStyle = `rgb(${rgb.map((v) => Math.min(255, Math.max(0, v + d))).join(',')})`
        ctx.fillRect(col * TILE_PX + 1, row * TILE_PX + 1, TILE_PX - 1, TILE_PX - 1)
      }
    }
    ctx.fillStyle = 'rgba(120,110,95,.28)'
    for (let i = 0; i < 4; i++) {
      ctx.fillRect(i * TILE_PX, 0, 2, 256)
      ctx.fillRect(0, i * TILE_PX, 256, 2)
    }
  }
  const t = new CanvasTexture(c)
  t.colorSpace = SRGBColorSpace
  t.wrapS = t.wrapT = RepeatWrapping
  t.repeat.set(0.5, 0.5)
  t.anisotropy = 8
  return t
}

/** The shape's outline in the ground plane; shape y is −z so the slab turns face up. */
export function islandShape(b: IslandBounds, radius = 2.4): Shape {
  const s = new Shape()
  const [x1, x2, y1, y2] = [-b.hx, b.hx, -b.hz, b.nz]
  s.moveTo(x1 + radius, y1)
  s.lineTo(x2 - radius, y1)
  s.quadraticCurveTo(x2, y1, x2, y1 + radius)
  s.lineTo(x2, y2 - radius)
  s.quadraticCurveTo(x2, y2, x2 - radius, y2)
  s.lineTo(x1 + radius, y2)
  s.quadraticCurveTo(x1, y2, x1, y2 - radius)
  s.lineTo(x1, y1 + radius)
  s.quadraticCurveTo(x1, y1, x1 + radius, y1)
  return s
}

export function island(b: IslandBounds, tile: readonly [number, number, number], side: string, canvas: CanvasFactory): Mesh {
  const geo = new ExtrudeGeometry(islandShape(b), { depth: 2, bevelEnabled: true, bevelThickness: 0.3, bevelSize: 0.3, bevelSegments: 2, curveSegments: 6 })
  geo.rotateX(-Math.PI / 2)
  geo.translate(0, -2.3, 0)
  const top = new MeshStandardMaterial({ map: paving(canvas, tile), roughness: 0.95 })
  const sides = new MeshStandardMaterial({ color: side, roughness: 0.95, flatShading: true })
  const m = new Mesh(geo, [top, sides])
  m.receiveShadow = true
  return m
}
