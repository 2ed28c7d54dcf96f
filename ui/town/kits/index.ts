import type { CityKit } from '../kit'
import { kotoKit } from './koto'
import { townKit } from './town'

export const kits: Readonly<Record<'town' | 'koto', CityKit>> = { town: townKit, koto: kotoKit }
