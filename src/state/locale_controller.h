#pragma once

#include <QObject>
#include <QString>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace ondrel::services {
class LocaleSettingsStore;
}

namespace ondrel::state {

// The language of the interface: one of "en", "ru", "es", "zh", "hi"; "en" until the saved
// choice has been read. UI thread; the saved file is read on a worker.
class LocaleController : public QObject
{
    Q_OBJECT
public:
    explicit LocaleController(std::unique_ptr<services::LocaleSettingsStore> store, QObject *parent = nullptr);
    ~LocaleController() override;

    QString locale() const { return m_locale; }
    // True once the saved choice has been read. A quick read can finish inside the
    // constructor, before anyone could connect to loaded(): check this first.
    bool isLoaded() const { return m_loaded; }

    // Switches to the supported language of `code` (trimmed, any case) and saves it; an
    // unsupported code does nothing.
    QCoro::Task<> setLocaleCode(QString code);
    // As setLocaleCode, for a locale name whose language part ("ru" of "ru_RU") counts.
    QCoro::Task<> setLocale(QString locale);

    // The supported language code equal to `code` trimmed and lower-cased.
    static std::optional<QString> localeByCode(const QString &code);

Q_SIGNALS:
    void localeChanged(const QString &next, const QString &previous);
    // Emitted once the saved choice has been read (or found missing or unreadable); see isLoaded().
    void loaded();

private:
    QCoro::Task<> load();

    std::unique_ptr<services::LocaleSettingsStore> m_store;
    QString m_locale = QStringLiteral("en");
    bool m_changedByUser = false;
    bool m_loaded = false;
};

} // namespace ondrel::state
