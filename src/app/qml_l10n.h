#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace ondrel::l10n {
class AppLocalizations;
}
namespace ondrel::state {
class LocaleController;
}

namespace ondrel::app {

// The parametrised messages of the current language. A new object is made for every
// language, so QML bindings that call it re-evaluate on a change of language.
class MessageFormatter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by L10n")
public:
    MessageFormatter(std::shared_ptr<const l10n::AppLocalizations> table, QObject *parent);
    Q_INVOKABLE QString syncStatusLabel(const QString &status) const;
    Q_INVOKABLE QString syncEncryptionLabel(const QString &status) const;
    Q_INVOKABLE QString homeLoginWithStatus(const QString &status) const;
    Q_INVOKABLE QString homeLoggedInWithStatus(const QString &account, const QString &status) const;
    Q_INVOKABLE QString homeSelectedCount(int count) const;
    Q_INVOKABLE QString playlistTracksCount(int count) const;
    Q_INVOKABLE QString syncResendIn(const QString &time) const;
    Q_INVOKABLE QString homeLimitsUpdatedAt(const QString &time) const;
    Q_INVOKABLE QString playerCannotPlay(const QString &title) const;
    // Library that cannot be opened (ui-resume)
    Q_INVOKABLE QString homeLibraryOpenFailed(const QString &storageName) const;
    // Playing-track marks, volume and tooltips:
    Q_INVOKABLE QString playerVolumeLevel(int percent) const;
    Q_INVOKABLE QString syncProgress(int filesUp, int filesUpTotal, const QString &bytesUp, int filesDown,
                                     int filesDownTotal, const QString &bytesDown) const;
    // Album, track number and sorting of the track list.
    Q_INVOKABLE QString homeTrackNumber(int number) const;

private:
    std::shared_ptr<const l10n::AppLocalizations> m_table;
};

// The message table for QML: `L10n.t.storageTitle`, `L10n.fmt.homeSelectedCount(3)`.
// Follows the language controller; every binding that reads `t` or `fmt` updates when the
// language changes, without a restart.
class QmlL10n : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON
    Q_PROPERTY(QVariantMap t READ texts NOTIFY changed)
    Q_PROPERTY(ondrel::app::MessageFormatter *fmt READ formatter NOTIFY changed)
    Q_PROPERTY(QString localeCode READ localeCode NOTIFY changed)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
public:
    explicit QmlL10n(state::LocaleController &controller, QObject *parent = nullptr);
    static QmlL10n *create(QQmlEngine *, QJSEngine *);

    QVariantMap texts() const { return m_texts; }
    MessageFormatter *formatter() const { return m_formatter; }
    QString localeCode() const;
    // The five languages in picker order: {code, name}, each name in its own language.
    static QVariantList languages();
    // The picker's selected entry for a code: the code when supported, else "en".
    Q_INVOKABLE static QString pickerCode(const QString &code);
    // The position of pickerCode(code) in `languages`.
    Q_INVOKABLE static int pickerIndex(const QString &code);
    // The language card's choice: switches only when the code differs from the current one.
    Q_INVOKABLE void chooseLanguage(const QString &code);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    state::LocaleController &m_controller;
    QVariantMap m_texts;
    MessageFormatter *m_formatter = nullptr;
};

} // namespace ondrel::app
