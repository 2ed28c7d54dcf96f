// The 3-D view of one city: renderer, camera, lighting per phase, picking,
// hover, tags, camera flights and an idle-aware frame loop.
import {
  ACESFilmicToneMapping,
  Box3,
  CanvasTexture,
  DirectionalLight,
  Group,
  HemisphereLight,
  PCFShadowMap,
  PerspectiveCamera,
  Plane,
  PointLight,
  Raycaster,
  SRGBColorSpace,
  Scene,
  Vector2,
  Vector3,
  WebGLRenderer,
  type Object3D,
} from 'three'
import { OrbitControls } from 'three/addons/controls/OrbitControls.js'
import { EffectComposer } from 'three/addons/postprocessing/EffectComposer.js'
import { GTAOPass } from 'three/addons/postprocessing/GTAOPass.js'
import { OutputPass } from 'three/addons/postprocessing/OutputPass.js'
import { RenderPass } from 'three/addons/postprocessing/RenderPass.js'
import { placesOf, type CityKey } from '../data/places'
import { phaseOf, type Phase } from '../lib/sky'
import { FLIGHT_SECONDS, POLAR_MIN, clampTarget, easeOut, halfSize, homeDistance, insetWidth, isClick, polarMax } from './camera'
import { clouds as makeClouds } from './clouds'
import { freeXFinder, obstacles, type Rect } from './freeX'
import { island } from './island'
import { OPEN_AIR, litLamps, type CityKit, type Traffic } from './kit'
import { kits } from './kits'
import { LIGHT, SCENE_SKY, phaseLook } from './light'
import { FramePacer } from './pacing'
import { createGlow, disposeGlow, disposeTree, merge, type Glow, type Vec3 } from './toolkit'
import { nextCarX, nextCloudX, nextTrainX } from './traffic'

export { SKY, phaseOf } from '../lib/sky'
export { LIGHT } from './light'

export interface TagPoint {
  key: string
  x: number
  y: number
  z: number
  visible: boolean
}

export interface TownCallbacks {
  hover: (key: string | null) => void
  pick: (key: string) => void
  tags: (list: TagPoint[]) => void
  people?: (list: unknown[]) => void
  place?: (record: unknown) => void
}

export interface BuildingRecord {
  key: string
  group: Object3D
  anchor: Vector3
  lift: number
  foot?: Rect
  spots?: [number, number, number][]
  animate?: (t: number) => void
}

interface Flight {
  t: number
  fromTarget: Vector3
  fromCamera: Vector3
  toTarget: Vector3
  toCamera: Vector3
}

/** Ambient occlusion at half the composer's size: it is soft anyway and costs a quarter. */
class HalfGTAOPass extends GTAOPass {
  override setSize(width: number, height: number): void {
    super.setSize(...halfSize(width, height))
  }
}

export class TownScene {
  phase: Phase = 'day'
  mode: 'orbit' | 'walk' = 'orbit'
  nearId: string | null = null
  busy: string | null = null
  selected: string | null = null
  paused = false

  readonly kit: CityKit
  readonly renderer: WebGLRenderer
  readonly scene = new Scene()
  readonly camera: PerspectiveCamera
  readonly controls: OrbitControls
  readonly town = new Group()
  readonly glow: Glow
  readonly buildings: BuildingRecord[] = []
  readonly walls: Rect[] = []
  readonly doors: { key: string; x: number; z: number }[] = []
  readonly outdoorSpots = new Map<string, [number, number, number][]>()
  /** rooms built so far, kept for the scene's lifetime */
  readonly rooms = new Map<string, Object3D>()

  private readonly host: HTMLElement
  private readonly callbacks: TownCallbacks
  readonly composer: EffectComposer
  readonly gtao: GTAOPass
  private readonly skyCanvas: HTMLCanvasElement
  private readonly sky: CanvasTexture
  readonly sun: DirectionalLight
  private readonly hemi: HemisphereLight
  private readonly lampLights: PointLight[] = []
  private readonly cloudGroups: Group[] = []
  private readonly traffic: Traffic
  private readonly reducedMotion: boolean
  private readonly midZ: number
  private readonly pacer = new FramePacer()
  private readonly raycaster = new Raycaster()
  private readonly observer: ResizeObserver
  private readonly start = performance.now()
  private width = 0
  private height = 0
  private inset = 0
  private home: { target: Vector3; camera: Vector3 } | null = null
  private hovered: string | null = null
  private flight: Flight | null = null
  private down: { x: number; y: number } | null = null
  private disposed = false
  private random = Math.random

