// The 3-D view of one city: renderer, camera, lighting per phase, picking,
// hover, tags, camera flights and an idle-aware frame loop.
import {
  ACESFilmicToneMapping,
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
import { placeByKey, placesOf, type CityKey } from '../data/places'
import { crowdCount, isOpen, residentsAt } from '../lib/schedule'
import { phaseOf, type Phase } from '../lib/sky'
import { FLIGHT_SECONDS, POLAR_MIN, clampTarget, easeOut, halfSize, homeDistance, insetWidth, isClick, polarMax } from './camera'
import { clouds as makeClouds } from './clouds'
import { freeXFinder, obstacles, type Rect } from './freeX'
import { island } from './island'
import { OPEN_AIR, doorOf, footprintOf, litLamps, type CityKit, type Traffic } from './kit'
import { kits } from './kits'
import { LIGHT, SCENE_SKY, phaseLook } from './light'
import { FramePacer } from './pacing'
import { createGlow, disposeGlow, disposeTree, merge, roomGlow, type Glow, type Vec3 } from './toolkit'
import { nextCarX, nextCloudX, nextTrainX } from './traffic'
import { bareRoom, type RoomRecord } from './people/bareRoom'
import { ROOM_STYLES } from './rooms/styles'
import { buildRoom } from './rooms/room'
import { Crowd, Standers } from './people/figures'
import { freeSpot, placeInRoom, placeOutdoors, type OpenAirPlace, type Person, type StanderRecord } from './people/placement'
import {
  EYE, MOVE_KEYS, forwardOf, placeReport, randomStart, residentsSeen, turnFacings, walkStep,
  type PlaceReport, type WalkState, type WalkWorld,
} from './people/walk'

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
  people?: (list: PersonPoint[]) => void
  place?: (record: PlaceReport) => void
}

export interface PersonPoint {
  id: string
  x: number
  y: number
  dist: number
  near: boolean
}

/** Where the walker is: what `walkAt` returns and `enterWalk` takes back. */
export interface WalkRecord {
  x: number
  z: number
  yaw: number
  room?: string
}

