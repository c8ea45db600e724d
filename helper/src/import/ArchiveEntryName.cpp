#include "import/ArchiveEntryName.h"

#include <archive.h>
#include <archive_entry.h>

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace brimwell::helper {

namespace {

// Code page 437 from 0x80 up; below it is ASCII.
constexpr std::array<char16_t, 128> kCodePage437Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes that read as UTF-8 and give themselves back: valid UTF-8 that does
// not open with a byte-order mark, which reading would drop. Checked in place,
// so that a name is read once, in the form it turns out to be in.
bool isUtf8(QByteArrayView bytes)
{
    return bytes.isValidUtf8() && !bytes.startsWith("\xEF\xBB\xBF");
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isDoubleByte(ZipNameCodePage codePage)
{
    return codePage == ZipNameCodePage::shiftJis || codePage == ZipNameCodePage::gbk || codePage == ZipNameCodePage::big5
        || codePage == ZipNameCodePage::korean;
}

const char* codecName(ZipNameCodePage codePage)
{
    switch (codePage) {
    case ZipNameCodePage::codePage850:
        return "IBM850";
    case ZipNameCodePage::codePage866:
        return "IBM866";
    case ZipNameCodePage::shiftJis:
        return "windows-31j"; // Shift_JIS as Windows writes it (code page 932)
    case ZipNameCodePage::gbk:
        return "GBK"; // code page 936
    case ZipNameCodePage::big5:
        return "Big5"; // code page 950
    case ZipNameCodePage::korean:
        return "windows-949";
    case ZipNameCodePage::codePage437:
    case ZipNameCodePage::utf8:
        break;
    }
    return nullptr;
}

// The characters of a single-byte code page from 0x80 up (below it is ASCII,
// which the converters of some of them would move among the controls).
struct UpperHalf {
    std::array<char16_t, 128> characters{};
};

UpperHalf upperHalfOf(const char* codec)
{
    UpperHalf half;
    if (codec == nullptr) {
        half.characters = kCodePage437Upper;
        return half;
    }
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        QStringDecoder decoder(codec, QStringDecoder::Flag::Stateless);
        const char single = static_cast<char>(byte);
        const QString text = decoder.isValid() ? decoder.decode(QByteArrayView(&single, 1)) : QString();
        half.characters[byte - 0x80] = text.size() == 1 && !decoder.hasError() ? text.at(0).unicode() : char16_t(0xFFFD);
    }
    return half;
}

QChar upperCharacter(ZipNameCodePage codePage, unsigned char byte)
{
    static const UpperHalf codePage437 = upperHalfOf(nullptr);
    static const UpperHalf codePage850 = upperHalfOf(codecName(ZipNameCodePage::codePage850));
    static const UpperHalf codePage866 = upperHalfOf(codecName(ZipNameCodePage::codePage866));
    const UpperHalf& half = codePage == ZipNameCodePage::codePage866 ? codePage866
        : codePage == ZipNameCodePage::codePage850                   ? codePage850
                                                                     : codePage437;
    return QChar(half.characters[byte - 0x80]);
}

// The single-byte code pages in which Western and Central European names are
// written: those read here (437, 850), and those whose names are not read
// right here but must keep every letter: the Windows ANSI page (1252), and
// the DOS pages of a Central European and a Baltic Windows (852, 775).
enum class WesternPage { codePage437, codePage850, codePage852, codePage775, windows1252 };

constexpr WesternPage kWesternPages[] = {WesternPage::codePage437, WesternPage::codePage850, WesternPage::codePage852,
                                         WesternPage::codePage775, WesternPage::windows1252};

QChar westernCharacter(WesternPage page, unsigned char byte)
{
    static const UpperHalf codePage852 = upperHalfOf("IBM852");
    static const UpperHalf codePage775 = upperHalfOf("IBM775");
    static const UpperHalf windows1252 = upperHalfOf("windows-1252");
    switch (page) {
    case WesternPage::codePage437:
        return upperCharacter(ZipNameCodePage::codePage437, byte);
    case WesternPage::codePage850:
        return upperCharacter(ZipNameCodePage::codePage850, byte);
    case WesternPage::codePage852:
        return QChar(codePage852.characters[byte - 0x80]);
    case WesternPage::codePage775:
        return QChar(codePage775.characters[byte - 0x80]);
    case WesternPage::windows1252:
        break;
    }
    return QChar(windows1252.characters[byte - 0x80]);
}

// Bytes in a single-byte code page, each one character.
QString fromSingleByteCodePage(ZipNameCodePage codePage, QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        text.append(code < 0x80 ? QChar(code) : upperCharacter(codePage, code));
    }
    return text;
}

// Whether the byte at `at` of a name that is not UTF-8 splits folders: a "/",
// or a "\" that stands alone. A "\" right after a byte above ASCII is the
// second byte of a double-byte character, whatever the code page says.
bool isNameSeparator(QByteArrayView name, qsizetype at)
{
    return name[at] == '/' || (name[at] == '\\' && (at == 0 || static_cast<unsigned char>(name[at - 1]) < 0x80));
}

// The bytes of each character of a name in a code page: one, or a lead byte
// and the one after it.
qsizetype characterLength(ZipNameCodePage codePage, QByteArrayView name, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(name[at]);
    if (!isDoubleByte(codePage) || lead < 0x81 || at + 1 >= name.size()) {
        return 1;
    }
    if (codePage == ZipNameCodePage::shiftJis) {
        return lead <= 0x9F || lead >= 0xE0 ? 2 : 1;
    }
    return lead == 0xFF ? 1 : 2;
}

// A name read in a code page, or nothing when it does not decode there. Only
// a separator byte that stands alone splits folders (isNameSeparator); a "\"
// within a part is U+FF3C. The converter of a double-byte code page is made
// in `decoder` on the first name and kept for the names read after it.
std::optional<QString> decodedIn(ZipNameCodePage codePage, QByteArrayView name, std::optional<QStringDecoder>& decoder)
{
    QString text;
    text.reserve(name.size());
    if (isDoubleByte(codePage) && !decoder) {
        decoder.emplace(codecName(codePage), QStringDecoder::Flag::Stateless);
    }
    if (decoder && !decoder->isValid()) {
        return std::nullopt;
    }
    // A part runs up to a "\" that stands alone. A "/" is never the second
    // byte of a character in these code pages: within a part it reads as
    // itself, and after a lead byte it puts the reading out, as it would if
    // the part ended there.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        const bool end = i == name.size();
        if (!end && (name[i] == '/' || !isNameSeparator(name, i))) {
            continue;
        }
        const QByteArrayView part = name.sliced(start, i - start);
        QString read;
        if (decoder) {
            decoder->resetState();
            read = decoder->decode(part);
            if (decoder->hasError()) {
                return std::nullopt;
            }
        } else {
            read = fromSingleByteCodePage(codePage, part);
        }
        read.replace(QLatin1Char('\\'), QChar(0xFF3C));
        text += read;
        if (!end) {
            text += QLatin1Char(name[i]);
        }
        start = i + 1;
    }
    return text;
}

