// Who knows whom in town, the life text handed to the AI, and the shared labels of social
// distance (relationship level, dialect, register).
import { lifeNotes } from './lifeNotes'
import { placeByKey } from './places'
import { residentById, type DialectKey, type Register, type Resident } from './residents'

// [a, b, how a sees b, how b sees a, secret]
export type RelationRow = readonly [string, string, string, string, true?]

export const relationsTable: readonly RelationRow[] = Object.freeze([
  ['murakami', 'chinatsu', '孫女，希望她將來繼承神社', '爺爺，期望很高讓她有點壓力'],
  ['murakami', 'tome', '每天早上來掃參道的老鄰居，比他還懂神社的事', '從小一起在神社玩大的鄰家弟弟'],
  ['kazuko', 'shota', '兒子，白天念書晚上在店裡幫忙', '媽媽，嘴巴兇但很照顧客人'],
  ['kazuko', 'mori', '常把飯店客人介紹來店裡的禮賓接待', '下班後會去找她聊天的居酒屋老闆娘'],
  ['kazuko', 'tanaka', '常客，每次都在吧台聊棒球', '常去的居酒屋老闆娘'],
  ['watanabe', 'tanaka', '從大阪調來的下屬，業績好但話太多', '部長，下班後常一起去喝一杯'],
  ['watanabe', 'takahashi', '最信任的組長', '嚴格的部長，其實很照顧下屬'],
  ['takahashi', 'ito', '帶的新人，認真但容易緊張', '直屬上司，講話很快但很會教'],
  ['takahashi', 'mika', '能幹的派遣同事，常一起去唱歌', '很照顧人的組長'],
  ['ito', 'mika', '有好感的同事', '有點曖昧的同事', true],
  ['misaki', 'ken', '前男友，分手後還是會去給他剪頭髮', '前女友，到現在還放不下', true],
  ['misaki', 'fujita', '店長，穿搭品味是她的目標', '很會招呼客人的店員，就是有點愛遲到'],
  ['ken', 'yui', '帶在身邊的助理，手很巧', '店裡的設計師，教她剪髮的前輩'],
  ['yui', 'takumi', '每天去買麵包的對象，其實是暗戀的人', '常來買麵包的美髮店助理', true],
  ['takumi', 'hoshi', '正在偷偷交往的人', '正在偷偷交往的人', true],
  ['takumi', 'kaori', '姊姊，也是麵包店老闆娘', '弟弟，做麵包的手藝已經超過她了'],
  ['hasegawa', 'tamura', '從小一起長大，每晚一起泡湯', '從小一起長大，每晚一起泡湯'],
  ['hasegawa', 'sakura', '孫女，店裡的招牌', '爺爺，咖啡店的老闆'],
  ['sakura', 'yuki', '教她拉花的咖啡師姊姊', '打工的後輩，學東西很快'],
  ['yuki', 'reina', '高中同學，現在在畫漫畫', '高中時的好朋友，截稿前都去她店裡趕稿'],
  ['kenji', 'mimi', '常去的女僕咖啡廳裡最支持的女僕', '每週都來報到的常客「主人」'],
  ['kenji', 'rina', '動漫商店的店員，會幫他留限定商品', '每次新品發售都第一個來排隊的常客'],
  ['mimi', 'kaede', '女僕長，教她所有規矩的前輩', '最會炒熱氣氛的後輩'],
  ['riku', 'daiki', '同班同學，考試前都靠他的筆記', '同班的玩伴，老是拉他去打電動'],
  ['riku', 'nagai', '遊戲中心店長，會偷偷教他夾娃娃的訣竅', '每天放學都來報到的高中生'],
  ['daiki', 'hayashi', '媽媽，在超市當收銀員', '兒子，正在準備考大學'],
  ['sota', 'kota', '很會玩卡牌的學長', '同一所小學的學弟，常跟在他後面跑'],
  ['sota', 'aoki', '媽媽，總是叫他天黑前回家', '兒子，一秒都靜不下來'],
  ['kota', 'sakai', '爸爸，在遊樂園修遊樂設施', '兒子，週末都想跟來遊樂園'],
  ['kota', 'yuto', '卡牌店的大哥哥，對戰很強', '店裡年紀最小的常客，進步很快'],
  ['nishimura', 'ota', '孫子，在房屋仲介上班', '爺爺，每天早上在公園做體操'],
  ['ota', 'fukuda', '店長，教他怎麼帶客人看房', '新來的業務，很努力但常忘東忘西'],
  ['sakamoto', 'yamaguchi', '可靠的前輩，每條路都認得', '剛分發來的後輩，很有正義感'],
  ['sato', 'suzuki-baa', '每天都來月台找人聊天的老奶奶', '親切的站務員，常陪她聊天'],
  ['suzuki-baa', 'haruto', '孫子，功課不好又不聽話，但很貼心', '奶奶，很囉嗦但最疼他'],
  ['kato', 'yoshida', '診所的醫生，看診很仔細', '經驗豐富的護理師，診所少不了她'],
  ['kato', 'inoue', '隔壁藥妝店的藥劑師，常一起討論病人的藥', '隔壁診所的護理師，處方有疑問就找她'],
  ['inoue', 'lin', '從台灣來的店員，很會招呼外國客人', '藥劑師前輩，教她很多藥的知識'],
  ['kobayashi', 'nakamura', '課長，規矩很多但很可靠', '親切的下屬，在窗口的評價很好'],
  ['matsumoto', 'kimura', '以前當過警察的警衛，有他在很安心', '認真的窗口行員，每天看著她準時開櫃'],
  ['okada', 'ishii', '打工的店員，比他還記得常客的口味', '老闆，脾氣硬但湯頭一流'],
  ['shimizu', 'yamada', '打工的大學生，動作慢但很誠實', '店長，像媽媽一樣愛叮嚀'],
  ['goto', 'hayashi', '收銀台的資深同事，店裡的事她都知道', '生鮮區的負責人，打折的事問他就對了'],
  ['ueda', 'tamura', '弟弟，錢湯現在由他顧', '姊姊，每天坐在番台收錢'],
  ['ueda', 'tome', '一起泡湯的老朋友，講話很有趣', '傍晚一起泡湯的老朋友'],
  ['kawano', 'hoshi', '同期進機場的好朋友，個性很開朗', '同期進機場的好朋友'],
  ['iida', 'nakai', '帶的新人，做事細心', '安檢的前輩，很嚴格但說明清楚'],
  ['iida', 'tamura', '下班後常去的錢湯老闆，聊天很投緣', '每天下班來泡湯的機場常客'],
  ['maeda', 'ogawa', '郵局局長，很照顧年輕人', '送信最快的郵差，整個町都認識他'],
  ['ren', 'mika', '一起排晚班的前輩，白天還在公司上班', '打工的後輩，唱歌超好聽'],
  ['hirose', 'sana', '店員，上色技術比他還好', '模型店老闆，做了四十年模型'],
  ['kudo', 'asami', '同一家店的同事，其實偷偷喜歡她', '很會推銷的同事，有點太熱心', true],
  ['aya', 'rina', '一起玩角色扮演的好朋友', '扮裝的好夥伴，會幫她做道具'],
  ['ogata', 'reina', '每年都來擺攤的漫畫家', '動漫展的工作人員，攤位的事都找他'],
  ['mai', 'nana', '宿舍室友，遊行的舞者', '室友，售票亭的前輩'],
  ['yamamoto', 'mori', '能幹的禮賓接待，很多客人指名找她', '櫃台經理，對服務要求很高'],
  ['enkai', 'shiori', '女兒，在寺務所幫忙', '父親，也是寺裡的住持'],
  ['enkai', 'setsuko', '每天早上來參拜的老信徒', '寺裡的住持，從他小時候就認識'],
  ['shiori', 'hayato', '偷偷交往的人力車夫，還不敢告訴父親', '寺裡住持的女兒，正在偷偷交往', true],
  ['emma', 'genzo', '教她拉坯的陶藝老師', '每週來學陶的英國學生，很有耐心'],
  ['emma', 'david', '同樣從國外來的朋友，常交換生活資訊', '住在寺裡的英國朋友，日文比他好'],
  ['chiyo', 'soma', '最認真的弟子', '茶道老師，嚴格又優雅'],
  ['chiyo', 'shino', '茶會後常去她店裡用餐，多年的交情', '年輕時教她茶道的老師'],
  ['chiyo', 'kikuno', '一起辦茶會的老朋友，以前是藝妓', '茶道老師，年輕時就認識'],
  ['genzo', 'hina', '學徒，手還很生但很有天分', '師父，話很少但作品很棒'],
  ['genzo', 'takano', '京料理店的料理長，店裡的器皿都是他燒的', '替店裡燒器皿的陶藝家，很固執'],
  ['sugimoto', 'takano', '料理長，店裡的酒都跟他訂', '酒藏的老闆，會推薦配菜的酒'],
  ['sugimoto', 'nao', '酒藏第一位女釀酒師，很有潛力', '酒藏老闆，教她釀酒的師父'],
  ['nao', 'takano', '偷偷幫她試喝新酒的料理長', '偷偷拿自己釀的酒來給他試喝的釀酒師', true],
  ['fumi', 'mio', '店裡的著裝師，手腳很快', '老闆娘，教她穿和服的師父'],
  ['fumi', 'kikuno', '老顧客，和服的事都找她商量', '和服店老闆娘，眼光很好'],
  ['hanae', 'tsumugi', '孫女，店裡的看板娘', '奶奶，甘味處的老闆娘'],
  ['hanae', 'gonda', '每天來吃紅豆湯的旅館掌櫃，其實是初戀的人', '年輕時喜歡過的人，現在還是每天去她店裡', true],
  ['tsumugi', 'soma', '暗戀的茶道教室學長', '常送點心來的看板娘，想約她去祭典卻說不出口', true],
  ['oyama', 'yuna', '打工的大學生，很會跟外國客人聊天', '土產店老闆，很愛講古都的歷史'],
  ['oyama', 'teppei', '從大阪來擺攤的朋友，講話很大聲', '土產店老闆，常來買章魚燒當晚餐'],
  ['kirishima', 'otowa', '劇場的解說員，比他還懂舊劇本', '從小就崇拜的歌舞伎演員'],
  ['hayami', 'david', '一起在案內所工作的美國人，很受外國遊客歡迎', '案內所的前輩，什麼問題都答得出來'],
  ['hayami', 'hayato', '常來拿觀光地圖的人力車夫', '觀光案內所的職員，常介紹客人給他'],
  ['shino', 'takano', '店裡的料理長，跟了她二十年', '女將，店裡的一切由她作主'],
  ['masako', 'koharu', '新來的女侍，笑容很好', '女將，對待客之道很嚴格'],
  ['masako', 'gonda', '旅館的掌櫃，從她父親那一代就在', '女將，從小看著她長大'],
  ['masako', 'shino', '同樣當女將的朋友，常交換意見', '旅館的女將，一起參加女將的聚會'],
  ['iwata', 'madoka', '櫃台人員，記得所有常客的名字', '經理，很重視溫泉的泉質'],
  ['iwata', 'shigeru', '每天來泡足湯的老顧客', '溫泉的經理，以前一起在町內會做事'],
  ['tatsuo', 'akane', '女兒，在隔壁開醃漬物店', '爸爸，魚店老闆，嗓門很大'],
  ['tatsuo', 'setsuko', '市場的老前輩，在隔壁賣了五十年豆腐', '從年輕時就在隔壁賣魚的老鄰居'],
  ['akane', 'yuichan', '姪女，常來店裡玩', '茜阿姨，會給她吃醃黃瓜'],
  ['oharu', 'yuichan', '女兒，最愛撈金魚', '媽媽，撈金魚攤的老闆娘'],
  ['masaru', 'hayato', '車行跑最快的車夫，就是太愛聊天', '車行老闆，教他拉車的師父'],
  ['masaru', 'shigeru', '以前一起拉人力車的前輩', '當年帶過的後輩，現在是老闆了'],
  ['miyu', 'koharu', '從小一起長大的好朋友', '兒時玩伴，來古都拍片都住她工作的旅館'],
  ['miyu', 'emma', '拍影片時認識的英國人', '帶她認識古都年輕人生活的朋友'],
  ['kanzaki', 'kotone', '神社的巫女，做事一絲不苟', '神社的神職，很溫和'],
  ['kanzaki', 'enkai', '寺院的住持，一起下圍棋的老朋友', '稻荷神社的神職，多年的棋友'],
  ['kuroda', 'tsubasa', '最小的弟子，衝勁十足', '劍道老師，很兇但很強'],
  ['kuroda', 'rin', '從小學劍道的弟子，快要考段了', '從小學就跟著練的師範'],
  ['tsubasa', 'rin', '很強的學姊，每次都被她打敗', '道場的學弟，很不服輸'],
  ['kuroda', 'matsuo', '庭師，一起喝酒的老朋友', '道場的師範，收工後的酒友'],
  ['takemura', 'matsuo', '庭師，庭園的竹籬笆都跟他訂', '竹工藝師傅，庭園的竹子都靠他'],
  ['takemura', 'kanon', '孫女，念美術大學', '爺爺，竹工藝師傅'],
  ['kanon', 'shiho', '大學的朋友，常一起去舊書店', '同一所大學的朋友，很會畫畫'],
  ['shirakawa', 'noguchi', '年輕的學藝員，很有研究熱情', '館長，知識淵博又嚴格'],
  ['shirakawa', 'koga', '舊書店老闆，常幫博物館找古書', '博物館館長，常來找絕版的資料'],
  ['shirakawa', 'tokuda', '骨董店老闆，眼光很準', '博物館館長，常請他鑑定古物'],
  ['matsuo', 'sayuri', '庭園茶席的女主人', '照顧庭園的庭師，很固執'],
  ['sayuri', 'seiji', '送和菓子來的職人，其實很在意他', '庭園茶席的小百合さん，總是第一個試吃新口味', true],
  ['kasuke', 'nagisa', '碼頭的導覽員，很會說故事', '屋形船的老船夫，教她河上的事'],
  ['kasuke', 'masaru', '人力車行老闆，一起在河邊長大', '兒時玩伴，現在是船夫'],
  ['nagisa', 'hayato', '人力車夫，常把客人送來碼頭', '碼頭的導覽員，常一起送客人'],
  ['orie', 'ryo', '從東京來拜師的年輕織工', '織物的師父，手藝是國寶級的'],
  ['orie', 'fumi', '和服店老闆娘，店裡的腰帶都是她織的', '織匠，店裡最好的腰帶都出自她手'],
  ['ryo', 'yuzu', '民宿老闆，長住的房東', '長住的房客，安靜又有禮貌'],
  ['ryo', 'jin', '民宿的夜班管理員，常一起聊到深夜', '長住的房客，晚上會一起喝茶'],
  ['tokuda', 'misuzu', '女兒，修復古物的手藝很好', '父親，骨董店老闆'],
  ['tokuda', 'ichiyo', '茶屋的老闆娘，晚上常去她那裡', '老主顧，骨董店的老闆'],
  ['seiji', 'kanoko', '女兒，想繼承和菓子店', '爸爸，和菓子職人'],
  ['seiji', 'chiyo', '茶道老師，茶會的點心都跟他訂', '和菓子職人，茶會少不了他的點心'],
  ['ichiyo', 'mameka', '帶在身邊的舞妓', '茶屋的老闆娘，很嚴格'],
  ['ichiyo', 'tsuruha', '茶屋最受歡迎的藝妓', '茶屋的老闆娘，從當舞妓時就照顧她'],
  ['tsuruha', 'mameka', '帶的妹妹分舞妓，教她舞蹈和規矩', '帶她的姊姊分藝妓，她的目標'],
  ['mameka', 'kikuno', '日本舞的老師，以前也是藝妓', '來學舞的舞妓，很努力'],
  ['tae', 'nakanishi', '兒子，路面電車的司機', '媽媽，家常菜小館的老闆娘'],
  ['tae', 'aoi', '外甥女，本業是插畫家，有空就來幫忙', '阿姨，做的菜是家的味道'],
  ['tae', 'akane', '市場醃漬物店的老闆娘，店裡的醃菜都跟她買', '家常菜小館的老闆娘，最懂她的醃菜'],
  ['aoi', 'jin', '深夜常一起去看夜景的人，還沒告訴任何人', '每晚送剩菜來的人，其實兩人在交往', true],
  ['ishizuka', 'nozomi', '店員，比他還會招呼客人', '蕎麥麵師傅，嘴硬心軟'],
  ['nozomi', 'shiho', '常來吃蕎麥麵的大學生', '蕎麥麵店的姊姊，會多給她一些天婦羅'],
  ['midori', 'haruki', '最調皮的學生，字卻寫得很有力', '書法老師，笑起來很溫柔'],
  ['midori', 'shiori', '住持的女兒，寺裡御朱印的字是她教的', '書法老師，教她寫御朱印'],
  ['koga', 'shiho', '打工的大學生，很會整理書', '舊書店老闆，什麼書都知道'],
  ['hori', 'tamiko', '在車站前賣了幾十年便當的老奶奶', '車站站長，每天中午來買便當'],
  ['hori', 'nakanishi', '路面電車的司機，每天在站前交班', '古都車站的站長，工作上常聯絡'],
  ['hori', 'hayami', '觀光案內所的職員，常一起應付遊客', '站長，遊客問路時的好幫手'],
  ['tamiko', 'setsuko', '女學校時代的同學', '老同學，常一起去寺裡參拜'],
  ['lukas', 'yuzu', '民宿老闆，教他很多日本的生活習慣', '德國來的房客，什麼都想試'],
  ['lukas', 'emma', '在寺裡認識的英國人，帶他去坐禪', '在寺裡認識的德國背包客'],
  ['chihiro', 'yuzu', '民宿老闆，大學時代的學姊', '大學的學妹，來長住遠距工作'],
  ['chihiro', 'lukas', '同一間民宿的房客，常一起出去玩', '同住民宿的日本朋友，會幫他翻譯'],
  ['haruki', 'yuichan', '同一所小學的學妹，很愛跟著他', '書法教室的哥哥，很愛逗她'],
] satisfies RelationRow[])

