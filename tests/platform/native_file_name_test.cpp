// File names keep the file system's bytes: decoding then encoding gives every name back, and
// different names never decode to the same text.
#include "platform/native_file_name.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::platform::NativeFileName;

namespace {

const QList<QByteArray> kNames = {
    QByteArray("plain.mp3"),
    QByteArray("\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.flac"), // Cyrillic in UTF-8
    QByteArray("caf\xE9.mp3"),                                   // Latin-1
    QByteArray("caf\xE8.mp3"),                                   // differs only in that byte
    QByteArray("caf\xC3\xA9.mp3"),                               // the UTF-8 spelling of café
    QByteArray("caf\xC3.mp3"),                                   // a truncated sequence
    QByteArray("\xC0\x80.ogg"),                                  // an overlong NUL
    QByteArray("\xED\xA0\x80.ogg"),                              // an encoded surrogate
    QByteArray("\xF4\x8F\xB2\x80.ogg"),                          // the UTF-8 of a kept-byte character
    QByteArray("\x80.ogg"),                                      // kept bytes at both ends
    QByteArray("x\xFF"),
    QByteArray("\xF0\x9F\x8E\xB5 emoji \xE9.m4a"),
};

TEST(NativeFileName, EveryNameComesBackAsItsBytes)
{
    for (const QByteArray &name : kNames) {
        const QString text = NativeFileName::decode(name);
        EXPECT_EQ(NativeFileName::encode(text), name) << name.toHex().toStdString();
        // The text is valid Unicode: it goes through UTF-8 (SQLite, JSON) unchanged.
        EXPECT_EQ(QString::fromUtf8(text.toUtf8()), text) << name.toHex().toStdString();
    }
}

TEST(NativeFileName, DifferentNamesGiveDifferentTexts)
{
    QSet<QString> texts;
    for (const QByteArray &name : kNames)
        texts.insert(NativeFileName::decode(name));
    EXPECT_EQ(texts.size(), kNames.size());
}

TEST(NativeFileName, ValidUtf8DecodesAsUsual)
{
    EXPECT_EQ(NativeFileName::decode("caf\xC3\xA9.mp3"), u"café.mp3"_s);
    EXPECT_EQ(NativeFileName::encode(u"/music/Песня.flac"_s), u"/music/Песня.flac"_s.toUtf8());
}

TEST(NativeFileName, KeptBytesReadAsLatin1OrWindows1252)
{
    EXPECT_EQ(NativeFileName::displayText(NativeFileName::decode("Caf\xE9 \x80 \x92.mp3")), u"Café € ’.mp3"_s);
    EXPECT_EQ(NativeFileName::displayText(u"café"_s), u"café"_s);
}

} // namespace
