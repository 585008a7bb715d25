#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace ondrel::models {

// One registered storage folder. A value: copies compare equal field by field, and a
// change (such as a new vault link) is a modified copy.
struct StorageInfo
{
    QString id;                           // random UUID v4; also written to the folder's link file
    QString path;                         // absolute folder path as the picker returned it; the registry's key
    QString name;                         // display name: the last path segment
    bool isInternal = false;              // made by the application; forgetting deletes the folder
    std::optional<QString> linkedVaultId; // vault of the sync service, when linked

    StorageInfo withId(const QString &newId) const;
    StorageInfo withPath(const QString &newPath) const;
    StorageInfo withLinkedVault(const QString &vaultId) const;
    StorageInfo withoutLinkedVault() const;

    bool operator==(const StorageInfo &) const = default;
};

// The registry's state. Invariant: `selected`, when present, equals one entry of `storages`.
struct StorageState
{
    QList<StorageInfo> storages;
    std::optional<StorageInfo> selected;
    bool isLoading = true;

    bool operator==(const StorageState &) const = default;
};

// The content of "app_settings.json".
struct AppSettings
{
    QList<StorageInfo> storages;
    std::optional<QString> lastStoragePath;

    bool operator==(const AppSettings &) const = default;
};

} // namespace ondrel::models

Q_DECLARE_METATYPE(ondrel::models::StorageInfo)
Q_DECLARE_METATYPE(ondrel::models::StorageState)
