#include "l10n/app_localizations.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// QML reads texts by key (`L10n.t.storageTitle`); a misspelt key would show nothing.
TEST(QmlMessages, EveryKeyReadByQmlExists)
{
    const QStringList keys = ondrel::l10n::AppLocalizations::plainKeys();
    const QRegularExpression plain(u"L10n\\.t\\.(\\w+)"_s);
    int seen = 0;
    QDirIterator it(QStringLiteral(ONDREL_SOURCE_DIR) + u"/src"_s, {u"*.qml"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = plain.globalMatch(text); match.hasNext();) {
            const QString key = match.next().captured(1);
            ++seen;
            EXPECT_TRUE(keys.contains(key)) << path.toStdString() << ": unknown message key " << key.toStdString();
        }
    }
    EXPECT_GT(seen, 5);
}
