// A small lexicon for the game tests: nouns, verbs and examples at N5.
import type { Word } from '../lib/word'
import { word } from './wordFixture'

const w = (id: string, ja: string, kana: string, zh: string, extra: Partial<Word> = {}): Word =>
  word({ id, japanese: [ja], kana: [kana], reading: [id], chinese: zh, partOfSpeech: ['名詞'], ...extra })

export const gameWords: Word[] = [
  w('neko', '猫', 'ねこ', '貓', { examples: [{ japanese: '猫が好きです。', chinese: '我喜歡貓。' }] }),
  w('inu', '犬', 'いぬ', '狗', { examples: [{ japanese: '犬と散歩します。', chinese: '和狗散步。' }] }),
  w('eki', '駅', 'えき', '車站', { examples: [{ japanese: '駅はどこですか。', chinese: '車站在哪裡？' }] }),
  w('mizu', '水', 'みず', '水', { examples: [{ japanese: '水を飲みたいです。', chinese: '想喝水。' }] }),
  w('taberu', '食べる', 'たべる', '吃', {
    partOfSpeech: ['動詞'], verbClass: 'ichidan',
    examples: [{ japanese: '朝ご飯を食べます。', chinese: '吃早餐。' }],
  }),
  w('nomu', '飲む', 'のむ', '喝', {
    partOfSpeech: ['動詞'], verbClass: 'godan',
    examples: [{ japanese: 'お茶を飲みました。', chinese: '喝了茶。' }],
  }),
  w('koohii', 'コーヒー', 'こーひー', '咖啡', { examples: [{ japanese: 'コーヒーをください。', chinese: '請給我咖啡。' }] }),
]
