// Where residents go instead of their home place at some times of day. A null place means
// they are not out in town; such entries never carry a scene idea.
import type { Phase } from '../lib/sky'

export type WhereaboutsEntry = readonly [at: string | null, doing: string, scene?: string]

export type ResidentWhereabouts = Readonly<Partial<Record<Phase, WhereaboutsEntry>>>

export const whereaboutsTable: Readonly<Record<string, ResidentWhereabouts>> = {
  sato: {
    night: ['izakaya', '下班後在居酒屋喝一杯', '下班後在居酒屋巧遇佐藤さん，聊今天車站發生的事'],
  },
  'suzuki-baa': {
    dusk: ['super', '在超市買晚餐的菜', '在超市遇到鈴木奶奶，她問你今天什麼比較便宜'],
    night: [null, '回家休息了'],
  },
  haruto: {
    dusk: ['konbini', '放學後在便利商店買零食', '放學後在便利商店遇到ハルトくん，聊學校和社團'],
    night: ['karaoke', '和同學在卡拉OK', '在卡拉OK的櫃台遇到ハルトくん和同學'],
  },
  mori: {
    night: ['izakaya', '下班後去居酒屋找老闆娘聊天', '晚上在居酒屋遇到飯店的森さん，她推薦你這一帶的好店'],
  },
  kobayashi: {
    dusk: ['cafe', '下班後在咖啡店看書', '在咖啡店遇到區公所的小林さん，他問你住得習不習慣'],
    night: [null, '回家了'],
  },
  kato: {
    night: ['sento', '下班後去錢湯泡澡', '晚上在錢湯遇到診所的加藤さん，她提醒你泡完澡別著涼'],
  },
  inoue: {
    night: ['super', '下班後去超市買打折的便當', '晚上在超市遇到藥劑師井上さん，他在挑半價的便當'],
  },
  kimura: {
    night: ['koban', '去派出所找以前的同事聊天', '晚上在派出所遇到銀行警衛木村さん，他正在跟警察聊以前的案子'],
  },
  watanabe: {
    night: ['izakaya', '下班後在居酒屋喝一杯', '在居酒屋遇到渡辺さん，他硬要請你喝一杯'],
  },
  takahashi: {
    night: ['karaoke', '下班後和同事去唱卡拉OK', '在卡拉OK遇到高橋さん，她拉你一起唱第一首歌'],
  },
  ito: {
    dusk: ['ramen', '下班先來吃碗拉麵', '下班後在拉麵店和同期伊藤くん並排吃麵'],
    night: ['izakaya', '和同事續攤'],
  },
  tanaka: {
    day: ['office', '在公司上班', '午休時田中さん來找你聊昨天的棒球比賽'],
  },
  kazuko: {
    day: ['super', '在超市採買店裡要用的食材', '白天在超市遇到和子さん，她在挑今晚下酒菜的材料'],
  },
  shota: {
    day: ['library', '在圖書館準備期末報告', '白天在圖書館遇到翔太くん，他拜託你幫忙看報告裡的英文'],
  },
  ishii: {
    day: ['cafe', '上班前在咖啡店畫插畫'],
  },
  misaki: {
    night: ['karaoke', '下班後和朋友去唱歌', '在卡拉OK遇到美咲さん，她硬拉你一起合唱'],
  },
  fujita: {
    night: ['izakaya', '下班後在居酒屋一個人小酌'],
  },
  ken: {
    night: ['ramen', '打烊後去吃拉麵', '深夜在拉麵店遇到健さん，他問你要不要換個髮型'],
  },
  yui: {
    night: [null, '回家練習剪髮'],
  },
  yuki: {
    dusk: ['library', '在圖書館找咖啡的書', '傍晚在圖書館遇到由紀さん，她推薦你一本講咖啡的書'],
    night: ['ramen', '和朋友去吃拉麵'],
  },
  hasegawa: {
    night: ['sento', '每晚和老朋友去錢湯泡澡', '在錢湯遇到長谷川さん，他正和錢湯老闆聊小時候的事'],
  },
  sakura: {
    night: ['karaoke', '和大學的朋友去唱歌'],
  },
  tome: {
    dusk: ['sento', '去錢湯泡澡', '傍晚在錢湯遇到トメさん，她跟你聊起這個町以前的樣子'],
    night: [null, '回家休息了'],
  },
  maeda: {
    dusk: ['konbini', '送完信在便利商店買飲料', '傍晚在便利商店遇到前田くん，他告訴你這一帶的捷徑'],
    night: [null, '回家休息了'],
  },
  aoki: {
    dusk: ['bakery', '去麵包店買明天的早餐', '傍晚在麵包店遇到青木さん，她推薦你這家店的招牌麵包'],
    night: [null, '回家做晚飯'],
  },
  sota: {
    dusk: ['library', '在圖書館看昆蟲圖鑑', '傍晚在圖書館遇到ソウタくん，他問你認不認識圖鑑上的蟲'],
    night: [null, '回家吃晚飯了'],
  },
  nishimura: {
    dusk: ['sento', '在錢湯泡澡'],
    night: ['super', '去超市買打折的便當', '晚上在超市遇到西村さん，他教你哪些便當等一下會打折'],
  },
  ota: {
    dusk: ['super', '下班順路去超市買東西'],
    night: ['sento', '去錢湯泡澡', '晚上在錢湯遇到太田くん，他忍不住推薦你一間新物件'],
  },
  mika: {
    day: ['office', '在公司做派遣的工作'],
    dusk: ['cafe', '在咖啡店喘口氣，等晚上的打工'],
  },
  daiki: {
    dusk: ['konbini', '在便利商店買點心'],
    night: [null, '回家念書'],
  },
  goto: {
    night: ['izakaya', '下班後在居酒屋喝一杯啤酒'],
  },
  ueda: {
    day: ['bakery', '早上去麵包店買紅豆麵包'],
  },
  chinatsu: {
    night: [null, '回家念書'],
  },
  takumi: {
    night: [null, '早早回家睡覺，清晨還要烤麵包'],
  },
  kenji: {
    day: ['anime', '在動漫商店搶限定商品'],
    dusk: ['maid', '下班先去女僕咖啡廳', '在女僕咖啡廳遇到健二さん，他熱心教你這裡的規矩'],
    night: ['gacen', '在遊戲中心夾娃娃', '晚上在遊戲中心遇到健二さん，他說今天的景品是他推的角色'],
  },
  riku: {
    day: [null, '在學校上課'],
    dusk: ['gacen', '放學後在遊戲中心打電動', '放學後在遊戲中心遇到陸くん，他找你一起對戰'],
    night: ['gacen', '還賴在遊戲中心不肯回家'],
  },
  kota: {
    day: [null, '在學校上課'],
    dusk: ['cards', '放學後在卡牌店玩', '放學後在卡牌店遇到コウタくん，他想跟你交換卡片'],
    night: [null, '回家寫功課'],
  },
  sana: {
    night: ['ramen', '下班後去吃拉麵', '深夜在拉麵店遇到紗奈さん，她手上還沾著顏料'],
  },
  mimi: {
    night: ['karaoke', '和店裡的同事去唱歌', '晚上在卡拉OK遇到下班的ミミちゃん，她安靜得像換了一個人'],
  },
  sakai: {
    night: [null, '回家陪兒子'],
  },
  reina: {
    night: ['karaoke', '交稿後去唱卡拉OK放鬆', '在卡拉OK遇到玲奈さん，她剛交完稿，心情很好'],
  },
  aya: {
    night: ['izakaya', '活動結束後和朋友去居酒屋慶功', '晚上在居酒屋遇到還沒卸妝的彩さん，她興奮地聊今天的活動'],
  },
  yuto: {
    night: ['cards', '主持晚上的對戰大會', '晚上的卡牌對戰大會，店員悠斗くん問你要不要報名'],
  },
  enkai: {
    night: [null, '回寺裡的住處休息了'],
  },
  shiori: {
    night: ['ennichi', '到祭典的攤位逛逛', '晚上在祭典遇到栞さん，她好像在等什麼人'],
  },
  emma: {
    dusk: ['chaya', '在甘味處吃抹茶聖代', '傍晚在甘味處遇到エマさん，她問你這個和菓子叫什麼名字'],
    night: ['ennichi', '去祭典的攤位玩', '晚上在祭典遇到エマさん，她第一次玩撈金魚'],
  },
  chiyo: {
    night: ['ryotei', '在京料理店和老朋友吃飯', '晚上在京料理店遇到千代さん，她教你懷石料理的吃法'],
  },
  soma: {
    night: ['ennichi', '一個人去逛祭典', '晚上在祭典遇到蒼真くん，他站在攤位前猶豫了好久'],
  },
  genzo: {
    night: ['onsen', '去溫泉泡澡', '晚上在溫泉遇到源蔵さん，他說泡完澡才想得出好作品'],
  },
  hina: {
    night: ['ennichi', '去祭典吃章魚燒'],
  },
  sugimoto: {
    night: ['ryotei', '在京料理店和料理長討論新酒的搭配', '晚上在京料理店遇到杉本さん，他請你喝一杯新酒'],
  },
  nao: {
    dusk: ['ichiba', '去市場買晚餐的菜', '傍晚在市場遇到奈央さん，她在挑配酒的小菜'],
    night: [null, '回家休息了，明天一早要上工'],
  },
  fumi: {
    night: ['onsen', '去溫泉泡澡', '晚上在溫泉遇到ふみさん，她聊起年輕時穿和服去約會的事'],
  },
  mio: {
    night: ['ennichi', '下班後去逛祭典', '晚上在祭典遇到澪さん，她教你浴衣怎麼穿才不會鬆掉'],
  },
  hanae: {
    night: [null, '回家休息了'],
  },
  tsumugi: {
    night: ['ennichi', '和朋友去逛祭典'],
  },
  kikuno: {
    day: ['sadou', '在茶道教室上課', '白天在茶道教室遇到菊乃さん，她優雅地示範奉茶'],
    night: ['ryotei', '在京料理店陪老主顧吃飯', '晚上在京料理店遇到菊乃さん，她講起以前花街的故事'],
  },
  oyama: {
    night: ['ennichi', '在祭典的攤位吃章魚燒', '晚上在祭典遇到大山さん，他在鉄平さん的攤位前聊個不停'],
  },
  yuna: {
    night: [null, '回家寫報告'],
  },
  otowa: {
    day: ['chaya', '開演前在甘味處吃點心', '白天在甘味處遇到音羽さん，她告訴你今天演目的看點'],
  },
  hayami: {
    night: ['onsen', '下班後去溫泉泡澡'],
  },
  david: {
    dusk: ['sakagura', '去酒藏試喝新酒', '傍晚在酒藏遇到デイビッドさん，他正在認真研究清酒'],
    night: ['ryotei', '在京料理店吃晚餐', '晚上在京料理店遇到デイビッドさん，他第一次吃懷石料理'],
  },
  takano: {
    day: ['ichiba', '在市場挑今天的食材', '早上在市場遇到高野さん，他教你怎麼挑當季的蔬菜'],
  },
  shino: {
    day: [null, '在家準備晚上的營業'],
  },
  gonda: {
    dusk: ['ashiyu', '在足湯休息一下', '傍晚在足湯遇到権田さん，他聊起旅館的歷史'],
  },
  madoka: {
    night: [null, '回家照顧孩子'],
  },
  tatsuo: {
    night: ['onsen', '收攤後去溫泉泡澡', '晚上在溫泉遇到達夫さん，他大聲跟你聊今天的漁獲'],
  },
  akane: {
    night: ['ennichi', '帶姪女去逛祭典', '晚上在祭典遇到茜さん，她正帶著姪女ゆいちゃん'],
  },
  setsuko: {
    day: ['otera', '去寺院參拜', '白天在寺院遇到節子さん，她說她每天都來參拜'],
    night: [null, '回家休息了'],
  },
  shigeru: {
    night: [null, '回家吃晚飯了'],
  },
  miyu: {
    day: ['kimono', '租和服拍影片', '白天在和服出租店遇到美優さん，她請你幫她挑和服'],
    night: ['ryokan', '回旅館找小春聊天', '晚上在旅館大廳遇到美優さん，她在剪今天的影片'],
  },
  teppei: {
    day: [null, '在家準備晚上要用的材料'],
  },
  yuichan: {
    day: [null, '在學校上課'],
    night: [null, '回家睡覺了'],
  },
  hayato: {
    night: ['ennichi', '收工後去逛祭典', '晚上在祭典遇到隼人くん，他說他在等一個人'],
  },
  masaru: {
    night: ['onsen', '收工後去溫泉泡澡', '晚上在溫泉遇到勝さん，他說起年輕時拉車的辛苦'],
  },
  kotone: {
    night: ['ennichi', '換下巫女服去逛祭典', '晚上在祭典遇到琴音さん，她換下巫女服，你差點認不出來'],
  },
  kuroda: {
    night: ['obanzai', '在家常菜小館和老朋友喝酒', '晚上在家常菜小館遇到黒田さん，他正和庭師松尾さん喝酒'],
  },
  tsubasa: {
    day: [null, '在學校上課'],
    night: [null, '回家吃飯'],
  },
  rin: {
    day: [null, '在大學上課'],
    night: ['onsen', '練習後去溫泉泡澡', '晚上在溫泉遇到凜さん，練完劍的她難得放鬆地聊天'],
  },
  kanon: {
    dusk: ['funa', '去碼頭畫夕陽', '傍晚在遊船碼頭遇到花音さん，她在畫河上的夕陽'],
    night: ['inari', '去稻荷神社拍夜晚的鳥居', '晚上在稻荷神社遇到花音さん，她在拍夜晚的鳥居'],
  },
  shirakawa: {
    dusk: ['furuhon', '去舊書店找資料', '傍晚在舊書店遇到白川さん，他在找一本絕版的圖錄'],
    night: [null, '回家整理研究資料'],
  },
  noguchi: {
    dusk: ['soba', '下班後去吃蕎麥麵', '傍晚在蕎麥麵店遇到野口さん，她聊起今天的展覽'],
    night: [null, '回家休息了'],
  },
  matsuo: {
    night: ['obanzai', '在家常菜小館喝一杯', '晚上在家常菜小館遇到松尾さん，他喝了酒話變多了'],
  },
  kasuke: {
    night: ['onsen', '收船後去溫泉泡澡', '晚上在溫泉遇到嘉助さん，他教你唱船歌'],
  },
  nagisa: {
    night: ['ennichi', '去祭典吃蘋果糖', '晚上在祭典遇到渚さん，她正在吃蘋果糖'],
  },
  ryo: {
    night: ['yado', '回民宿和房客聊天', '晚上在民宿遇到涼くん，他在院子裡整理織線'],
  },
  tokuda: {
    night: ['ochaya', '在花街茶屋喝酒', '晚上在花街茶屋遇到徳田さん，他請藝妓跳了一支舞'],
  },
  misuzu: {
    night: ['obanzai', '在家常菜小館吃晚餐', '晚上在家常菜小館遇到美鈴さん，她一個人在吃飯'],
  },
  kanoko: {
    night: ['ennichi', '和朋友去逛祭典'],
  },
  ichiyo: {
    day: [null, '在家休息，準備晚上的酒席'],
  },
  mameka: {
    day: ['wagashi', '在和菓子店買點心', '白天在和菓子店遇到豆香ちゃん，她在挑要送給姊姊藝妓的點心'],
  },
  tsuruha: {
    day: ['gekijo', '去劇場看歌舞伎學身段', '白天在劇場遇到鶴葉さん，她在研究演員的動作'],
  },
  tae: {
    day: ['ichiba', '在市場採買', '白天在市場遇到多恵さん，她在挑今晚的菜'],
  },
  nakanishi: {
    day: ['kotoeki', '在古都車站前開路面電車', '白天在古都車站遇到中西さん，他告訴你路面電車的路線'],
    dusk: ['kotoeki', '在車站交班'],
  },
  aoi: {
    day: ['teien', '在庭園寫生', '白天在庭園遇到葵さん，她在畫枯山水'],
    dusk: ['chikurin', '在竹林拍照找靈感', '傍晚在竹林遇到葵さん，她在拍夕陽照進竹林的樣子'],
  },
  haruki: {
    day: [null, '在學校上課'],
    night: [null, '回家吃晚飯'],
  },
  shiho: {
    day: [null, '在大學上課'],
    night: ['yado', '在民宿的櫃台打工', '晚上在民宿的櫃台遇到志保さん，她一邊顧櫃台一邊讀書'],
  },
  tamiko: {
    night: [null, '回家休息了，明天一早要做便當'],
  },
  lukas: {
    day: ['inari', '去稻荷神社爬千本鳥居', '白天在稻荷神社遇到ルーカスさん，他問你鳥居是什麼意思'],
    night: ['yado', '回民宿和房客聊天', '晚上在民宿遇到ルーカスさん，他在煮德國菜請大家吃'],
  },
  jin: {
    day: [null, '白天在家睡覺'],
    dusk: ['soba', '上班前去吃蕎麥麵', '傍晚在蕎麥麵店遇到仁さん，他才剛睡醒'],
  },
  chihiro: {
    day: ['kimono', '租和服散步', '白天在和服出租店遇到千尋さん，她在挑和服'],
    dusk: ['ashiyu', '在足湯休息', '傍晚在足湯遇到千尋さん，她一邊泡腳一邊看夕陽'],
  },
}

for (const byPhase of Object.values(whereaboutsTable)) {
  for (const entry of Object.values(byPhase)) Object.freeze(entry)
  Object.freeze(byPhase)
}
Object.freeze(whereaboutsTable)