std::optional<QString> decodedIn(ZipNameCodePage codePage, QByteArrayView name)
{
    std::optional<QStringDecoder> decoder;
    return decodedIn(codePage, name, decoder);
}

// What a Western name holds in a Western code page above ASCII: accented
// Latin letters, at most two in a row, each followed by something a word
// goes on with. A
// double-byte character read in it shows a box, a Greek letter or a symbol,
// or a letter followed by one of the symbols that are second bytes there.
bool readsAsWesternIn(WesternPage page, QByteArrayView name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const auto code = static_cast<unsigned char>(name[i]);
        if (code < 0x80) {
            continue;
        }
        // No Western word has three accented letters in a row; a Cyrillic one
        // is nothing but bytes above ASCII.
        if (i >= 2 && static_cast<unsigned char>(name[i - 1]) >= 0x80 && static_cast<unsigned char>(name[i - 2]) >= 0x80) {
            return false;
        }
        const QChar letter = westernCharacter(page, code);
        if (!letter.isLetter() || letter.script() != QChar::Script_Latin) {
            return false;
        }
        if (i + 1 < name.size() && name[i + 1] != '\0' && std::strchr("@[\\]^`{|}~", name[i + 1]) != nullptr) {
            return false;
        }
    }
    return true;
}

// The Hangul syllables most used in Korean words and names, loanwords
// among them, and the hanzi most used in Chinese text. A Korean name's
// syllables are mostly among the first; the hanzi its bytes read as in GBK
// are a draw of GB2312's first level, few of them among the second.
constexpr char16_t kCommonHangul[] =
    u"가각간갈감갑강같개객거건걸검것게겨격견결경계고곡곤골공과관광괴교구국군굴궁권귀규그극근글금급기긴길김까깨꼬꽃꾸끝나난날남"
    u"납낭내냉너널넘네녀년념녕노녹논놀농높누눈뉴느는늘능니님다단달담답당대댁더덕던데도독돈돌동되된될두둘뒤드득든들등디따딸때떻"
    u"또뜻라락란람랑래랙램랜량러런럼럽렇레렉렌려력련렬령례로록론롤롭료루룹류륙률르른를름릅리린릴림립링마막만많말망맞매맥머먹먼"
    u"멀메며면멸명모목몰몸못몽무묵문물뭐므미민밀밑바박반받발밤밥방배백뱅버번벌범법벽변별병보복본볼봉부북분불붉브블비빌빛빠뻐사"
    u"삭산살삼상새색샘생서석선설섬성세센셀셋소속손솔송쇄쇠수숙순술숨쉬슈스슬습승시식신실심십싱싸써쓰씨아악안앉알암압앞애액앤앨"
    u"야약양어억언얼엄업없엇에엔엘여역연열염엽영옆예오옥온올옷와완왕외요욕용우욱운울움웃웅워원월웨위유육윤율으은을음응의이익인"
    u"일읽임입있잉자작잔잘잠잡장재쟁저적전절점접정제져조족존졸종좋좌죄주죽준줄중쥐즈즉즐증지직진질짐집짓짜째쪽찍차착찬찰참창찾"
    u"채책처척천철첨첩청체쳐초촉촌총촬최추축춘출춤충취츠측층치칙친칠침칩카칸칼캐캠커컨컬컴컵케켓코콘콜콤쿠퀴크큰클킨킬키킹타탁"
    u"탄탈탐탑탕태택탱터턴털테텍텐텔템토톤톨톱통퇴투툴튜트특튼틀티틱팀팅파판팔패팩팬퍼펀페펜펫편평폐포폭폰폴표푸품풀풍퓨프픈플"
    u"피픽핀필핑하학한할함합항해핵핸햄행향허헌험헤헬혀혁현혈협형혜호혹혼홀홈홍화확환활황회획효후훈훨휘휴흐흑흔흘흡흥희흰히힘";

