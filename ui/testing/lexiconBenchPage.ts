// Entry of the Chromium benchmark page (bench/lexicon_web.mjs).
import { bigLexicon } from './bigLexicon'
import { installFakeApp, lexiconFigures } from './lexiconBench'

installFakeApp(bigLexicon())
;(window as unknown as { lexiconFigures: unknown }).lexiconFigures = lexiconFigures