  constructor(host: HTMLElement, callbacks: TownCallbacks, city: CityKey = 'town') {
    this.host = host
    this.callbacks = callbacks
    const kit = kits[city] ?? kits.town
    this.kit = kit
    const home = new Vector3(...kit.home)
    this.midZ = (kit.hz - kit.nz) / 2
    this.reducedMotion = typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches

    const r = new WebGLRenderer({ antialias: true, alpha: true })
    r.setPixelRatio(Math.min(devicePixelRatio, 2))
    r.shadowMap.enabled = true
    r.shadowMap.type = PCFShadowMap
    r.shadowMap.autoUpdate = false
    r.localClippingEnabled = true
    r.toneMapping = ACESFilmicToneMapping
    r.toneMappingExposure = 1.05
    host.appendChild(r.domElement)
    this.renderer = r

    this.skyCanvas = document.createElement('canvas')
    this.skyCanvas.width = 2
    this.skyCanvas.height = 256
    this.sky = new CanvasTexture(this.skyCanvas)
    this.sky.colorSpace = SRGBColorSpace
    this.scene.background = this.sky

    this.camera = new PerspectiveCamera(30, 1, 0.5, 200)
    this.camera.position.copy(home).add(new Vector3(33, 56, 86))
    this.camera.lookAt(home)

    this.composer = new EffectComposer(r)
    this.composer.addPass(new RenderPass(this.scene, this.camera))
    this.gtao = new HalfGTAOPass(this.scene, this.camera, 2, 2)
    this.gtao.updateGtaoMaterial({ radius: 0.9, distanceExponent: 1.4, thickness: 2, scale: 1.2, samples: 8 })
    this.gtao.updatePdMaterial({ lumaPhi: 10, depthPhi: 2, normalPhi: 3, radius: 6, rings: 2, samples: 8 })
    this.gtao.blendIntensity = 0.85
    this.composer.addPass(this.gtao)
    this.composer.addPass(new OutputPass())

    const c = new OrbitControls(this.camera, r.domElement)
    c.enableDamping = true
    c.dampingFactor = 0.08
    c.minDistance = 12
    c.maxDistance = 124
    c.minPolarAngle = POLAR_MIN
    c.maxPolarAngle = 1.12
    c.rotateSpeed = 0.6
    c.zoomSpeed = 0.9
    c.zoomToCursor = true
    c.enablePan = true
    c.screenSpacePanning = false
    c.panSpeed = 0.9
    c.minAzimuthAngle = -0.75
    c.maxAzimuthAngle = 1.35
    c.target.copy(home)
    c.addEventListener('start', this.onStart)
    c.addEventListener('change', this.onChange)
    this.controls = c

    this.sun = new DirectionalLight('#ffffff', 1)
    this.sun.castShadow = true
    this.sun.shadow.mapSize.set(3072, 3072)
    this.sun.target.position.set(0, 0, this.midZ)
    const sc = this.sun.shadow.camera
    sc.left = -48
    sc.right = 48
    sc.top = 48
    sc.bottom = -48
    sc.near = 1
    sc.far = 160
    this.sun.shadow.bias = -0.0005
    this.sun.shadow.normalBias = 0.03
    this.hemi = new HemisphereLight('#ffffff', '#888888', 1)
    this.scene.add(this.sun, this.sun.target, this.hemi)

    this.glow = createGlow()
    this.build(city)

    const planes = [new Plane(new Vector3(1, 0, 0), kit.hx), new Plane(new Vector3(-1, 0, 0), kit.hx)]
    this.traffic = kit.traffic(planes)
    if (this.traffic.train) this.scene.add(this.traffic.train)
    for (const car of this.traffic.cars) this.scene.add(car.object)

    this.setPhase(phaseOf(new Date().getHours()))

    for (const o of [...this.scene.children]) if (o !== this.sun && o !== this.sun.target && o !== this.hemi) this.town.add(o)
    this.scene.add(this.town)

    const canvas = r.domElement
    canvas.addEventListener('pointermove', this.onMove)
    canvas.addEventListener('pointerleave', this.onLeave)
    canvas.addEventListener('pointerdown', this.onDown)
    canvas.addEventListener('pointerup', this.onUp)
    this.observer = new ResizeObserver(() => this.fit())
    this.observer.observe(host)
    this.watchPixelRatio()
    this.fit()
    r.setAnimationLoop(this.frame)
  }

