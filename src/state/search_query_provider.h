#pragma once

#include <QObject>
#include <QString>

namespace ondrel::state {

// The text typed into the search field; first empty. UI thread only.
class SearchQuery : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        const QString previous = std::exchange(m_text, text);
        Q_EMIT textChanged(m_text, previous);
    }

Q_SIGNALS:
    void textChanged(const QString &next, const QString &previous);

private:
    QString m_text;
};

} // namespace ondrel::state
