/*
 * Takes paths apart as text and puts them back together under the rules of one style. parseRoot()
 * measures the root, segmentsAfter() cuts the rest at separators, normalizedParts() resolves dots
 * on top of both, and assemble() joins the result. Comparisons and relative() work on normalized
 * parts, while basename(), dirname() and split() use the raw segments and leave dots alone. The
 * style, fixed at construction, decides separators, case and which roots exist.
 */
#include "platform/path_rules.h"

#include <algorithm>

namespace ondrel::platform {

using namespace Qt::StringLiterals;

namespace {

// QChar::isLetter() would also accept letters such as é, which cannot name a drive.
bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

} // namespace

PathRules::PathRules(Style style) : m_style(style) {}

const PathRules &PathRules::posix()
{
    // Built on the first call and shared afterwards; C++ makes this initialization thread-safe.
    static const PathRules rules(Style::Posix);
    return rules;
}

const PathRules &PathRules::windows()
{
    static const PathRules rules(Style::Windows);
    return rules;
}

const PathRules &PathRules::native()
{
#ifdef Q_OS_WIN
    return windows();
#else
    return posix();
#endif
}

QChar PathRules::separator() const { return m_style == Style::Windows ? u'\\' : u'/'; }

bool PathRules::isSeparator(QChar c) const { return c == u'/' || (m_style == Style::Windows && c == u'\\'); }

Qt::CaseSensitivity PathRules::caseSensitivity() const
{
    return m_style == Style::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

PathRules::Root PathRules::parseRoot(const QString &path) const
{
    const qsizetype n = path.size();
    // Only the first slash belongs to the root. Further ones produce empty segments, which
    // segmentsAfter() drops, so "//a" has the root "/" and the segment "a".
    if (m_style == Style::Posix) {
        if (n > 0 && path[0] == u'/')
            return {u"/"_s, 1, true};
        return {};
    }

    if (n >= 2 && isAsciiLetter(path[0]) && path[1] == u':') {
        if (n >= 3 && isSeparator(path[2]))
            return {path.left(2) + u'\\', 3, true};
        // "C:foo" is relative to the current folder of drive C, so ".." may still climb.
        return {path.left(2), 2, false};
    }

    // UNC needs a server name right after exactly two separators; "///x" is just "\x".
    if (n >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
        // takeName() also consumes the separators after a name, so i ends where the first segment
        // begins. "//srv/music/a" gives the prefix "\\srv\music\" and the length 12. With no
        // share, the prefix stops after the server.
        qsizetype i = 2;
        const auto takeName = [&] {
            const qsizetype start = i;
            while (i < n && !isSeparator(path[i]))
                ++i;
            const QString name = path.mid(start, i - start);
            while (i < n && isSeparator(path[i]))
                ++i;
            return name;
        };
        const QString server = takeName();
        const QString share = takeName();
        QString prefix = u"\\\\"_s + server + u'\\';
        if (!share.isEmpty())
            prefix += share + u'\\';
        return {prefix, i, true};
    }

    if (n >= 1 && isSeparator(path[0]))
        return {u"\\"_s, 1, true};
    return {};
}

QStringList PathRules::segmentsAfter(const QString &path, qsizetype from) const
{
    QStringList segments;
    qsizetype start = from;
    // Runs one step past the last character so that the final segment is closed too. Empty
    // segments are skipped: "a//b/" gives "a" and "b".
    for (qsizetype i = from; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i])) {
            if (i > start)
                segments.append(path.mid(start, i - start));
            start = i + 1;
        }
    }
    return segments;
}

PathRules::Parts PathRules::normalizedParts(const QString &path) const
{
    Parts parts;
    parts.root = parseRoot(path);
    for (const QString &segment : segmentsAfter(path, parts.root.length)) {
        if (segment == u".")
            continue;
        if (segment == u"..") {
            // ".." removes a real segment but not an earlier "..", which has nothing known to
            // cancel. So "a/../../b" becomes "../b", while in "/a/../../b" the second ".." is
            // dropped at the root and "/b" remains.
            if (!parts.segments.isEmpty() && parts.segments.constLast() != u"..")
                parts.segments.removeLast();
            else if (!parts.root.anchored)
                parts.segments.append(segment);
            continue;
        }
        parts.segments.append(segment);
    }
    return parts;
}

QString PathRules::assemble(const QString &root, const QStringList &segments) const
{
    if (root.isEmpty() && segments.isEmpty())
        return u"."_s;
    // No separator is added after the root: anchored prefixes already end in one, and a bare "C:"
    // must stay without it to remain drive-relative.
    return root + segments.join(separator());
}

bool PathRules::same(const QString &a, const QString &b) const { return a.compare(b, caseSensitivity()) == 0; }