export type RoomBuilder = (key: string, sign: string, glow: Glow) => RoomRecord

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
  readonly doors: { key: string; x: number; z: number }[] = []
  readonly outdoorSpots = new Map<string, [number, number, number][]>()
  /** rooms built so far, kept for the scene's lifetime */
  readonly rooms = new Map<string, RoomRecord>()
  /** Rooms' own sign pages, lit as the town's are; their textures go with the rooms. */
  private readonly roomGlows: Glow[] = []
  private signLook: { signs: number; neon: number } | null = null
  /** builds a room's interior on first entry */
  roomBuilder: RoomBuilder = (key, sign, glow) => (ROOM_STYLES[key] ? buildRoom(key, glow, sign) : bareRoom())
  walls: Rect[] = []
  readonly crowd: Crowd
  standers: Standers | null = null
  roomStanders: Standers | null = null
  room: { key: string; data: RoomRecord } | null = null
  walker: WalkState = { x: 0, z: 0, yaw: Math.PI, pitch: -0.06, stride: 0 }
  readonly keys = new Set<string>()
  private townWalls: Rect[] = []
  private lastPlace = ''
  private drag: { x: number; y: number } | null = null

  private readonly host: HTMLElement
  private readonly callbacks: TownCallbacks
  readonly composer: EffectComposer
  readonly gtao: GTAOPass
  private readonly skyCanvas: HTMLCanvasElement
  private readonly sky: CanvasTexture
  readonly sun: DirectionalLight
  private readonly hemi: HemisphereLight
  private readonly lampLights: PointLight[] = []
  /** the two room lights: owned by the scene so the light count never changes on entry */
  private readonly roomLamps: PointLight[] = [new PointLight('#ffffff', 0), new PointLight('#ffffff', 0)]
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
    this.townWalls = this.walls
    this.crowd = new Crowd(kit.lanes, kit.perLane, kit.kimono)
    this.scene.add(this.crowd.group)

    const planes = [new Plane(new Vector3(1, 0, 0), kit.hx), new Plane(new Vector3(-1, 0, 0), kit.hx)]
    this.traffic = kit.traffic(planes)
    if (this.traffic.train) this.scene.add(this.traffic.train)
    for (const car of this.traffic.cars) this.scene.add(car.object)

    this.setPhase(phaseOf(new Date().getHours()))

    // Every point light stays in the scene whether the town or a room shows: a change
    // in their number recompiles every program in sight, a stall of a second or more.
    const keep = new Set<Object3D>([this.sun, this.sun.target, this.hemi, ...this.lampLights])
    for (const o of [...this.scene.children]) if (!keep.has(o)) this.town.add(o)
    this.scene.add(this.town, ...this.roomLamps)

    const canvas = r.domElement
    canvas.addEventListener('pointermove', this.onMove)
    canvas.addEventListener('pointermove', this.onLook)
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
      const foot = footprintOf(res)
      const [x1, z1, x2, z2] = foot
      const world: Rect = [x1 + p.at[0], z1 + p.at[1], x2 + p.at[0], z2 + p.at[1]]
      footprints.push(world)
      for (const [a, b, c, d] of res.blocks ?? []) this.walls.push([a + p.at[0], b + p.at[1], c + p.at[0], d + p.at[1]])
      if (OPEN_AIR.has(p.key)) {
        if (res.spots) this.outdoorSpots.set(p.key, res.spots.map(([x, z, f]) => [x + p.at[0], z + p.at[1], f]))
      } else {
        this.walls.push([world[0] - 0.15, world[1] - 0.15, world[2] + 0.15, world[3] + 0.15])
        this.doors.push({ key: p.key, ...doorOf(p.key, p.at[0], world) })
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

  private lightSigns(g: Glow): void {
    if (!this.signLook) return
    for (const m of g.signs) m.emissiveIntensity = this.signLook.signs
    for (const m of g.neon) m.emissiveIntensity = this.signLook.neon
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
    this.signLook = look
    for (const g of [this.glow, ...this.roomGlows]) this.lightSigns(g)
    this.lightPoints()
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
    this.placeTown()
    if (this.room) this.placeRoom()
    this.renderer.shadowMap.needsUpdate = true
    this.pacer.wake(performance.now())
  }

  /** Street lamps shine outdoors only; the two room lights take the current room's colours. */
  private lightPoints(): void {
    const street = this.room ? 0 : phaseLook(this.phase, this.midZ).pointLights
    for (const p of this.lampLights) p.intensity = street
    this.roomLamps.forEach((l, i) => {
      const own = this.room?.data.lights?.[i]
      if (!own) {
        l.intensity = 0
        return
      }
      l.color.copy(own.color)
      l.intensity = own.intensity
      l.distance = own.distance
      l.decay = own.decay
      l.position.copy(own.position)
    })
  }

  private openAirPlaces(): OpenAirPlace[] {
    const out: OpenAirPlace[] = []
    for (const b of this.buildings) {
      if (!OPEN_AIR.has(b.key)) continue
      const foot = b.foot
      const o = foot ? b.anchor.x + (foot[0] + foot[2]) / 2 : b.anchor.x
      out.push({ key: b.key, o, z0: b.anchor.z, spots: this.outdoorSpots.get(b.key) })
    }
    return out
  }

  private people(key: string): Person[] {
    return residentsAt(key, this.phase).map(({ r }) => ({ id: r.id, gender: r.gender === 'f' ? 'f' : 'm', age: r.age }))
  }

  /** The town's standers for the current phase; the old group is removed and freed. */
  private placeTown(): void {
    const list = placeOutdoors(this.openAirPlaces(), (k) => this.people(k), (k) => crowdCount(k, this.phase))
    this.standers?.dispose()
    this.standers = new Standers(list, this.kit.kimono)
    this.town.add(this.standers.group)
  }

  private placeRoom(): void {
    const room = this.room
    if (!room) return
    const list = placeInRoom(room.key, this.phase, room.data, this.people(room.key), crowdCount(room.key, this.phase))
    this.roomStanders?.dispose()
    this.roomStanders = new Standers(list, this.kit.kimono)
    room.data.group.add(this.roomStanders.group)
  }

  private get activeStanders(): Standers | null {
    return this.room ? this.roomStanders : this.standers
  }

  private walkWorld(): WalkWorld {
    const list: readonly StanderRecord[] = this.activeStanders?.list ?? []
    const room = this.room?.data
    return room
      ? { walls: this.walls, standers: list, room: { w: room.w, d: room.d } }
      : { walls: this.walls, standers: list, bounds: { hx: this.kit.hx, nz: this.kit.nz, hz: this.kit.hz } }
  }

  enterWalk(record?: WalkRecord | null): void {
    this.flight = null
    this.controls.enabled = false
    const first = this.mode !== 'walk'
    this.mode = 'walk'
    if (record?.room) this.enterRoom(record.room)
    if (record) {
      this.walker = { ...this.walker, x: record.x, z: record.z, yaw: record.yaw }
    } else if (!this.room) {
      const [x, z, yaw] = this.randomStart()
      this.walker = { ...this.walker, x, z, yaw }
    }
    this.walker.pitch = -0.06
    this.camera.fov = 62
    this.camera.near = 0.05
    this.inset = 0
    this.fit()
    this.setHover(null)
    this.keys.clear()
    if (first) {
      addEventListener('keydown', this.onKey)
      addEventListener('keyup', this.onKey)
      addEventListener('blur', this.onBlur)
    }
    this.lastPlace = ''
    this.pacer.wake(performance.now())
  }

  private randomStart(): [number, number, number] {
    const c: [number, number, number][] = []
    for (const d of this.doors) c.push([d.x + (this.random() * 2 - 1) * 0.6, d.z + 3, 0])
    for (const p of this.openAirPlaces()) {
      const first = p.spots?.[0]
      if (first) c.push([first[0] + 1.2, first[1] + 3, 0.3])
    }
    const world = { walls: this.walls, standers: this.standers?.list ?? [], bounds: { hx: this.kit.hx, nz: this.kit.nz, hz: this.kit.hz } }
    return randomStart(c, this.random, world, this.kit.start)
  }

  exitWalk(): void {
    if (this.mode !== 'walk') return
    this.leaveRoom()
    this.mode = 'orbit'
    this.controls.enabled = true
    this.nearId = null
    removeEventListener('keydown', this.onKey)
    removeEventListener('keyup', this.onKey)
    removeEventListener('blur', this.onBlur)
    this.keys.clear()
    this.camera.fov = 30
    this.camera.near = 0.5
    this.camera.rotation.set(0, 0, 0)
    this.fit()
    if (this.home) {
      this.controls.target.copy(this.home.target)
      this.camera.position.copy(this.home.camera)
      this.camera.lookAt(this.home.target)
    }
    this.callbacks.people?.([])
    this.callbacks.place?.({ room: null, door: null, exit: false })
    this.lastPlace = ''
  }

  walkAt(): WalkRecord {
    const { x, z, yaw } = this.walker
    return this.room ? { x, z, yaw, room: this.room.key } : { x, z, yaw }
  }

  enterRoom(key: string): void {
    if (this.room || OPEN_AIR.has(key) || !isOpen(key, this.phase)) return
    let data = this.rooms.get(key)
    if (!data) {
      const glow = roomGlow(this.glow)
      data = this.roomBuilder(key, placeByKey(key)?.sign ?? '', glow)
      this.roomGlows.push(glow)
      this.lightSigns(glow)
      this.rooms.set(key, data)
    }
    this.room = { key, data }
    this.placeRoom()
    this.walls = data.walls
    this.town.visible = false
    this.lightPoints()
    this.scene.add(data.group)
    const [x, z] = freeSpot(0, data.d / 2 - 0.8, data.walls, [])
    this.walker = { ...this.walker, x, z, yaw: 0, pitch: -0.04 }
    this.renderer.shadowMap.needsUpdate = true
    this.pacer.wake(performance.now())
  }

  leaveRoom(): void {
    const room = this.room
    if (!room) return
    this.roomStanders?.dispose()
    this.roomStanders = null
    room.data.group.removeFromParent()
    this.room = null
    this.walls = this.townWalls
    const s = this.standers
    if (s) s.list.forEach((r, i) => (s.facings[i] = r.facing))
    this.town.visible = true
    this.lightPoints()
    const door = this.doors.find((d) => d.key === room.key)
    if (door) this.walker = { ...this.walker, x: door.x, z: door.z + 1, yaw: Math.PI }
    this.renderer.shadowMap.needsUpdate = true
    this.pacer.wake(performance.now())
  }

  private onKey = (e: KeyboardEvent) => {
    if (!MOVE_KEYS.has(e.code)) return
    const el = document.activeElement
    const typing = el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement
    // a field keeps its keys, and ⌘W or Ctrl+W stays the window's
    if (this.paused || typing || e.metaKey || e.ctrlKey) {
      this.keys.clear()
      return
    }
    e.preventDefault()
    if (e.type === 'keydown') this.keys.add(e.code)
    else this.keys.delete(e.code)
    this.pacer.wake(performance.now())
  }

  private onBlur = () => this.keys.clear()

  private readonly seenAt = new Vector3()

  private walkFrame(dt: number): void {
    const { state, bob } = walkStep(this.walker, this.paused ? new Set() : this.keys, dt, this.walkWorld(), this.reducedMotion)
    this.walker = state
    const cam = this.camera
    cam.position.set(state.x, EYE + bob, state.z)
    cam.rotation.set(state.pitch, state.yaw, 0, 'YXZ')
    cam.updateMatrixWorld()
    const st = this.activeStanders
    const points: PersonPoint[] = []
    this.nearId = null
    if (st) {
      turnFacings(st.list, st.facings, state.x, state.z, dt)
      const { seen, near } = residentsSeen(st.list, state.x, state.z, state.yaw)
      this.nearId = near === null ? null : st.list[near].id
      for (const s of seen) {
        const p = st.head(s.index, this.seenAt)
        p.y += 0.28
        p.project(cam)
        if (p.z >= 1 || p.z <= -1) continue
        points.push({ id: st.list[s.index].id, x: ((p.x + 1) / 2) * this.width, y: ((1 - p.y) / 2) * this.height, dist: s.dist, near: s.index === near })
      }
    }
    this.callbacks.people?.(points)
    const report = placeReport(state.x, state.z, state.yaw, this.room ? { key: this.room.key, d: this.room.data.d } : null, this.doors, (k) => !isOpen(k, this.phase))
    const text = JSON.stringify(report)
    if (text !== this.lastPlace) {
      this.lastPlace = text
      this.callbacks.place?.(report)
    }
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
    if (this.mode === 'walk') {
      this.drag = { x: e.clientX, y: e.clientY }
      this.renderer.domElement.setPointerCapture?.(e.pointerId)
    }
  }

  private onLook = (e: PointerEvent) => {
    const d = this.drag
    if (!d || this.mode !== 'walk') return
    this.drag = { x: e.clientX, y: e.clientY }
    if (this.paused) return
    this.walker.yaw -= (e.clientX - d.x) * 0.005
    this.walker.pitch = Math.min(0.55, Math.max(-0.7, this.walker.pitch - (e.clientY - d.y) * 0.004))
    this.pacer.wake(performance.now())
  }

  private onUp = (e: PointerEvent) => {
    const d = this.down
    this.down = null
    this.drag = null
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
    if (!this.reducedMotion && !this.room) for (const b of this.buildings) b.animate?.(t)
    const k = Math.min(1, 12 * dt)
    for (const b of this.buildings) {
      const target = b.key === this.busy ? 0.25 + Math.sin(6 * t) * 0.18 : b.key === this.hovered || b.key === this.selected ? 0.22 : 0
      b.lift += (target - b.lift) * k
      b.group.position.y = b.lift
    }
    if (!this.reducedMotion) {
      this.moveTraffic(dt)
      if (!this.room) this.crowd.update(dt, t)
      this.activeStanders?.pose(t)
    } else if (this.mode === 'walk') this.activeStanders?.pose(0)
    if (this.mode === 'walk') this.walkFrame(dt)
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
    this.exitWalk()
    this.disposed = true
    const r = this.renderer
    r.setAnimationLoop(null)
    this.observer.disconnect()
    this.stopRatioWatch()
    const canvas = r.domElement
    canvas.removeEventListener('pointermove', this.onMove)
    canvas.removeEventListener('pointermove', this.onLook)
    canvas.removeEventListener('pointerleave', this.onLeave)
    canvas.removeEventListener('pointerdown', this.onDown)
    canvas.removeEventListener('pointerup', this.onUp)
    this.controls.removeEventListener('start', this.onStart)
    this.controls.removeEventListener('change', this.onChange)
    this.controls.dispose()
    this.crowd.dispose()
    this.standers?.dispose()
    this.standers = null
    for (const room of this.rooms.values()) disposeTree(room.group)
    this.rooms.clear()
    for (const g of this.roomGlows) for (const t of g.atlas) t.dispose()
    this.roomGlows.length = 0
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
