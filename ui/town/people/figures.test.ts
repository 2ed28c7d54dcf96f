// @vitest-environment node
import { Matrix4, Vector3, type InstancedMesh } from 'three'
import { describe, expect, it } from 'vitest'
import { Crowd, FigureBatch, Standers, labelPoint } from './figures'
import { makeLook } from './look'

const meshes = (g: { children: unknown[] }) => g.children as InstancedMesh[]

describe('FigureBatch', () => {
  it('draws a group with fourteen instanced meshes, pairs for limbs', () => {
    const crowd = new Crowd([{ z: 1, from: -5, to: 5 }, { z: 3, from: -5, to: 5 }], 9, 0.45)
    const ms = meshes(crowd.group)
    expect(ms).toHaveLength(14)
    expect(ms.map((m) => m.count).sort((a, b) => a - b)).toEqual([...Array(10).fill(18), ...Array(4).fill(36)])
    expect(ms.every((m) => !m.frustumCulled)).toBe(true)
    crowd.dispose()
  })

  it('hides the parts a look does not have and frees everything it made', () => {
    const plain = makeLook(1 << 6, false, 30, 0) // no skirt, no piece, style 1
    const b = new FigureBatch([plain])
    b.put(0, 0, 0, 0, 0, 1.1, undefined, 0, 0, 0, 0, 0, 1)
    const [, , , skirt, , , , , , , , piece] = meshes(b.group)
    const m = new Matrix4()
    skirt.getMatrixAt(0, m)
    expect(m.elements.slice(0, 11).every((v) => v === 0)).toBe(true)
    piece.getMatrixAt(0, m)
    expect(m.determinant()).toBe(0)
    const freed: string[] = []
    for (const mesh of meshes(b.group)) {
      mesh.geometry.addEventListener('dispose', () => freed.push('g'))
      ;(mesh.material as { addEventListener: (t: 'dispose', f: () => void) => void }).addEventListener('dispose', () => freed.push('m'))
    }
    b.dispose()
    expect(freed.filter((f) => f === 'g')).toHaveLength(14)
    expect(freed.filter((f) => f === 'm').length).toBeGreaterThan(0)
  })
})

describe('Standers', () => {
  const list = [
    { id: 'a', x: 1, z: 2, facing: 0, gender: 'f' as const, age: 30 },
    { id: 'kid', x: 0, z: 0, facing: 0, gender: 'm' as const, age: 8 },
    { id: 'b', x: 0, z: 0, facing: 0, gender: 'm' as const, age: 40, seat: 0.42 },
  ]
  it('puts the label point over the head, children smaller, seated lower', () => {
    expect(labelPoint(list[0])[1]).toBeCloseTo(1.07 * 1.1)
    expect(labelPoint(list[1])[1]).toBeCloseTo(1.07 * 1.1 * 0.72)
    expect(labelPoint(list[2])[1]).toBeCloseTo(0.42 + 0.8 * 1.1)
    const s = new Standers(list, 0)
    expect(s.head(0, new Vector3()).toArray()).toEqual(labelPoint(list[0]))
    s.dispose()
  })

  it('gives the same resident the same look in every group', () => {
    const a = new Standers(list, 0.45)
    const b = new Standers([list[0]], 0.45)
    expect(meshes(a.group)[2].instanceColor?.array.slice(0, 3)).toEqual(meshes(b.group)[2].instanceColor?.array.slice(0, 3))
    a.dispose()
    b.dispose()
  })
})
