#pragma once

#include "services/library/track_file_info.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace ondrel::screens {

// The track info dialog: show() opens it at once (loading) and reads the file on a worker
// thread; the newest request wins, a result for an earlier one is dropped. `rows` and `tags`
// are {label, value} maps in the language of `localeCode`. UI thread only.
class TrackInfoViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool failed READ hasFailed NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QVariantList tags READ tags NOTIFY changed)
    Q_PROPERTY(QString localeCode READ localeCode WRITE setLocaleCode NOTIFY changed)
public:
    // Reads one file; runs on a worker thread and may throw.
    using Reader = std::function<services::TrackFileInfo(const QString &absolutePath)>;

    explicit TrackInfoViewModel(QObject *parent = nullptr);
    void setReader(Reader reader) { m_reader = std::move(reader); }

    bool isOpen() const { return m_open; }
    bool isLoading() const { return m_open && !m_info && !m_failed; }
    bool hasFailed() const { return m_failed; }
    QString title() const { return m_title; }
    QVariantList rows() const;
    QVariantList tags() const;
    QString localeCode() const { return m_localeCode; }
    void setLocaleCode(const QString &code);

    Q_INVOKABLE void show(const QString &title, const QString &absolutePath) { showAsync(title, absolutePath); }
    Q_INVOKABLE void close();
    // Completes when this request's reading has ended (or was overtaken).
    QCoro::Task<> showAsync(QString title, QString absolutePath);

Q_SIGNALS:
    void changed();

private:
    Reader m_reader;
    quint64 m_request = 0;
    bool m_open = false;
    bool m_failed = false;
    QString m_title;
    std::optional<services::TrackFileInfo> m_info;
    QString m_localeCode;
};

} // namespace ondrel::screens
