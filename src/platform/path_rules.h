#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace ondrel::platform {

// Lexical path rules of one platform flavour: parsing, normalizing and comparing paths as
// text, never touching the file system (no symlinks, no current directory). Both flavours
// work on every OS, so a library made on Windows can be read and tested anywhere.
//
// Windows roots: "C:\" (drive), "C:" (drive-relative; counts as absolute), "\\server\share\"
// (UNC, either slash kind) and "\" (root of the current drive). Roots come back with
// backslashes and the drive letter's case kept. Windows compares case-insensitively.
// POSIX: only '/' separates; a backslash is an ordinary character.
//
// Stateless and pure: callable from any thread.
class PathRules
{
public:
    enum class Style { Posix, Windows };

    explicit PathRules(Style style);

    static const PathRules &posix();
    static const PathRules &windows();
    static const PathRules &native(); // Windows on Q_OS_WIN, otherwise Posix

    Style style() const { return m_style; }
    QChar separator() const;
    bool isSeparator(QChar c) const;
    Qt::CaseSensitivity caseSensitivity() const;

    // The root in canonical form, "" for a relative path.
    QString rootPrefix(const QString &path) const;
    bool isAbsolute(const QString &path) const;

    // Collapses separators and resolves "." and "..". ".." above an anchored root is
    // dropped; a relative (or drive-relative) path keeps its leading "..". Empty -> ".".
    // No trailing separator except the root's own.
    QString normalize(const QString &path) const;

    // `part` absolute -> `part`; an empty side -> the other; otherwise one separator
    // between them ("C:" + "x" -> "C:x"). Does not normalize.
    QString join(const QString &base, const QString &part) const;

    // `path` expressed from `from`, both normalized first. When no relative form exists
    // (different roots, or `from` climbs out with ".." past what `path` shares) the
    // normalized `path` comes back unchanged. Equal paths -> ".".
    QString relative(const QString &path, const QString &from) const;

    // True when `child` lies strictly below `parent`, both normalized first.
    bool isWithin(const QString &parent, const QString &child) const;
    bool equals(const QString &a, const QString &b) const;

    // The last segment, trailing separators ignored; "" for a bare root.
    QString basename(const QString &path) const;
    QString basenameWithoutExtension(const QString &path) const;
    // ".mp3" style, from the last dot of the basename. Leading dots never start an
    // extension (".hidden", ".."); "a." -> ".".
    QString extension(const QString &path) const;
    // Everything before the last segment: "." for a bare name, the root for a child of it.
    QString dirname(const QString &path) const;
    // Canonical root (if any) first, then the non-empty segments; "." and ".." are kept.
    QStringList split(const QString &path) const;

private:
    struct Root
    {
        QString prefix;        // canonical form
        qsizetype length = 0;  // characters of the input it spans
        bool anchored = false; // ".." cannot climb above it
    };
    struct Parts
    {
        Root root;
        QStringList segments;
    };

    Root parseRoot(const QString &path) const;
    QStringList segmentsAfter(const QString &path, qsizetype from) const;
    Parts normalizedParts(const QString &path) const;
    QString assemble(const QString &root, const QStringList &segments) const;
    bool same(const QString &a, const QString &b) const;

    Style m_style;
};

} // namespace ondrel::platform
