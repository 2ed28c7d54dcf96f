// The shapes of a drawn bust in a 100 by 100 box, for an <svg> or a <g>.
// Functional: a relation map draws dozens, and instances would cost each time.
import { h, type FunctionalComponent } from 'vue'
import type { BustLook } from '../lib/bust'

const BustShapes: FunctionalComponent<{ look: BustLook }> = ({ look }) => [
  h('rect', { width: 100, height: 100, fill: look.background }),
  look.female ? h('path', { d: 'M27 44c0-20 10-30 23-30s23 10 23 30v34H27z', fill: look.hair }) : null,
  h('path', { d: 'M12 100c2-20 16-30 38-30s36 10 38 30z', fill: look.shirt }),
  h('path', { d: 'M43 60h14v12c0 4-14 4-14 0z', fill: look.skin }),
  h('ellipse', { cx: 50, cy: 44, rx: 17, ry: 19.5, fill: look.skin }),
  h('path', { d: look.frontHair, fill: look.hair }),
  h('circle', { cx: 43.5, cy: 46, r: 1.8, fill: '#2a211b' }),
  h('circle', { cx: 56.5, cy: 46, r: 1.8, fill: '#2a211b' }),
  h('circle', { cx: 40, cy: 52, r: 3, fill: '#e79a86', opacity: 0.35 }),
  h('circle', { cx: 60, cy: 52, r: 3, fill: '#e79a86', opacity: 0.35 }),
  h('path', { d: 'M45 54.5q5 4 10 0', fill: 'none', stroke: '#8a4a3c', 'stroke-width': 1.6, 'stroke-linecap': 'round' }),
]
BustShapes.props = ['look']

export default BustShapes