constexpr char16_t kCommonHanzi[] =
    u"的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之年过发后作里用道行所然家种事成方"
    u"多经么去法学如都同现当没动面起看定天分还进好小部其些主样理心她本前开但因只从想实日军者意无力它与长把机十民第公此已工使情"
    u"明性知全三又关点正业外将两高间由问很最重并物手应战向头文体政美相见被利什二等产或新己制身果加西斯月话合回特代内信表化老给"
    u"世位次度门任常先海通教儿原东声提立及比员解水名真论处走义各入几口认条平系气题活尔更别打女变四神总何电数安少报才结反受目太"
    u"量再感建务做接必场件计管期市直德资命山金指克许统区保至队形社便空决治展马科司五基眼书非则听白却界达光放强即像难且权思王象"
    u"完设式色路记南品住告类求据程北边死张该交规万取拉格望觉术领共确传师观清今切院让识候带导争运笑飞风步改收根干造言联持组每济"
    u"车亲极林服快办议往元英士证近失转夫令准布始怎呢存未远叫台单影具罗字爱击流备兵连调深商算质团集百需价花党华城石级整府离况亚"
    u"请技际约示复病息究线似官火断精满支视消越器容照须九增研写称企八功吗包片史委乎查轻易早曾除农找装广显吧阿李标谈吃图念六引历"
    u"首医局突专费号尽另周较注语仅考落青随选列武红响虽推势参希古众构房半节土投某案黑维革划敌致陈律足态护七兴派孩验责营星够章音"
    u"跟志底站严巴例防族供效续施留讲型料终答紧黄绝奇察母京段依批群项故按河米围江织害斗双境客纪采举杀攻父苏密低朝友诉止细愿千值"
    u"仍男钱破网热助倒育属坐帝限船脸职速刻乐否刚威毛状率甚独球般普怕弹校苦创假久错承印晚兰试股拿脑预谁益阳若哪微尼继送急血惊伤"
    u"素药适波夜省初喜卫源食险待述陆习置居劳财环排福纳欢雷警获模充负云停木游龙树疑层冷洲冲射略范竟句室异激汉村哈策演简卡罪判担"
    u"州静退既衣您宗积余痛检差富灵协角占配征修皮挥胜降阶审沉坚善妈刘读啊超免压银买皇养伊怀执副乱抗犯追帮宣佛岁航优怪香著田铁控"
    u"税左右份穿艺背阵草脚概恶块顿敢守酒岛托央户烈洋哥索胡款靠评版宝座释景顾弟登货互付伯慢欧换闻危忙核暗姐介坏讨丽良序升监临亮"
    u"露永呼味野架域沙掉括舰鱼杂误湾吉减编楚肯测败屋跑梦散温困剑渐封救贵枪缺楼县尚毫移娘朋画班智亦耳恩短掌恐遗固席松秘谢鲁遇康"
    u"虑幸均销钟诗藏赶剧票损忽巨炮旧端探湖录叶春乡附吸予礼港雨呀板庭妇归睛饭额含顺输摇招婚脱补谓督毒油疗旅泽材灭逐莫笔亡鲜词圣"
    u"择寻厂睡博勒烟授诺伦岸奥唐卖俄炸载洛健堂旁宫喝借君禁阴园谋宋避抓荣姑孙逃牙束跳顶玉镇雪午练迫爷篇肉嘴馆遍凡础洞卷坦牛宁纸"
    u"诸训私庄祖丝翻暴森塔默握戏隐熟骨访弱蒙歌店鬼软典欲萨伙遭盘爸扩盖弄雄稳忘亿刺拥徒姆杨齐赛趣曲刀床迎冰虚玩析窗醒妻透购替塞"
    u"努休虎扬途侵刑绿兄迅套贸毕唯谷轮库迹尤竞街促延震弃甲伟麻川申缓潜闪售灯针哲络抵朱埃抱鼓植纯夏忍页杰筑折郑贝尊吴秀混臣雅振"
    u"染盛怒舞圆搞狂措姓残秋培迷诚宽宇猛摆梅毁伸摩盟末乃悲拍丁赵硬麦蒋操耶阻订彩抽赞魔纷沿喊违妹浪汇币丰蓝殊献桌啦瓦莱援译夺汽"
    u"壳螺盒罩杆轴扣钩夹垫框柄杯齿";

