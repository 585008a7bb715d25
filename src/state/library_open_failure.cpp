/*
 * Sorts an exception raised while opening a storage into a problem kind: its dynamic type decides
 * first, and for file errors a look at the folder decides between two kinds.
 */
#include "library_open_failure.h"

#include "services/library/storage_service.h"
#include "services/settings/json_file.h"
#include "services/sqlite/sqlite_error.h"

#include <QFileInfo>

namespace ondrel::state {

LibraryOpenFailure LibraryOpenFailure::from(const models::StorageInfo &storage, const std::exception &error)
{
    // `other` stands unless a cast below matches, so an exception of an unknown type still yields
    // a record with its message.
    LibraryOpenFailure failure{storage, LibraryOpenProblem::other, QString::fromUtf8(error.what())};
    if (dynamic_cast<const services::sqlite::Error *>(&error)) {
        failure.problem = LibraryOpenProblem::databaseUnreadable;
    } else if (dynamic_cast<const services::FileError *>(&error)) {
        // The folder itself, or something inside it (the metadata folder rule, a write probe).
        const bool folderThere =
            services::StorageService::isDocumentProviderPath(storage.path) || QFileInfo(storage.path).isDir();
        failure.problem = folderThere ? LibraryOpenProblem::metadataUnusable : LibraryOpenProblem::folderUnavailable;
    }
    return failure;
}

} // namespace ondrel::state
