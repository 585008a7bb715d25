#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ondrel::l10n {
class AppLocalizations;
}
namespace ondrel::state {
class AuthController;
class LocaleController;
class SyncController;
struct AuthState;
struct SyncProgress;
enum class SyncStatus;
} // namespace ondrel::state

namespace ondrel::screens {

// The settings drawer's account entry: its subtitle (the login with the sync status) and,
// while a sync attempt runs, its progress (files and bytes each way, of those known so far).
// Both texts are in the current language and follow the login, the sync state, the published
// progress and the language. UI thread only.
class AccountEntryViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
public:
    struct Dependencies
    {
        state::AuthController &auth;
        state::SyncController &sync;
        state::LocaleController &locale;
    };

    // For QML: takes its dependencies from the engine's container in classBegin().
    explicit AccountEntryViewModel(QObject *parent = nullptr);
    AccountEntryViewModel(const Dependencies &deps, QObject *parent = nullptr);
    ~AccountEntryViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    // Logged in: the account's e-mail (the "logged in" text when unknown) with the status label;
    // otherwise "log in" with the status label.
    static QString subtitleText(const l10n::AppLocalizations &table, const state::AuthState &auth,
                                state::SyncStatus status);
    // The progress line of a running attempt (each byte count kept on one line with its unit);
    // empty when none is shown.
    static QString progressLine(const l10n::AppLocalizations &table, const state::SyncProgress &progress);

    QString subtitle() const;
    bool progressShown() const;
    QString progressText() const;

Q_SIGNALS:
    void changed();

private:
    void bind(const Dependencies &deps);

    std::optional<Dependencies> m_deps;
};

} // namespace ondrel::screens
