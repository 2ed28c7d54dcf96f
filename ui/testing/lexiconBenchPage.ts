// Entry of the Chromium benchmark page (bench/lexicon_web.mjs).
import { installFakeApp, lexiconFigures } from './lexiconBench'

// Each run of the figures installs its own lexicon; this one only marks the page as the app's.
installFakeApp([])
;(window as unknown as { lexiconFigures: unknown }).lexiconFigures = lexiconFigures
