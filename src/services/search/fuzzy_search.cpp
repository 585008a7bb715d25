#include "services/search/fuzzy_search.h"

#include <QThread>
#include <QtConcurrent>

#include <QChar>

#include <algorithm>

namespace ondrel::services {

namespace {

constexpr char32_t ZeroWidthNonJoiner = 0x200C;
constexpr char32_t ZeroWidthJoiner = 0x200D;

// The code point at i and the number of code units it takes (an unpaired surrogate counts as
// a code point of its own).
inline char32_t codePointAt(QStringView text, qsizetype i, int *width)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size()) {
        const char16_t low = text[i + 1].unicode();
        if (QChar::isLowSurrogate(low)) {
            *width = 2;
            return QChar::surrogateToUcs4(unit, low);
        }
    }
    *width = 1;
    return unit;
}

// A combining mark shared by all scripts: an accent or similar diacritic, which folding drops.
inline bool isSharedDiacritic(char32_t cp) { return QChar::isMark(cp) && QChar::script(cp) == QChar::Script_Inherited; }

// A combining mark that belongs to one script (a Devanagari vowel sign, virama or nukta, ...).
inline bool isScriptMark(char32_t cp) { return QChar::isMark(cp) && QChar::script(cp) != QChar::Script_Inherited; }

enum class UnitKind { Separator, Word, Mark };

inline UnitKind kindOf(char32_t cp)
{
    if (cp < 0x80) {
        const bool word = (cp >= u'a' && cp <= u'z') || (cp >= u'0' && cp <= u'9') || (cp >= u'A' && cp <= u'Z');
        return word ? UnitKind::Word : UnitKind::Separator;
    }
    if (QChar::isLetterOrNumber(cp))
        return UnitKind::Word;
    if (QChar::isMark(cp))
        return UnitKind::Mark;
    return UnitKind::Separator;
}

// Calls onToken with a view of every token of the text, left to right.
template <typename OnToken>
void forEachToken(QStringView text, OnToken onToken)
{
    const qsizetype size = text.size();
    qsizetype start = -1;
    for (qsizetype i = 0; i < size;) {
        int width = 1;
        const char32_t cp = codePointAt(text, i, &width);
        switch (kindOf(cp)) {
        case UnitKind::Word:
            if (start < 0)
                start = i;
            break;
        case UnitKind::Mark:
            // Continues the word it follows; a mark with no word before it separates.
            break;
        case UnitKind::Separator:
            if (start >= 0) {
                onToken(text.sliced(start, i - start));
                start = -1;
            }
            break;
        }
        i += width;
    }
    if (start >= 0)
        onToken(text.sliced(start));
}

// Number of positions in which two texts of the same length differ, stopping at 2.
inline int differencesUpTo2(const QChar *a, const QChar *b, qsizetype length)
{
    int differences = 0;
    for (qsizetype i = 0; i < length; ++i) {
        if (a[i] != b[i] && ++differences > 1)
            return differences;
    }
    return differences;
}

} // namespace

QString normalizeText(QStringView text)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return text.toString().toLower();

    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    bool lastKeptIsMark = false;
    const qsizetype size = decomposed.size();
    for (qsizetype i = 0; i < size;) {
        int width = 1;
        const char32_t cp = codePointAt(decomposed, i, &width);
        const qsizetype next = i + width;
        if (isSharedDiacritic(cp)) {
            i = next;
            continue;
        }
        if (cp == ZeroWidthJoiner || cp == ZeroWidthNonJoiner) {
            // Within a word of a script with its own marks a joiner only chooses the shape of
            // a conjunct (after a virama, or before one as in the eyelash ra); drop it there.
            int nextWidth = 1;
            const bool beforeMark = next < size && isScriptMark(codePointAt(decomposed, next, &nextWidth));
            if (lastKeptIsMark || beforeMark) {
                i = next;
                continue;
            }
        }
        folded.append(decomposed.constData() + i, width);
        lastKeptIsMark = QChar::isMark(cp);
        i = next;
    }
    return std::move(folded).toLower();
}

QStringList tokenize(QStringView text)
{
    QStringList tokens;
    forEachToken(text, [&](QStringView token) { tokens.append(token.toString()); });
    return tokens;
}

