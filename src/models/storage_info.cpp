/*
 * Builds each changed StorageInfo by copying the whole value and replacing one field, so that the
 * original stays as it was and the other fields carry over.
 */
#include "storage_info.h"

namespace ondrel::models {

StorageInfo StorageInfo::withId(const QString &newId) const
{
    StorageInfo copy = *this;
    copy.id = newId;
    return copy;
}

StorageInfo StorageInfo::withPath(const QString &newPath) const
{
    StorageInfo copy = *this;
    copy.path = newPath;
    return copy;
}

StorageInfo StorageInfo::withLinkedVault(const QString &vaultId) const
{
    StorageInfo copy = *this;
    copy.linkedVaultId = vaultId;
    return copy;
}

StorageInfo StorageInfo::withoutLinkedVault() const
{
    StorageInfo copy = *this;
    copy.linkedVaultId.reset();
    return copy;
}

} // namespace ondrel::models
