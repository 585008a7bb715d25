#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Fuzzy token matching for the search of the home screen. A query matches an entry (a track's
// title and artist, or a playlist's name) when every word of the query is the beginning of some
// word of the entry, allowing one typing error (one substituted, inserted or dropped code unit)
// in that beginning. There is no ranking: an entry matches or it does not.
//
// All comparisons are of single UTF-16 code units and case-sensitive; case and diacritics are
// removed beforehand by normalizeText. Every function here is pure and safe to call from any
// thread; FuzzyIndex is immutable while it is being searched.
namespace ondrel::services {

// Removes diacritical marks and lower-cases the text.
//
// Diacritics are folded through canonical decomposition: the text is decomposed and the
// combining marks that all scripts share (Unicode script "Inherited": the accents, breves,
// diaereses, cedillas, ogoneks and the like of Latin, Greek and Cyrillic letters, plus
// variation selectors) are dropped, so "Beyoncé" becomes "beyonce", "Ёлка" becomes "елка" and
// "Ἀθῆναι" becomes "αθηναι", whether the input arrived composed or decomposed. Marks that
// belong to a script of their own (the vowel signs, viramas and nuktas of Devanagari, for
// instance) are part of the spelling and stay, in decomposed order; a zero-width joiner or
// non-joiner next to such a mark only shapes the rendering and is dropped. Letters that
// Unicode does not decompose (ø, ł, đ, ß) stay as they are.
QString normalizeText(QStringView text);

// The words of a normalised text, left to right: maximal runs of letters and digits
// (categories L and N), each of which also takes in the combining marks that follow its
// letters, so that words of scripts whose vowel signs and viramas are combining marks stay
// whole. Everything else (spaces, punctuation, symbols, a mark with no letter before it)
// separates words and belongs to none. A text without letters or digits has no words.
QStringList tokenize(QStringView text);

// True when a and b are at Levenshtein distance at most 1.
bool withinDistance1(QStringView a, QStringView b);

// For `longer` exactly one code unit longer than `shorter`: true when inserting one code unit
// into `shorter` gives `longer`.
bool isOneInsertAway(QStringView shorter, QStringView longer);

// True when the entry token begins with the query token, allowing one edit: the entry token
// starts with the query token; or, when the entry token is shorter, the two are within one
// edit; or the query token is within one edit of the entry token's first |q| or |q| + 1
// code units.
bool fuzzyPrefixMatch(QStringView queryToken, QStringView entryToken);

// True when every query token fuzzy-prefix-matches at least one entry token (in any order;
// several query tokens may match the same entry token). No query tokens match every entry.
bool matchesTokens(const QStringList &queryTokens, const QStringList &entryTokens);

// The tokens of many entries, prepared once so that a query runs against all of them quickly.
//
// Each entry's text is normalised and tokenized when it is added (the expensive part, done
// once per entry). Distinct tokens are stored once, contiguously; a query compares each of
// its tokens with each distinct token once, then checks every entry with a table look-up
// per token, so a search allocates nothing per comparison. The result is exactly what
// matchesTokens gives entry by entry.
//
// Building is single-threaded; once built, `matchingIds` may run from several threads at once.
class FuzzyIndex
{
public:
    FuzzyIndex() = default;

    // Room for this many entries with about this many tokens each.
    void reserve(qsizetype entries, qsizetype tokensPerEntry = 6);

    // Adds an entry under the caller's id with the tokens of normalizeText(text).
    void add(qint64 id, QStringView text);
    // Adds an entry whose tokens are already normalised.
    void addTokens(qint64 id, const QStringList &tokens);

    // Adds `count` entries, itemAt(i) giving the id and text of entry i, in that order. Large
    // batches are normalised and tokenized in parallel chunks (on the global thread pool) and
    // merged; the result equals adding them one by one. Blocks until done.
    struct Item
    {
        qint64 id;
        QStringView text;
    };
    void addAll(qsizetype count, const std::function<Item(qsizetype)> &itemAt);
    // Appends the entries of another index after this one's, sharing distinct tokens.
    void append(const FuzzyIndex &other);

    void clear();
    qsizetype size() const { return qsizetype(m_ids.size()); }
    bool isEmpty() const { return m_ids.empty(); }
    // The number of distinct tokens over all entries.
    qsizetype distinctTokenCount() const { return qsizetype(m_tokenStarts.size()) - 1; }

    // The ids of the entries that the query tokens match, in the order they were added.
    // No query tokens match every entry.
    QList<qint64> matchingIds(const QStringList &queryTokens) const;
    // The same for a query as typed: normalised and tokenized first.
    QList<qint64> matchingIds(QStringView query) const;

private:
    struct TokenHash
    {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view token) const noexcept
        {
            return std::hash<std::u16string_view>{}(token);
        }
    };

    std::uint32_t internToken(QStringView token);
    // Adds a token to the entry being built unless that entry has it already.
    void addEntryToken(std::uint32_t token);
    void appendEntry(qint64 id);
    QStringView distinctToken(std::uint32_t index) const;

    // Distinct tokens, back to back; token i spans m_tokenStarts[i] .. m_tokenStarts[i + 1].
    std::u16string m_tokenChars;
    std::vector<std::uint32_t> m_tokenStarts{0};
    std::unordered_map<std::u16string, std::uint32_t, TokenHash, std::equal_to<>> m_tokenIndex;

    // Entry i has the distinct-token numbers m_entryTokens[m_entryStarts[i] .. m_entryStarts[i + 1]].
    std::vector<qint64> m_ids;
    std::vector<std::uint32_t> m_entryTokens;
    std::vector<std::uint32_t> m_entryStarts{0};
    // For each distinct token, 1 + the number of the last entry that took it (0: none yet), so
    // that an entry takes each token once at constant cost, however many words it has.
    std::vector<std::uint32_t> m_lastEntryOfToken;
};

} // namespace ondrel::services