// The characters of a list, as a set over the block that holds them.
struct CharacterSet {
    char16_t first = 0;
    std::vector<bool> members;

    bool contains(char16_t code) const
    {
        return code >= first && static_cast<std::size_t>(code - first) < members.size() && members[code - first];
    }
};

template <std::size_t Size>
CharacterSet characterSetOf(const char16_t (&list)[Size], char16_t first, char16_t last)
{
    CharacterSet set{first, std::vector<bool>(last - first + 1, false)};
    for (const char16_t code : list) {
        if (code >= first && code <= last) {
            set.members[code - first] = true;
        }
    }
    return set;
}

bool isCommonHangul(char16_t code)
{
    static const auto common = characterSetOf(kCommonHangul, 0xAC00, 0xD7A3);
    return common.contains(code);
}

bool isCommonHanzi(char16_t code)
{
    static const auto common = characterSetOf(kCommonHanzi, 0x4E00, 0x9FFF);
    return common.contains(code);
}

bool isKana(char16_t code)
{
    return code >= 0x3040 && code <= 0x30FF;
}

// CJK punctuation and the full-width forms of ASCII, which names of every
// CJK code page may hold.
bool isCjkPunctuation(char16_t code)
{
    return (code >= 0x3000 && code <= 0x303F) || (code >= 0xFF01 && code <= 0xFF5E);
}

// What one character of a name read in a code page costs (0 for the everyday
// characters of its language), or nothing for one no such name holds.
struct CharacterWeight {
    int cost = 0;
    bool letter = false;
};

