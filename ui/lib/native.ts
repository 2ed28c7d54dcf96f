// The study modules' door to the desktop side: the shell's bridge, re-exported
// so tests can replace this module alone.
export { invoke, type InvokeOptions } from '../bridge'
export { inApp } from './platform'
