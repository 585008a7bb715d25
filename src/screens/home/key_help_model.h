#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace ondrel::screens {

// The list of keys shown by F1 in one language: `rows` holds {keys, action} maps made from
// keyHelpRows, so the list is the key map's own. UI thread only.
class KeyHelpModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // A supported language code ("en", "ru", ...); bound to L10n.localeCode.
    Q_PROPERTY(QString localeCode READ localeCode WRITE setLocaleCode NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
public:
    explicit KeyHelpModel(QObject *parent = nullptr);

    QString localeCode() const { return m_localeCode; }
    void setLocaleCode(const QString &code);
    QVariantList rows() const { return m_rows; }

Q_SIGNALS:
    void rowsChanged();

private:
    QString m_localeCode;
    QVariantList m_rows;
};

} // namespace ondrel::screens