  private build(city: CityKey): void {
    const kit = this.kit
    this.scene.add(island(kit, kit.island.tile, kit.island.side, this.glow.canvas))
    const footprints: Rect[] = []
    for (const p of placesOf(city)) {
      const builder = kit.builders[p.key]
      if (!builder) continue
      const res = builder(this.glow)
      merge(res.g)
      res.g.position.set(p.at[0], 0, p.at[1])
      res.g.rotation.y = p.turn
      res.g.traverse((o) => (o.userData.place = p.key))
      this.scene.add(res.g)
      let foot = res.foot
      if (!foot) {
        res.g.updateMatrixWorld(true)
        const b = new Box3().setFromObject(res.g)
        foot = [b.min.x - p.at[0], b.min.z - p.at[1], b.max.x - p.at[0], b.max.z - p.at[1]]
      }
      const [x1, z1, x2, z2] = foot
      const world: Rect = [x1 + p.at[0], z1 + p.at[1], x2 + p.at[0], z2 + p.at[1]]
      footprints.push(world)
      for (const [a, b, c, d] of res.blocks ?? []) this.walls.push([a + p.at[0], b + p.at[1], c + p.at[0], d + p.at[1]])
      if (OPEN_AIR.has(p.key)) {
        if (res.spots) this.outdoorSpots.set(p.key, res.spots.map(([x, z, f]) => [x + p.at[0], z + p.at[1], f]))
      } else {
        this.walls.push([world[0] - 0.15, world[1] - 0.15, world[2] + 0.15, world[3] + 0.15])
        this.doors.push({ key: p.key, x: p.key === 'station' ? p.at[0] : (world[0] + world[2]) / 2, z: world[3] })
      }
      this.buildings.push({ key: p.key, group: res.g, anchor: new Vector3(p.at[0], res.top, p.at[1]), lift: 0, foot, spots: res.spots, animate: res.animate })
    }
    const lamps: Vec3[] = []
    const free = freeXFinder(obstacles(footprints, kit.solids))
    for (const g of kit.scenery(this.glow, free, lamps, this.walls)) this.scene.add(g)
    for (const at of litLamps(lamps, kit.lit)) {
      const l = new PointLight('#ffd49a', 0, 7, 1.6)
      l.position.set(...at)
      this.lampLights.push(l)
      this.scene.add(l)
    }
    for (const c of makeClouds()) {
      this.cloudGroups.push(c)
      this.scene.add(c)
    }
  }

  setPhase(phase: Phase): void {
    this.phase = phase
    const l = LIGHT[phase]
    const look = phaseLook(phase, this.midZ)
    this.renderer.toneMappingExposure = look.exposure
    this.sun.color.set(l.sun)
    this.sun.intensity = l.sunIntensity
    this.sun.position.set(...look.sunPosition)
    this.hemi.color.set(l.sky)
    this.hemi.groundColor.set(l.ground)
    this.hemi.intensity = l.hemisphere
    this.glow.windows.emissiveIntensity = look.windows
    this.glow.lamps.emissiveIntensity = look.lampMaterial
    this.glow.lanterns.emissiveIntensity = look.lanterns
    for (const m of this.glow.signs) m.emissiveIntensity = look.signs
    for (const m of this.glow.neon) m.emissiveIntensity = look.neon
    for (const p of this.lampLights) p.intensity = look.pointLights
    for (const c of this.cloudGroups) c.visible = look.clouds
    const ctx = this.skyCanvas.getContext('2d')
    if (ctx) {
      const [top, bottom] = SCENE_SKY[phase]
      const grad = ctx.createLinearGradient(0, 0, 0, 256)
      grad.addColorStop(0, top)
      grad.addColorStop(1, bottom)
      ctx.fillStyle = grad
      ctx.fillRect(0, 0, 2, 256)
      this.sky.needsUpdate = true
    }
    this.renderer.shadowMap.needsUpdate = true
    this.pacer.wake(performance.now())
  }