std::optional<CharacterWeight> weightIn(ZipNameCodePage codePage, QChar c, unsigned lead, unsigned trail)
{
    const char16_t code = c.unicode();
    const bool han = c.script() == QChar::Script_Han;
    const unsigned pair = (lead << 8) | trail;
    if (code == 0xFF3C || isCjkPunctuation(code)) {
        return CharacterWeight{0, false};
    }
    switch (codePage) {
    case ZipNameCodePage::codePage866:
        if (c.isLetter() && c.script() == QChar::Script_Cyrillic) {
            return CharacterWeight{0, true};
        }
        return std::nullopt;
    case ZipNameCodePage::shiftJis:
        if (code >= 0xFF61 && code <= 0xFF9F) { // half-width katakana: alone they make no reading
            return CharacterWeight{2, false};
        }
        if (isKana(code)) {
            return CharacterWeight{0, true};
        }
        if (han) { // JIS X 0208's first level, its second, the extensions
            return CharacterWeight{lead >= 0x88 && pair <= 0x9872 ? 0 : pair <= 0xEAA4 ? 1 : 2, true};
        }
        return std::nullopt;
    case ZipNameCodePage::gbk:
        if (han) { // GB2312's first level, its second, GBK's extensions
            return CharacterWeight{trail < 0xA1 ? 2 : lead >= 0xB0 && lead <= 0xD7 ? 0 : lead >= 0xD8 && lead <= 0xF7 ? 1 : 2, true};
        }
        if (isKana(code)) {
            return CharacterWeight{2, true};
        }
        return std::nullopt;
    case ZipNameCodePage::big5:
        if (han) { // the frequent characters, the less frequent ones
            return CharacterWeight{lead >= 0xA4 && lead <= 0xC6 ? 0 : lead >= 0xC9 && lead <= 0xF9 ? 1 : 2, true};
        }
        return std::nullopt;
    case ZipNameCodePage::korean:
        if (code >= 0xAC00 && code <= 0xD7A3) { // KS X 1001's Hangul, then the other syllables
            return CharacterWeight{lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1 ? 0 : 1, true};
        }
        if (han) {
            return CharacterWeight{2, true};
        }
        return std::nullopt;
    case ZipNameCodePage::codePage437:
    case ZipNameCodePage::codePage850:
    case ZipNameCodePage::utf8:
        break;
    }
    return std::nullopt;
}

// Whether a character of a name read in a code page is one of those most
// used in its language; counted for the readings that the bytes alone cannot
// tell apart (Korean and Chinese).
bool isCommonIn(ZipNameCodePage codePage, char16_t code)
{
    return codePage == ZipNameCodePage::korean ? isCommonHangul(code)
        : codePage == ZipNameCodePage::gbk     ? isCommonHanzi(code)
                                               : false;
}

bool isAsciiWordByte(char byte)
{
    return isAsciiLetter(QLatin1Char(byte)) || (byte >= '0' && byte <= '9');
}

// Every name read in a double-byte code page or in code page 866, with what
// its characters cost; not plausible when one of them does not read so.
struct NameReading {
    bool plausible = false;
    int cost = 0;
    int letters = 0;
    int common = 0; // characters among those most used in the language (isCommonIn)
};

NameReading readingIn(ZipNameCodePage codePage, const QList<QByteArray>& names, bool westernToo)
{
    NameReading reading;
    std::optional<QStringDecoder> decoder;
    for (const QByteArray& name : names) {
        const std::optional<QString> text = decodedIn(codePage, name, decoder);
        if (!text) {
            return {};
        }
        qsizetype at = 0;      // the byte where the character begins
        qsizetype cyrillic = 0; // letters in a row
        for (qsizetype i = 0; i < text->size(); ++i) {
            if (at >= name.size()) {
                return {};
            }
            const qsizetype length = characterLength(codePage, name, at);
            const auto lead = static_cast<unsigned char>(name[at]);
            const unsigned trail = length == 2 ? static_cast<unsigned char>(name[at + 1]) : 0;
            at += length;
            const QChar c = text->at(i);
            if (c.unicode() < 0x80) {
                if (cyrillic == 1) {
                    return {}; // a Cyrillic word is two letters or more
                }
                cyrillic = 0;
                continue;
            }
            const std::optional<CharacterWeight> weight = weightIn(codePage, c, lead, trail);
            if (!weight) {
                return {};
            }
            const bool letterBefore = i > 0 && isAsciiLetter(text->at(i - 1));
            const bool letterAfter = i + 1 < text->size() && isAsciiLetter(text->at(i + 1));
            // An accented letter inside a Western word read together with the next.
            // Where the names read as Western text too, a Chinese or Korean
            // character is not made of an accented letter and the letter after it.
            const bool swallows = westernToo && codePage != ZipNameCodePage::shiftJis && isAsciiLetter(QLatin1Char(char(trail)));
            const bool glued = codePage == ZipNameCodePage::codePage866
                ? (letterBefore || letterAfter)
                : ((letterBefore && letterAfter) || (westernToo && (letterBefore || letterAfter)) || swallows);
            // A character that takes an ASCII letter or "_" that a word goes on
            // after: in Western text, the letter after an accented one. Only an
            // everyday character of the code page is read so, and not even
            // that where the names read as Western text too, but for kana,
            // which are so made.
            const bool intoWord = trail != 0 && trail < 0x80 && (isAsciiLetter(QLatin1Char(char(trail))) || trail == '_')
                && at < name.size() && isAsciiWordByte(name[at]);
            const bool takesWord = intoWord && (weight->cost > 0 || (westernToo && !isKana(c.unicode())));
            const bool cyrillicLetter = codePage == ZipNameCodePage::codePage866 && weight->letter;
            if (glued || takesWord || (!cyrillicLetter && cyrillic == 1)) {
                return {};
            }
            cyrillic = cyrillicLetter ? cyrillic + 1 : 0;
            reading.cost += weight->cost;
            reading.letters += weight->letter ? 1 : 0;
            reading.common += isCommonIn(codePage, c.unicode()) ? 1 : 0;
        }
        if (at != name.size() || cyrillic == 1) {
            return {};
        }
    }
    reading.plausible = reading.letters > 0;
    return reading;
}

