// Trains, trams and cars. Their materials carry the clipping planes, so they
// vanish where they leave the island; that is why they are not cached.
import { BoxGeometry, CylinderGeometry, Group, Mesh, MeshStandardMaterial, type Object3D, type Plane } from 'three'
import type { Car } from './kit'

function clipped(colour: string, planes: Plane[], extra: Partial<{ roughness: number; metalness: number }> = {}) {
  return new MeshStandardMaterial({ color: colour, roughness: 0.6, metalness: 0.1, flatShading: true, clippingPlanes: planes, ...extra })
}

function part(g: Object3D, size: [number, number, number], at: [number, number, number], m: MeshStandardMaterial) {
  const mesh = new Mesh(new BoxGeometry(...size), m)
  mesh.position.set(...at)
  mesh.castShadow = true
  mesh.receiveShadow = true
  g.add(mesh)
  return mesh
}

/** A train of `cars` units along x, 3.3 apart; its origin is the first unit's centre. */
export function train(planes: Plane[], cars = 3): Group {
  const g = new Group()
  const body = clipped('#f3f4f2', planes)
  const stripe = clipped('#3554d1', planes)
  const glass = clipped('#2a3140', planes, { roughness: 0.25 })
  for (let i = 0; i < cars; i++) {
    const x = -i * 3.3
    part(g, [3.1, 1.05, 1.2], [x, 0.62, 0], body)
    part(g, [3.12, 0.12, 1.22], [x, 0.42, 0], stripe)
    part(g, [2.6, 0.32, 1.22], [x, 0.82, 0], glass)
    part(g, [3.0, 0.1, 1.1], [x, 1.18, 0], clipped('#c9ccd0', planes))
  }
  return g
}

export function tram(planes: Plane[]): Group {
  const g = new Group()
  part(g, [4.2, 0.6, 1.3], [0, 0.45, 0], clipped('#3f7a5a', planes))
  part(g, [4.2, 0.55, 1.3], [0, 1.02, 0], clipped('#efe6d0', planes))
  part(g, [3.6, 0.3, 1.32], [0, 1.0, 0], clipped('#2a3140', planes, { roughness: 0.25 }))
  part(g, [4.0, 0.1, 1.2], [0, 1.35, 0], clipped('#3f7a5a', planes))
  const arm = part(g, [0.05, 0.9, 0.05], [0, 1.75, 0], clipped('#2a2d33', planes))
  arm.rotation.z = 0.5
  part(g, [0.06, 0.04, 0.7], [0.22, 2.15, 0], clipped('#2a2d33', planes))
  return g
}

/** A small car facing +x; negative speeds turn it round. */
export function car(planes: Plane[], colour: string, z: number, speed: number, x: number): Car {
  const g = new Group()
  part(g, [1.5, 0.42, 0.78], [0, 0.36, 0], clipped(colour, planes))
  part(g, [0.85, 0.34, 0.7], [-0.1, 0.72, 0], clipped('#2f3540', planes, { roughness: 0.3 }))
  const tyre = clipped('#1f2024', planes)
  for (const wx of [-0.48, 0.48])
    for (const wz of [-0.36, 0.36]) {
      const w = new Mesh(new CylinderGeometry(0.16, 0.16, 0.12, 10), tyre)
      w.rotation.x = Math.PI / 2
      w.position.set(wx, 0.16, wz)
      g.add(w)
    }
  g.position.set(x, 0, z)
  if (speed < 0) g.rotation.y = Math.PI
  return { object: g, speed }
}

export interface Wrap {
  hx: number
  random: () => number
}

/** Where a car goes next: on along its road, or back to the island's edge when it left. */
export function nextCarX(x: number, speed: number, dt: number, w: Wrap): number {
  const nx = x + speed * dt
  if (speed > 0 && nx > w.hx + 2) return -w.hx - 2 - w.random() * 8
  if (speed < 0 && nx < -w.hx - 2) return w.hx + 2 + w.random() * 8
  return nx
}

export function nextTrainX(x: number, dt: number, hx: number): number {
  const nx = x + 5 * dt
  return nx > hx + 2 ? -hx - 40 : nx
}

export function nextCloudX(x: number, dt: number): number {
  const nx = x + 0.5 * dt
  return nx > 32 ? nx - 64 : nx
}