QString PathRules::rootPrefix(const QString &path) const { return parseRoot(path).prefix; }

bool PathRules::isAbsolute(const QString &path) const { return parseRoot(path).length > 0; }

QString PathRules::normalize(const QString &path) const
{
    const Parts parts = normalizedParts(path);
    return assemble(parts.root.prefix, parts.segments);
}

QString PathRules::join(const QString &base, const QString &part) const
{
    if (part.isEmpty())
        return base;
    if (base.isEmpty() || isAbsolute(part))
        return part;
    // The root matters only when it is the entire base, which separates a bare "C:" from "C:foo";
    // the latter does get a separator.
    const Root root = parseRoot(base);
    // A bare "C:" must stay drive-relative: "C:" + "x" is "C:x", not "C:\x".
    if (isSeparator(base.back()) || (root.length == base.size() && !root.anchored))
        return base + part;
    return base + separator() + part;
}

QString PathRules::relative(const QString &path, const QString &from) const
{
    const Parts target = normalizedParts(path);
    const Parts origin = normalizedParts(from);
    const QString unchanged = assemble(target.root.prefix, target.segments);
    // Roots are compared under the style's case rule, so "c:\" and "C:\" still allow a relative
    // form on Windows.
    if (!same(target.root.prefix, origin.root.prefix))
        return unchanged;

    // Skips the shared leading segments, then climbs once for each one left in `from`. "/a/b/c"
    // from "/a/d" shares "a", climbs once and gives "../b/c".
    const qsizetype limit = std::min(target.segments.size(), origin.segments.size());
    qsizetype common = 0;
    while (common < limit && same(target.segments[common], origin.segments[common]))
        ++common;

    QStringList steps;
    for (qsizetype i = common; i < origin.segments.size(); ++i) {
        // Climbing out of a relative `from` leads to a folder whose name we cannot know.
        if (origin.segments[i] == u"..")
            return unchanged;
        steps.append(u".."_s);
    }
    steps += target.segments.mid(common);
    return assemble(QString(), steps);
}

bool PathRules::isWithin(const QString &parent, const QString &child) const
{
    const Parts outer = normalizedParts(parent);
    const Parts inner = normalizedParts(child);
    if (!same(outer.root.prefix, inner.root.prefix))
        return false;
    // Rules out equal paths, and also guarantees that the index used in the final return exists.
    if (inner.segments.size() <= outer.segments.size())
        return false;
    for (qsizetype i = 0; i < outer.segments.size(); ++i) {
        if (!same(outer.segments[i], inner.segments[i]))
            return false;
    }
    // Normalized ".." only leads a relative path; past the parent's length it escapes it.
    return inner.segments[outer.segments.size()] != u"..";
}

// Normalizing first hides spelling differences: under Windows rules "C:/Music/" equals "c:\music".
bool PathRules::equals(const QString &a, const QString &b) const { return same(normalize(a), normalize(b)); }

QString PathRules::basename(const QString &path) const
{
    const QStringList segments = segmentsAfter(path, parseRoot(path).length);
    return segments.isEmpty() ? QString() : segments.constLast();
}

QString PathRules::basenameWithoutExtension(const QString &path) const
{
    const QString base = basename(path);
    // Only the last extension goes: "song.tar.gz" leaves "song.tar".
    return base.chopped(extension(base).size());
}

QString PathRules::extension(const QString &path) const
{
    const QString base = basename(path);
    qsizetype firstNonDot = 0;
    while (firstNonDot < base.size() && base[firstNonDot] == u'.')
        ++firstNonDot;
    const qsizetype dot = base.lastIndexOf(u'.');
    // Also covers a name without dots, where lastIndexOf() gives -1. ".hidden" has its last dot at
    // 0 and its first other character at 1, so there is no extension; "..a.mp3" has 3 against 2
    // and gives ".mp3".
    if (dot < firstNonDot)
        return QString();
    return base.mid(dot);
}

QString PathRules::dirname(const QString &path) const
{
    const Root root = parseRoot(path);
    // Not normalized, so the folder of "a/../b" is "a/..". For a bare root there is nothing to
    // remove and the root itself comes back.
    QStringList segments = segmentsAfter(path, root.length);
    if (!segments.isEmpty())
        segments.removeLast();
    return assemble(root.prefix, segments);
}

QStringList PathRules::split(const QString &path) const
{
    const Root root = parseRoot(path);
    QStringList parts = segmentsAfter(path, root.length);
    // The root becomes one entry with its separator: "C:/Music/a.mp3" gives "C:\", "Music" and
    // "a.mp3".
    if (!root.prefix.isEmpty())
        parts.prepend(root.prefix);
    return parts;
}

} // namespace ondrel::platform