  setHover(key: string | null): void {
    if (key === this.hovered) return
    this.hovered = key
    this.renderer.domElement.style.cursor = key ? 'pointer' : ''
    this.callbacks.hover(key)
  }

  focus(key: string): void {
    const b = this.buildings.find((x) => x.key === key)
    if (!b) return
    const target = new Vector3(b.anchor.x, 1, b.anchor.z)
    const dir = this.camera.position.clone().sub(this.controls.target).normalize()
    this.fly(target, target.clone().addScaledVector(dir, 32))
  }

  overview(): void {
    if (this.home) this.fly(this.home.target.clone(), this.home.camera.clone())
  }

  setInsetRight(px: number): void {
    this.inset = Math.max(0, px)
    this.fit()
  }

  private fly(target: Vector3, camera: Vector3): void {
    this.pacer.wake(performance.now())
    if (this.reducedMotion) {
      this.flight = null
      this.controls.target.copy(target)
      this.camera.position.copy(camera)
      return
    }
    this.flight = { t: 0, fromTarget: this.controls.target.clone(), fromCamera: this.camera.position.clone(), toTarget: target, toCamera: camera }
  }

  fit(): void {
    const w = this.host.clientWidth
    const h = this.host.clientHeight
    if (!w || !h) return
    this.width = w
    this.height = h
    // Page zoom and a move to another monitor change the ratio after construction.
    this.renderer.setPixelRatio(Math.min(devicePixelRatio, 2))
    this.renderer.setSize(w, h, false)
    const canvas = this.renderer.domElement
    canvas.style.width = w + 'px'
    canvas.style.height = h + 'px'
    this.composer.setPixelRatio(Math.min(devicePixelRatio, 1.5))
    this.composer.setSize(w, h)
    this.camera.aspect = w / h
    const n = insetWidth(this.inset, w)
    if (n > 0) this.camera.setViewOffset(w - n, h, 0, 0, w, h)
    else this.camera.clearViewOffset()
    this.camera.updateProjectionMatrix()
    if (!this.home) {
      const target = this.controls.target
      const dir = this.camera.position.clone().sub(target).normalize()
      this.camera.position.copy(target).addScaledVector(dir, homeDistance(this.kit.dist, w, h))
      this.home = { target: target.clone(), camera: this.camera.position.clone() }
    }
    this.pacer.wake(performance.now())
  }

  private stopRatioWatch = () => {}

  // A move to a monitor of another density changes the ratio but not the host's size.
  private watchPixelRatio(): void {
    if (typeof matchMedia !== 'function') return
    const q = matchMedia(`(resolution: ${devicePixelRatio}dppx)`)
    const changed = () => {
      this.fit()
      this.watchPixelRatio()
    }
    q.addEventListener('change', changed, { once: true })
    this.stopRatioWatch = () => q.removeEventListener('change', changed)
  }

