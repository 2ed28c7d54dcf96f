// Five small clusters of faceted cloud blobs that drift across the sky.
import { Group, IcosahedronGeometry, Mesh } from 'three'
import { material } from './toolkit'

export function clouds(): Group[] {
  const white = material('#ffffff', { roughness: 1 })
  const out: Group[] = []
  for (let i = 0; i < 5; i++) {
    const c = new Group()
    for (const [x, y, z, r] of [
      [0, 0, 0, 1.4],
      [1.5, -0.2, 0.3, 1],
      [-1.4, -0.25, -0.2, 1.05],
    ]) {
      const blob = new Mesh(new IcosahedronGeometry(r, 1), white)
      blob.position.set(x, y, z)
      blob.scale.set(1, 0.7, 1)
      c.add(blob)
    }
    c.position.set(-26 + 12 * i, 13 + 3 * (i % 2), -8 + ((7 * i) % 16))
    c.scale.setScalar(1 + 0.35 * (i % 3))
    out.push(c)
  }
  return out
}
