#pragma once

#include "models/storage_info.h"

#include <QString>

#include <exception>

namespace ondrel::state {

// Why the library of a storage could not be opened, in the terms the home screen tells it.
enum class LibraryOpenProblem {
    folderUnavailable,  // the storage folder is missing and cannot be made, or is not a folder
    metadataUnusable,   // ".ondrel" or its "db" folder cannot be made, written or is not a folder
    databaseUnreadable, // the library database is damaged, not a database, or from a newer version
    other,
};

// A storage change that failed before the storage's library could be shown.
struct LibraryOpenFailure
{
    models::StorageInfo storage;
    LibraryOpenProblem problem = LibraryOpenProblem::other;
    QString message; // the error's own text, as logged

    bool operator==(const LibraryOpenFailure &) const = default;

    // The failure that `error`, raised while opening `storage`, stands for.
    static LibraryOpenFailure from(const models::StorageInfo &storage, const std::exception &error);
};

} // namespace ondrel::state