  /** Place key of the building under a client-space point, or null. */
  pickAt(clientX: number, clientY: number): string | null {
    const rect = this.renderer.domElement.getBoundingClientRect()
    if (!rect.width || !rect.height) return null
    const ndc = new Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1)
    this.raycaster.setFromCamera(ndc, this.camera)
    const hits = this.raycaster.intersectObjects(
      this.buildings.map((b) => b.group),
      true,
    )
    return (hits[0]?.object.userData.place as string | undefined) ?? null
  }

  private onStart = () => {
    this.flight = null
    this.pacer.wake(performance.now())
  }

  private onChange = () => this.pacer.wake(performance.now())

  private onMove = (e: PointerEvent) => {
    if (this.mode !== 'orbit' || e.buttons !== 0) return
    this.setHover(this.pickAt(e.clientX, e.clientY))
  }

  private onLeave = () => this.setHover(null)

  private onDown = (e: PointerEvent) => {
    this.down = { x: e.clientX, y: e.clientY }
  }

  private onUp = (e: PointerEvent) => {
    const d = this.down
    this.down = null
    if (!d || this.mode === 'walk' || !isClick(e.clientX - d.x, e.clientY - d.y)) return
    const key = this.pickAt(e.clientX, e.clientY)
    if (key) this.callbacks.pick(key)
  }

  private orbitStep(): void {
    const c = this.controls
    c.update()
    const t = c.target
    const [x, y, z] = clampTarget(t.x, t.y, t.z, this.kit)
    if (x !== t.x || z !== t.z) {
      this.camera.position.x += x - t.x
      this.camera.position.z += z - t.z
    }
    t.set(x, y, z)
    c.maxPolarAngle = polarMax(this.camera.position.distanceTo(t))
  }

  private frame = () => {
    if (this.disposed) return
    const now = performance.now()
    const f = this.pacer.frame(now, this.mode === 'walk' || this.flight !== null)
    if (!f) return
    if (f.shadows) this.renderer.shadowMap.needsUpdate = true
    const { dt } = f
    const t = (now - this.start) / 1000
    if (this.flight) {
      const fl = this.flight
      fl.t = Math.min(1, fl.t + dt / FLIGHT_SECONDS)
      const e = easeOut(fl.t)
      this.controls.target.lerpVectors(fl.fromTarget, fl.toTarget, e)
      this.camera.position.lerpVectors(fl.fromCamera, fl.toCamera, e)
      if (fl.t >= 1) this.flight = null
    }
    if (this.mode === 'orbit') this.orbitStep()
    if (!this.reducedMotion) for (const b of this.buildings) b.animate?.(t)
    const k = Math.min(1, 12 * dt)
    for (const b of this.buildings) {
      const target = b.key === this.busy ? 0.25 + Math.sin(6 * t) * 0.18 : b.key === this.hovered || b.key === this.selected ? 0.22 : 0
      b.lift += (target - b.lift) * k
      b.group.position.y = b.lift
    }
    if (!this.reducedMotion) this.moveTraffic(dt)
    this.composer.render(dt)
    this.reportTags()
  }

  private moveTraffic(dt: number): void {
    const hx = this.kit.hx
    const tr = this.traffic.train
    if (tr) tr.position.x = nextTrainX(tr.position.x, dt, hx)
    for (const c of this.traffic.cars) c.object.position.x = nextCarX(c.object.position.x, c.speed, dt, { hx, random: this.random })
    for (const c of this.cloudGroups) c.position.x = nextCloudX(c.position.x, dt)
  }

  private readonly projected = new Vector3()

  private reportTags(): void {
    const list: TagPoint[] = this.buildings.map((b) => {
      const p = this.projected.copy(b.anchor)
      p.y += b.lift
      p.project(this.camera)
      return { key: b.key, x: ((p.x + 1) / 2) * this.width, y: ((1 - p.y) / 2) * this.height, z: p.z, visible: p.z < 1 }
    })
    this.callbacks.tags(list)
  }

  dispose(): void {
    if (this.disposed) return
    this.disposed = true
    const r = this.renderer
    r.setAnimationLoop(null)
    this.observer.disconnect()
    this.stopRatioWatch()
    const canvas = r.domElement
    canvas.removeEventListener('pointermove', this.onMove)
    canvas.removeEventListener('pointerleave', this.onLeave)
    canvas.removeEventListener('pointerdown', this.onDown)
    canvas.removeEventListener('pointerup', this.onUp)
    this.controls.removeEventListener('start', this.onStart)
    this.controls.removeEventListener('change', this.onChange)
    this.controls.dispose()
    for (const room of this.rooms.values()) disposeTree(room)
    this.rooms.clear()
    disposeTree(this.scene)
    disposeGlow(this.glow)
    this.sun.shadow.dispose()
    this.sky.dispose()
    for (const p of this.composer.passes) p.dispose()
    this.composer.dispose()
    r.renderLists.dispose()
    r.dispose()
    r.forceContextLoss()
    canvas.remove()
  }
}
