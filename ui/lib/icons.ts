// Names of the symbols in IconSprite, in the sprite's order.
export const iconNames = [
  'today', 'talk', 'practice', 'book', 'search', 'mic', 'play', 'slow', 'lang', 'layers',
  'bookmark', 'bulb', 'life', 'spark', 'dice', 'check', 'x', 'left', 'right', 'plus',
  'undo', 'alert', 'user', 'chart', 'pencil', 'image', 'import', 'trash', 'refresh', 'volume',
  'mute', 'moon', 'scene', 'gear',
] as const

export type IconName = (typeof iconNames)[number]