bool isOneInsertAway(QStringView shorter, QStringView longer)
{
    qsizetype i = 0;
    qsizetype j = 0;
    int mismatches = 0;
    while (i < shorter.size() && j < longer.size()) {
        if (shorter[i] == longer[j]) {
            ++i;
            ++j;
        } else {
            ++j;
            if (++mismatches > 1)
                return false;
        }
    }
    return true;
}

bool withinDistance1(QStringView a, QStringView b)
{
    const qsizetype lengthA = a.size();
    const qsizetype lengthB = b.size();
    if (lengthA == lengthB)
        return differencesUpTo2(a.data(), b.data(), lengthA) <= 1;
    if (lengthB == lengthA + 1)
        return isOneInsertAway(a, b);
    if (lengthA == lengthB + 1)
        return isOneInsertAway(b, a);
    return false;
}

bool fuzzyPrefixMatch(QStringView queryToken, QStringView entryToken)
{
    const qsizetype queryLength = queryToken.size();
    const qsizetype entryLength = entryToken.size();
    if (entryLength < queryLength)
        return withinDistance1(queryToken, entryToken);
    // A plain prefix, or one substitution in the prefix of the query's length.
    if (differencesUpTo2(queryToken.data(), entryToken.data(), queryLength) <= 1)
        return true;
    // One code unit dropped from the query: it is one insertion away from a longer prefix.
    return entryLength > queryLength && isOneInsertAway(queryToken, entryToken.first(queryLength + 1));
}

bool matchesTokens(const QStringList &queryTokens, const QStringList &entryTokens)
{
    return std::all_of(queryTokens.begin(), queryTokens.end(), [&](const QString &queryToken) {
        return std::any_of(entryTokens.begin(), entryTokens.end(),
                           [&](const QString &entryToken) { return fuzzyPrefixMatch(queryToken, entryToken); });
    });
}

// ---- FuzzyIndex ----

void FuzzyIndex::reserve(qsizetype entries, qsizetype tokensPerEntry)
{
    m_ids.reserve(size_t(entries));
    m_entryStarts.reserve(size_t(entries) + 1);
    m_entryTokens.reserve(size_t(entries * tokensPerEntry));
}

std::uint32_t FuzzyIndex::internToken(QStringView token)
{
    const std::u16string_view key(reinterpret_cast<const char16_t *>(token.data()), size_t(token.size()));
    if (const auto found = m_tokenIndex.find(key); found != m_tokenIndex.end())
        return found->second;
    const auto number = std::uint32_t(m_tokenStarts.size() - 1);
    m_tokenChars.append(key);
    m_tokenStarts.push_back(std::uint32_t(m_tokenChars.size()));
    m_tokenIndex.emplace(std::u16string(key), number);
    m_lastEntryOfToken.push_back(0);
    return number;
}

void FuzzyIndex::addEntryToken(std::uint32_t token)
{
    const auto entryMark = std::uint32_t(m_ids.size() + 1);
    if (m_lastEntryOfToken[token] == entryMark)
        return;
    m_lastEntryOfToken[token] = entryMark;
    m_entryTokens.push_back(token);
}

void FuzzyIndex::appendEntry(qint64 id)
{
    // The distinct tokens of this entry were appended after its start (addEntryToken).
    m_entryStarts.push_back(std::uint32_t(m_entryTokens.size()));
    m_ids.push_back(id);
}

void FuzzyIndex::add(qint64 id, QStringView text)
{
    const QString normalized = normalizeText(text);
    forEachToken(normalized, [&](QStringView token) { addEntryToken(internToken(token)); });
    appendEntry(id);
}

void FuzzyIndex::addTokens(qint64 id, const QStringList &tokens)
{
    for (const QString &token : tokens) {
        if (!token.isEmpty())
            addEntryToken(internToken(token));
    }
    appendEntry(id);
}

