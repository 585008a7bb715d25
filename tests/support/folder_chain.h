#pragma once

#include <QString>

namespace ondrel::test {

// A temporary folder for such chains: in memory (/dev/shm) where there is one, since removing
// thousands of folders on a disk can take a while.
QString chainTempTemplate();

// `depth` folders named "d" inside each other below `root`, made through descriptors (the
// whole path would be too long for the file system), with an empty "mid.mp3" at depth 10 and
// an empty "deep.mp3" at the bottom. Returns false when a step failed.
bool makeFolderChain(const QString &root, int depth);

// Removes such a chain through descriptors (down to the bottom, then up through ".."), which
// QDir::removeRecursively cannot do once the paths are too long.
void removeFolderChain(const QString &root);

} // namespace ondrel::test
