// The streamed answer text must equal what QJsonDocument writes for the same
// values byte for byte: the application's strict decoders and the answers
// the helper builds with QJsonObject both rely on that one form.

#include "AnswerWriter.h"
#include "JsonTextWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace brimwell::helper;

namespace {

// A QJsonDocument holds an array or an object at its top, not a lone value, so the value goes into
// an array of one: the text a becomes ["a"]. streamedText builds the same array around its value,
// so the two byte arrays can be compared as they are.
QByteArray qtText(const QJsonValue& value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

// The brackets match those qtText adds; without them the comparison would fail for every text. A
// null QString gives a null view here, and has to come out as an empty text in quotes, as Qt
// writes it.
QByteArray streamedText(const QString& text)
{
    JsonTextWriter json;
    json.beginArray();
    json.value(QStringView(text));
    json.endArray();
    return json.take();
}

} // namespace

TEST(JsonTextWriterTest, TextsAreEscapedAsQtEscapesThem)
{
    // The high surrogate twice and then a low one is the case of a writer that pairs units too
    // eagerly: the first 0xd83d stands alone, while the second has to be looked at again as the
    // start of a pair with 0xde00. The text beginning with QChar(0) would lose its rest in a
    // writer that stops at a NUL.
    const QList<QString> texts = {
        QString(),
        QStringLiteral("Kit/part 1.stl"),
        QStringLiteral("quote \" backslash \\ slash /"),
        QStringLiteral("\b\f\n\r\t and \x01\x1f\x7f"),
        QString(QChar(0)) + QStringLiteral("nul"),
        QStringLiteral("Düsen/ßchraube · 螺丝 · ☃"),
        QStringLiteral("emoji 😀 and a rook ♜"),
        QString(QChar(0xd83d)) + QStringLiteral("lone high"),
        QStringLiteral("lone high at the end") + QChar(0xd83d),
        QString(QChar(0xde00)) + QStringLiteral("lone low"),
        QString(QChar(0xd83d)) + QChar(0xd83d) + QChar(0xde00),
        QStringLiteral("\u2028\u2029\ufeff\uffff"),
    };
    for (const QString& text : texts) {
        EXPECT_EQ(streamedText(text), qtText(text)) << text.toStdString();
    }

    // Random UTF-16 units, surrogates and controls included.
    std::mt19937 random(7);
    // A length of 0 is drawn too, so the empty text recurs among the rounds.
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> pick(0, 5);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        for (int i = length(random); i > 0; --i) {
            // Cases 0 to 3 get one draw in six each and the default two, for the values 4 and 5.
            // The ranges are the controls, 0xd800 to 0xdfff (both halves of surrogate pairs), 0x80
            // to 0x7ff (two bytes in UTF-8), any unit, and 0x20 to 0x7f, which holds the quote and
            // the backslash.
            switch (pick(random)) {
            case 0: text += QChar(static_cast<char16_t>(random() % 0x20)); break;
            case 1: text += QChar(static_cast<char16_t>(0xd800 + random() % 0x800)); break;
            case 2: text += QChar(static_cast<char16_t>(0x80 + random() % 0x780)); break;
            case 3: text += QChar(static_cast<char16_t>(random() % 0x10000)); break;
            default: text += QChar(static_cast<char16_t>(0x20 + random() % 0x60)); break;
            }
        }
        // Unlike the table above, this stops at the first difference, so that one fault does not
        // report up to 2000 times.
        ASSERT_EQ(streamedText(text), qtText(text)) << round;
    }
}