void FuzzyIndex::addAll(qsizetype count, const std::function<Item(qsizetype)> &itemAt)
{
    // Below this size a second thread costs more than it saves.
    constexpr qsizetype kParallelFrom = 4000;
    const int threads = std::max(1, QThread::idealThreadCount());
    if (count < kParallelFrom || threads == 1) {
        reserve(size() + count);
        for (qsizetype i = 0; i < count; ++i) {
            const Item item = itemAt(i);
            add(item.id, item.text);
        }
        return;
    }
    const qsizetype chunkCount = std::min<qsizetype>(threads, 8);
    std::vector<FuzzyIndex> chunks(static_cast<size_t>(chunkCount));
    QList<QFuture<void>> work;
    for (qsizetype c = 0; c < chunkCount; ++c) {
        const qsizetype begin = count * c / chunkCount;
        const qsizetype end = count * (c + 1) / chunkCount;
        work.push_back(QtConcurrent::run([&chunk = chunks[size_t(c)], &itemAt, begin, end] {
            chunk.reserve(end - begin);
            for (qsizetype i = begin; i < end; ++i) {
                const Item item = itemAt(i);
                chunk.add(item.id, item.text);
            }
        }));
    }
    for (QFuture<void> &f : work)
        f.waitForFinished();
    for (const FuzzyIndex &chunk : chunks)
        append(chunk);
}

void FuzzyIndex::append(const FuzzyIndex &other)
{
    std::vector<std::uint32_t> remap(size_t(other.distinctTokenCount()));
    for (std::uint32_t t = 0; t < remap.size(); ++t)
        remap[t] = internToken(other.distinctToken(t));
    m_ids.insert(m_ids.end(), other.m_ids.begin(), other.m_ids.end());
    m_entryTokens.reserve(m_entryTokens.size() + other.m_entryTokens.size());
    const std::uint32_t offset = m_entryStarts.back();
    for (std::uint32_t t : other.m_entryTokens)
        m_entryTokens.push_back(remap[t]);
    m_entryStarts.reserve(m_entryStarts.size() + other.m_entryStarts.size());
    for (size_t e = 1; e < other.m_entryStarts.size(); ++e)
        m_entryStarts.push_back(offset + other.m_entryStarts[e]);
}

void FuzzyIndex::clear()
{
    m_tokenChars.clear();
    m_tokenStarts.assign(1, 0);
    m_tokenIndex.clear();
    m_lastEntryOfToken.clear();
    m_ids.clear();
    m_entryTokens.clear();
    m_entryStarts.assign(1, 0);
}

QStringView FuzzyIndex::distinctToken(std::uint32_t index) const
{
    const std::uint32_t start = m_tokenStarts[index];
    return QStringView(m_tokenChars.data() + start, qsizetype(m_tokenStarts[index + 1] - start));
}

QList<qint64> FuzzyIndex::matchingIds(QStringView query) const { return matchingIds(tokenize(normalizeText(query))); }

QList<qint64> FuzzyIndex::matchingIds(const QStringList &queryTokens) const
{
    QList<qint64> result;
    const size_t entryCount = m_ids.size();
    if (queryTokens.isEmpty()) {
        return QList<qint64>(m_ids.begin(), m_ids.end());
    }

    // Query tokens are taken 32 at a time: bit k of a distinct token's mask says whether query
    // token k of the group matches it. An entry passes a group when its masks cover every bit.
    const auto distinctCount = std::uint32_t(distinctTokenCount());
    std::vector<std::uint32_t> masks(distinctCount);
    std::vector<bool> passed(entryCount, true);
    for (qsizetype groupStart = 0; groupStart < queryTokens.size(); groupStart += 32) {
        const qsizetype groupSize = std::min<qsizetype>(32, queryTokens.size() - groupStart);
        const std::uint32_t full = groupSize == 32 ? ~0u : (1u << groupSize) - 1;

        std::uint32_t seen = 0;
        for (std::uint32_t t = 0; t < distinctCount; ++t) {
            const QStringView token = distinctToken(t);
            std::uint32_t mask = 0;
            for (qsizetype k = 0; k < groupSize; ++k) {
                if (fuzzyPrefixMatch(queryTokens[groupStart + k], token))
                    mask |= 1u << k;
            }
            masks[t] = mask;
            seen |= mask;
        }
        if (seen != full)
            return result; // some query token matches no token at all

        for (size_t e = 0; e < entryCount; ++e) {
            if (!passed[e])
                continue;
            std::uint32_t covered = 0;
            for (std::uint32_t i = m_entryStarts[e], end = m_entryStarts[e + 1]; i < end && covered != full; ++i)
                covered |= masks[m_entryTokens[i]];
            passed[e] = covered == full;
        }
    }

    for (size_t e = 0; e < entryCount; ++e) {
        if (passed[e])
            result.append(m_ids[e]);
    }
    return result;
}

} // namespace ondrel::services
