// Entry of the browser page test of the recorder and the speech layer
// (browser-tests/speech.test.mjs): the modules as a plain page outside the app uses them.
import * as speech from '../lib/speech'
import * as stt from '../lib/stt'

;(window as unknown as { speechPage: unknown }).speechPage = { speech, stt }