export interface Relation {
  a: Resident
  b: Resident
  ab: string
  ba: string
  secret: boolean
}

export const relationList: readonly Relation[] = Object.freeze(
  relationsTable.flatMap(([aId, bId, ab, ba, secret]): Relation[] => {
    const a = residentById(aId)
    const b = residentById(bId)
    return a && b ? [Object.freeze({ a, b, ab, ba, secret: secret === true })] : []
  }),
)

export function relationsOf(id: string): [Resident, string][] {
  const out: [Resident, string][] = []
  for (const [a, b, ab, ba] of relationsTable) {
    const pair: [string, string] | null = a === id ? [b, ab] : b === id ? [a, ba] : null
    if (!pair) continue
    const other = residentById(pair[0])
    if (other) out.push([other, pair[1]])
  }
  return out
}

export function lifeText(id: string): string {
  const parts: string[] = []
  const notes = lifeNotes[id]
  if (notes) {
    parts.push(`Their life (notes in Chinese): likes ${notes.likes}; on their mind lately: ${notes.worry}.`)
    if (notes.secret) {
      parts.push(`Something they keep to themselves (share only with a close friend): ${notes.secret}.`)
    }
  }
  const known = relationsOf(id)
  if (known.length > 0) {
    const entries = known.map(([o, how]) => `${o.name} (${placeByKey(o.place)?.zh ?? ''}的${o.job}): ${how}`)
    parts.push(`People they know in town: ${entries.join('; ')}.`)
  }
  return parts.join(' ')
}