TEST(JsonTextWriterTest, NumbersFlagsAndNestingMatchQt)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a writer going through double
    // would give ...992. The smallest qint64 has no positive counterpart, so its digits cannot be
    // had by negating it first.
    const QList<qint64> numbers = {0, 1, -1, 255, 9007199254740993LL, std::numeric_limits<qint64>::max(),
                                   std::numeric_limits<qint64>::min()};
    for (const qint64 number : numbers) {
        JsonTextWriter json;
        json.beginArray();
        json.value(number);
        json.endArray();
        EXPECT_EQ(json.take(), qtText(number)) << number;
    }

    QJsonObject inner;
    inner.insert(QStringLiteral("a"), true);
    inner.insert(QStringLiteral("b"), false);
    inner.insert(QStringLiteral("id"), QStringLiteral("m:Kit/a.stl"));
    // QJsonObject writes its members in key order, whatever order they were inserted in. The
    // streamed calls below therefore have to come as empty, list, none, size, and as a, b, id
    // inside; a new member must go in at its sorted place in both.
    const QJsonObject expected{{QStringLiteral("empty"), QJsonArray()},
                               {QStringLiteral("list"), QJsonArray{inner, inner}},
                               {QStringLiteral("none"), QJsonObject()},
                               {QStringLiteral("size"), 12}};

    JsonTextWriter json;
    json.beginObject();
    json.key(QLatin1StringView("empty"));
    json.beginArray();
    json.endArray();
    json.key(QLatin1StringView("list"));
    json.beginArray();
    // Two equal objects in a row check the comma between elements, and that the second object
    // starts without one before its first key.
    for (int i = 0; i < 2; ++i) {
        json.beginObject();
        json.key(QLatin1StringView("a"));
        json.value(true);
        // This key is given as UTF-16 and the others as Latin-1, so both ways of passing a key are
        // compared with Qt.
        json.key(QStringView(u"b"));
        json.value(false);
        json.key(QLatin1StringView("id"));
        // The three parts make one text, m:Kit/a.stl, the same as the id of `inner`.
        json.value(u"m", u':', u"Kit/a.stl");
        json.endObject();
    }
    json.endArray();
    json.key(QLatin1StringView("none"));
    json.beginObject();
    json.endObject();
    json.key(QLatin1StringView("size"));
    json.value(qint64(12));
    json.endObject();
    EXPECT_EQ(json.take(), QJsonDocument(expected).toJson(QJsonDocument::Compact));
}

TEST(JsonTextWriterTest, AnswerWithWrittenMembersEqualsTheWholeObjectWrittenByQt)
{
    const QJsonArray entries{QJsonObject{{QStringLiteral("entryPath"), QStringLiteral("Kit/\"odd\".stl")}},
                             QJsonObject{{QStringLiteral("entryPath"), QStringLiteral("Kit/b.stl")}}};
    QJsonObject whole{{QStringLiteral("command"), QStringLiteral("archive inspect")},
                      {QStringLiteral("entries"), entries},
                      {QStringLiteral("ok"), true},
                      {QStringLiteral("path"), QStringLiteral("/tmp/kit.zip")},
                      {QStringLiteral("zeta"), 3.5}};
    // The copy leaves `whole` as it is. The removed key sorts between command and ok, so
    // answerText has to put the written bytes in the middle of what Qt writes for `rest`, with a
    // comma on each side.
    QJsonObject rest = whole;
    rest.remove(QStringLiteral("entries"));

    const QByteArray expected = QJsonDocument(whole).toJson(QJsonDocument::Compact) + '\n';
    EXPECT_EQ(answerText(rest, {{QStringLiteral("entries"), QJsonDocument(entries).toJson(QJsonDocument::Compact)}}), expected);
    // With no written members, the answer is just the object's own compact text and the newline.
    EXPECT_EQ(answerText(whole), expected);
    // A written member may come first or last in key order too.
    EXPECT_EQ(answerText({}, {{QStringLiteral("a"), QByteArray("[]")}}), QByteArray("{\"a\":[]}\n"));
    EXPECT_EQ(answerText(QJsonObject{{QStringLiteral("a"), 1}}, {{QStringLiteral("b"), QByteArray("{}")}}),
              QByteArray("{\"a\":1,\"b\":{}}\n"));
}