bool holdsByteAboveAscii(QByteArrayView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
}

using ArchiveHandle = std::unique_ptr<archive, decltype(&archive_read_free)>;

// A reader of the zip's headers; `unflaggedAsLatin1` has it read the names
// written without the UTF-8 flag as Latin-1, and it is null where that cannot
// be asked.
ArchiveHandle zipHeaderReader(const QString& archivePath, bool unflaggedAsLatin1)
{
    ArchiveHandle reader(archive_read_new(), &archive_read_free);
    if (!reader) {
        return reader;
    }
    archive_read_support_format_zip(reader.get());
    if ((unflaggedAsLatin1 && archive_read_set_format_option(reader.get(), "zip", "hdrcharset", "ISO-8859-1") != ARCHIVE_OK)
        || archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK) {
        return ArchiveHandle(nullptr, &archive_read_free);
    }
    return reader;
}

// The zip's names written without the UTF-8 flag that hold a byte above
// ASCII, as it stores them, up to a bound of what is read: how the archive's
// unflagged names are read is decided on those. libarchive gives a name's
// bytes as stored, flagged or not; a second reader, told that unflagged names
// are Latin-1, gives each of those back changed, and a flagged one as it is.
// Where it cannot be had, a name that is valid UTF-8 counts as flagged.
QList<QByteArray> unflaggedZipNames(const QString& archivePath)
{
    constexpr qsizetype kMaxNameBytes = 1 << 20;
    QList<QByteArray> names;
    const ArchiveHandle reader = zipHeaderReader(archivePath, false);
    const ArchiveHandle latin1Reader = zipHeaderReader(archivePath, true);
    if (!reader) {
        return names;
    }
    qsizetype total = 0;
    archive_entry* entry = nullptr;
    archive_entry* latin1Entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        const int latin1Status = latin1Reader ? archive_read_next_header(latin1Reader.get(), &latin1Entry) : ARCHIVE_FATAL;
        if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) {
            return names;
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            continue;
        }
        const char* stored = archive_entry_pathname(entry);
        if (stored == nullptr || !holdsByteAboveAscii(QByteArrayView(stored))) {
            continue;
        }
        const char* asLatin1 = latin1Status == ARCHIVE_OK || latin1Status == ARCHIVE_WARN ? archive_entry_pathname(latin1Entry) : nullptr;
        const bool flagged = isUtf8(QByteArrayView(stored)) && (asLatin1 == nullptr || std::strcmp(stored, asLatin1) == 0);
        if (flagged) {
            continue;
        }
        total += static_cast<qsizetype>(std::strlen(stored));
        if (total > kMaxNameBytes) {
            return names;
        }
        names.append(QByteArray(stored));
    }
}

} // namespace