export type RelationshipLevel = 0 | 1 | 2 | 3

export function relationshipLevel(meetings: unknown): RelationshipLevel {
  // Memories come from stored JSON: a missing or broken count means a stranger.
  if (typeof meetings !== 'number' || Number.isNaN(meetings) || meetings <= 0) return 0
  if (meetings <= 2) return 1
  if (meetings <= 5) return 2
  return 3
}

export const relationshipLabels: readonly string[] = Object.freeze(['初次見面', '臉熟', '熟人', '朋友'])

export const relationshipLines: readonly string[] = Object.freeze([
  'You have never met the learner before.',
  'You have met the learner once or twice and recognise them.',
  'The learner is a regular; you know them well.',
  'You and the learner are friends now.',
])

export const dialectLabels: Readonly<Record<DialectKey, string>> = Object.freeze({
  standard: '',
  kansai: '關西腔',
  kyoto: '京都腔',
})

export const dialectPhrases: Readonly<Record<DialectKey, string>> = Object.freeze({
  standard: '',
  kansai: ', with a natural Kansai (Osaka) dialect',
  kyoto: ', with a natural Kyoto dialect (京ことば: soft and unhurried, 〜はる as light respect, おおきに, 〜え / 〜やし endings, おこしやす; never rough Osaka forms)',
})

export const registerLabels: Readonly<Record<Register, string>> = Object.freeze({
  casual: '口語',
  polite: 'です・ます',
  formal: '敬語',
})
