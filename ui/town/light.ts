// Lighting per time-of-day phase, as plain numbers the scene applies.
import type { Phase } from '../lib/sky'

export interface PhaseLight {
  readonly sun: string
  readonly sunIntensity: number
  readonly sunOffset: readonly [number, number, number]
  readonly sky: string
  readonly ground: string
  readonly hemisphere: number
  readonly glow: number
  readonly lamps: number
}

export const LIGHT: Readonly<Record<Phase, PhaseLight>> = Object.freeze({
  day: { sun: '#fff6e8', sunIntensity: 2.6, sunOffset: [14, 24, 10], sky: '#dfeaf5', ground: '#cdbd9e', hemisphere: 1.25, glow: 0, lamps: 0 },
  dusk: { sun: '#ffb882', sunIntensity: 2, sunOffset: [-22, 10, 14], sky: '#f4d0b6', ground: '#9a8a80', hemisphere: 1.1, glow: 0.7, lamps: 0.6 },
  night: { sun: '#b8c8ff', sunIntensity: 1.35, sunOffset: [-10, 20, -8], sky: '#7d8cc4', ground: '#3a4054', hemisphere: 1.45, glow: 1.5, lamps: 1.5 },
})

// The scene's own background gradient, top to bottom.
export const SCENE_SKY: Readonly<Record<Phase, readonly [string, string]>> = Object.freeze({
  day: ['#8fc0ea', '#f1efe6'],
  dusk: ['#f0a07a', '#f3d6c8'],
  night: ['#1a2650', '#3e4a7e'],
})

export interface PhaseLook {
  exposure: number
  sunPosition: [number, number, number]
  windows: number
  lampMaterial: number
  lanterns: number
  signs: number
  neon: number
  pointLights: number
  clouds: boolean
}

export function phaseLook(phase: Phase, midZ: number): PhaseLook {
  const l = LIGHT[phase]
  return {
    exposure: phase === 'night' ? 1.3 : 1.05,
    sunPosition: [l.sunOffset[0], l.sunOffset[1], l.sunOffset[2] + midZ],
    windows: l.glow,
    lampMaterial: l.lamps * 1.6,
    lanterns: 0.25 + l.glow * 0.9,
    signs: 0.05 + l.glow * 0.35,
    neon: 0.45 + l.glow * 1.3,
    pointLights: l.lamps * 6,
    clouds: phase !== 'night',
  }
}