ZipNameCodePage zipNameCodePage(const QList<QByteArray>& stored)
{
    if (stored.isEmpty()) {
        return ZipNameCodePage::codePage437;
    }
    if (std::all_of(stored.begin(), stored.end(), [](const QByteArray& name) { return isUtf8(name); })) {
        return ZipNameCodePage::utf8;
    }
    const auto allWesternIn = [&stored](WesternPage page) {
        return std::all_of(stored.begin(), stored.end(), [page](const QByteArray& name) { return readsAsWesternIn(page, name); });
    };
    const bool western437 = allWesternIn(WesternPage::codePage437);
    const bool western850 = !western437 && allWesternIn(WesternPage::codePage850);
    const bool westernToo = std::any_of(std::begin(kWesternPages), std::end(kWesternPages), allWesternIn);
    std::optional<ZipNameCodePage> chosen;
    NameReading best;
    NameReading korean;
    for (const ZipNameCodePage candidate : {ZipNameCodePage::gbk, ZipNameCodePage::shiftJis, ZipNameCodePage::big5,
                                            ZipNameCodePage::korean, ZipNameCodePage::codePage866}) {
        const NameReading reading = readingIn(candidate, stored, westernToo);
        if (candidate == ZipNameCodePage::korean) {
            korean = reading;
        }
        if (reading.plausible && (!chosen || reading.cost < best.cost)) {
            chosen = candidate;
            best = reading;
        }
    }
    // Where Korean reads the names as well as Chinese, which characters are
    // common in each language tells: common Hangul against rare hanzi.
    if (chosen == ZipNameCodePage::gbk && korean.plausible && korean.cost == best.cost && korean.common > best.common) {
        chosen = ZipNameCodePage::korean;
    }
    // Two Cyrillic letters alone read as two accented Latin ones as well.
    if (chosen && !(*chosen == ZipNameCodePage::codePage866 && (western437 || western850))) {
        return *chosen;
    }
    return western850 ? ZipNameCodePage::codePage850 : ZipNameCodePage::codePage437;
}

QString fromCodePage437(QByteArrayView bytes)
{
    return fromSingleByteCodePage(ZipNameCodePage::codePage437, bytes);
}

QString archiveEntryName(const char* stored, const char* utf8, bool zip, ZipNameCodePage codePage)
{
    if (zip && stored != nullptr) {
        const QByteArrayView bytes(stored);
        if (codePage == ZipNameCodePage::utf8 && isUtf8(bytes)) {
            return QString::fromUtf8(bytes);
        }
        // In an archive whose names are UTF-8, one that is not (beyond what
        // the choice read) is read in code page 437, the format's own.
        const ZipNameCodePage page = codePage == ZipNameCodePage::utf8 ? ZipNameCodePage::codePage437 : codePage;
        if (std::optional<QString> text = decodedIn(page, bytes)) {
            return *text;
        }
        // Code page 437 reads every byte.
        return *decodedIn(ZipNameCodePage::codePage437, bytes);
    }
    if (utf8 != nullptr) {
        return QString::fromUtf8(utf8);
    }
    if (stored != nullptr) {
        return QString::fromUtf8(stored);
    }
    // libarchive could not give the name at all (a zip that flags as UTF-8 a
    // name that is not).
    return QString(QChar::ReplacementCharacter);
}

ArchiveEntryNames::ArchiveEntryNames(QString archivePath)
    : m_archivePath(std::move(archivePath))
{
}

QString ArchiveEntryNames::nameOf(struct archive* reader, struct archive_entry* entry)
{
    const bool zip = (archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
    const char* stored = archive_entry_pathname(entry);
    if (zip && !m_zipCodePage && stored != nullptr && holdsByteAboveAscii(QByteArrayView(stored))) {
        const QList<QByteArray> unflagged = unflaggedZipNames(m_archivePath);
        m_zipCodePage = zipNameCodePage(unflagged);
        if (*m_zipCodePage != ZipNameCodePage::utf8) {
            for (const QByteArray& name : unflagged) {
                if (isUtf8(name)) {
                    m_unflaggedUtf8.insert(name);
                }
            }
        }
    }
    // A zip name that libarchive gave is read from its bytes; its UTF-8 form,
    // which libarchive makes by converting every name, is asked for only
    // where it is what is read.
    const char* utf8 = zip && stored != nullptr ? nullptr : archive_entry_pathname_utf8(entry);
    // A name that is valid UTF-8 and was not seen written without the flag
    // (a flagged one, or one beyond what the choice read) is read as UTF-8.
    ZipNameCodePage codePage = m_zipCodePage.value_or(ZipNameCodePage::utf8);
    if (zip && stored != nullptr && codePage != ZipNameCodePage::utf8 && isUtf8(QByteArrayView(stored))
        && !m_unflaggedUtf8.contains(QByteArray(stored))) {
        codePage = ZipNameCodePage::utf8;
    }
    return archiveEntryName(stored, utf8, zip, codePage);
}

} // namespace brimwell::helper
