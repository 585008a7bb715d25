// Fuzzy search over a large generated library: 100,000 tracks (title and artist) and 5,000
// playlists, with words from English, Spanish, French, German, Russian, Hindi and Chinese and
// a long tail of made-up names. Prints a side-by-side table of the FuzzyIndex search, two
// in-process baselines with the same matching rule (entry by entry over prepared token lists,
// and a plain linear scan of the normalised lines) and `fzf --filter` over the same lines, then
// runs the Google Benchmark cases. The fzf figure includes starting the process and reading all
// lines: its start on an empty input is printed beside it, and the linear scan is the
// like-for-like in-process baseline of the index.
//
//   fuzzy_search_bench [--queries-only] [google benchmark flags]

#include "services/search/fuzzy_search.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

using namespace Qt::StringLiterals;
using namespace ondrel::services;

namespace {

// ---- Generated library ----

const QStringList commonWords = (u"love night heart baby time life world dream fire light day way girl boy "
                                 u"home dance summer rain blue road song wild free back down money mind sky "
                                 u"forever tonight people young little crazy feel never together city star "
                                 u"sweet golden lonely river remember party alone angel shadow ocean moon "
                                 u"gold stay run fall rise higher electric midnight paradise wonder kiss "
                                 u"heaven storm ghost broken secret silver thunder echo lost hold tears "
                                 u"amor corazón vida noche canción sueño fuego mañana bailar cielo mujer "
                                 u"niña tiempo siempre contigo despacito bonita volver pasión mi tu más "
                                 u"amour cœur été château rêve fête église où déjà très âme lumière "
                                 u"für schön über mädchen straße müde grün träume größer nächte "
                                 u"coração saudade não canção ação irmão "
                                 u"любовь ночь сердце звезда город лето дождь небо жизнь мечта песня "
                                 u"солнце ветер время дорога осень зима весна море огонь мой твой "
                                 u"всё ёлка жёлтый серый последний танцы группа крови кино чёрный "
                                 u"прощай навсегда девочка мальчик белый "
                                 u"दिल प्यार ज़िंदगी तुम मेरे सपने रात बारिश गाना इश्क़ "
                                 u"月亮 爱情 朋友 夜晚 心 星星 梦想"_s)
                                    .split(u' ');

// About one track title in eight gets one of these. The brackets, dashes and digits give the
// tokenizer separators and numbers to deal with.
const QStringList suffixes{u" (Live)"_s,     u" - Remastered 2011"_s, u" [Radio Edit]"_s,
                           u" (Acoustic)"_s, u" - Remix"_s,           u" (Demo)"_s,
                           u" Pt. 2"_s,      u" (Instrumental)"_s};

// Makes track and playlist lines from one random engine. Every draw advances that engine, so
// adding, removing or reordering a draw changes all lines and queries generated after it.
class LibraryGenerator
{
public:
    explicit LibraryGenerator(unsigned seed) : m_random(seed)
    {
        const QStringList latinSyllables = (u"ka lo mi ra ne to sa li vo de ma ri an el or ber sch ten "
                                            u"ná lé ró gü çe ño ví ès ça öl ün"_s)
                                               .split(u' ');
        const QStringList cyrillicSyllables =
            u"ка ло ми ра не то са ли во де ма ри ан ел ов ин ёр жу ша цы"_s.split(u' ');
        // Every fourth word is Cyrillic, which gives 7,500 of the 30,000. The rare words must
        // exist before the artists are made, because makeArtist picks from them and pick needs a
        // non-empty range.
        for (int i = 0; i < 30000; ++i)
            m_rareWords.append(makeWord(i % 4 == 3 ? cyrillicSyllables : latinSyllables));
        for (int i = 0; i < 8000; ++i)
            m_artists.append(makeArtist());
    }

    // Builds a title of one to five words, sometimes with a suffix and a featured artist, and then
    // the artist, all on one line. Title and artist are not kept apart, so a query can take words
    // from both.
    QString trackLine()
    {
        QString title = words(1 + int(pick(5)));
        if (uniform() < 0.12)
            title += suffixes[pick(suffixes.size())];
        if (uniform() < 0.08)
            title += u" (feat. "_s + m_artists[zipf(m_artists.size())] + u')';
        // zipf cubes a uniform draw, so half of the draws land in the first eighth of the list:
        // with 8,000 artists, 0.5 gives index 1,000. A few artists therefore own many tracks, as
        // in a real library.
        return title + u' ' + m_artists[zipf(m_artists.size())];
    }

    // One to three words, and in about 30 % of the names a year from 2000 to 2025.
    QString playlistLine()
    {
        QString name = words(1 + int(pick(3)));
        if (uniform() < 0.3)
            name += u' ' + QString::number(2000 + pick(26));
        return name;
    }

    // Handed out so that the queries continue the same random sequence after the lines have been
    // made.
    std::mt19937 &random() { return m_random; }

private:
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(m_random); }
    // Both ends of the distribution are inclusive, hence n - 1. n must be at least 1.
    qsizetype pick(qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(m_random); }
    // Few items are very common, most are rare.
    qsizetype zipf(qsizetype n) { return std::min<qsizetype>(n - 1, qsizetype(std::pow(uniform(), 3.0) * n)); }

    // Joins two to four syllables. Repeats are not filtered out, so the list may hold the same
    // word more than once.
    QString makeWord(const QStringList &syllables)
    {
        QString word;
        for (int s = 0, count = 2 + int(pick(3)); s < count; ++s)
            word += syllables[pick(syllables.size())];
        return word;
    }

    // Takes its argument by value and changes that copy. Scripts without letter case, such as
    // Hindi and Chinese, come back unchanged.
    QString capitalised(QString word)
    {
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
        return word;
    }

    QString word()
    {
        // Seven words in ten come from the common list and the rest from the made-up tail. Both
        // picks favour the front of their list, so the order of commonWords decides which words
        // are frequent.
        return uniform() < 0.7 ? commonWords[zipf(commonWords.size())] : m_rareWords[zipf(m_rareWords.size())];
    }

    QString words(int count)
    {
        QStringList list;
        // The first word is always capitalised and later ones about half the time, so the lines
        // only match a lower-case query once they are normalised.
        for (int i = 0; i < count; ++i)
            list.append(i == 0 || uniform() < 0.5 ? capitalised(word()) : word());
        return list.join(u' ');
    }

    QString makeArtist()
    {
        // Half of the artists are two rare words, a quarter are "The" with two words from the
        // general mix, and a quarter are a single rare word.
        const double kind = uniform();
        if (kind < 0.5)
            return capitalised(m_rareWords[pick(m_rareWords.size())]) + u' '
                   + capitalised(m_rareWords[pick(m_rareWords.size())]);
        if (kind < 0.75)
            return u"The "_s + capitalised(word()) + u' ' + capitalised(word());
        return capitalised(m_rareWords[pick(m_rareWords.size())]);
    }

    std::mt19937 m_random;
    QStringList m_rareWords;
    QStringList m_artists;
};

struct Library
{
    QStringList tracks;
    QStringList playlists;
    // The token count is used directly as the position, so list 0 stays empty and a query of two
    // tokens is in queries[2].
    QList<QStringList> queries{{}, {}, {}, {}}; // by token count 1..3
};

// A query as a user would type it: prefixes of words of a real entry, now and then with a typo.
QString makeQuery(const QString &line, int tokenCount, std::mt19937 &random)
{
    QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    std::shuffle(words.begin(), words.end(), random);
    QStringList parts;
    for (const QString &w : words) {
        if (parts.size() == tokenCount)
            break;
        // Words that normalise to no token (a lone dash) or to several would make the query's real
        // token count differ from tokenCount, so they are passed over.
        if (tokenize(normalizeText(w)).size() != 1)
            continue;
        // Keeps the first two to six characters, or the whole word if it is shorter.
        QString part = w.left(std::uniform_int_distribution<int>(2, 6)(random));
        // One in three parts of four or more characters loses one. The position starts at 1, so
        // the first character stays: "night" can become "nght" but not "ight".
        if (part.size() > 3 && random() % 3 == 0)
            part.remove(1 + int(random() % (part.size() - 1)), 1); // dropped letter
        parts.append(part);
    }
    // A line with too few usable words gives an empty string, which tells the caller to draw
    // another line.
    return parts.size() == tokenCount ? parts.join(u' ') : QString();
}

// The library is built on the first call and shared by the table and the benchmark cases. The
// fixed seed gives the same lines and queries on every run with the same standard library, so runs
// can be compared.
const Library &library()
{
    static const Library built = [] {
        Library lib;
        LibraryGenerator generator(20240521);
        for (int i = 0; i < 100000; ++i)
            lib.tracks.append(generator.trackLine());
        for (int i = 0; i < 5000; ++i)
            lib.playlists.append(generator.playlistLine());
        std::mt19937 &random = generator.random();
        for (int count = 1; count <= 3; ++count) {
            // Loops until there are 15 queries for each token count, since makeQuery may refuse a
            // line. About one query in ten starts from a playlist, though playlists are under 5 %
            // of the lines; otherwise they would hardly be covered.
            while (lib.queries[count].size() < 15) {
                const QString &source = random() % 10 == 0 ? lib.playlists[random() % lib.playlists.size()]
                                                           : lib.tracks[random() % lib.tracks.size()];
                const QString query = makeQuery(source, count, random);
                if (!query.isEmpty())
                    lib.queries[count].append(query);
            }
        }
        return lib;
    }();
    return built;
}

// The two indexes a search worker holds.
struct Indexes
{
    FuzzyIndex tracks;
    FuzzyIndex playlists;
};

// The id of an entry is its position in its own list. Both indexes count from 0, so an id means
// nothing without knowing which index it came from.
Indexes buildIndexes(const Library &lib)
{
    // The same bulk path the search worker takes on every library change.
    Indexes indexes;
    indexes.tracks.addAll(lib.tracks.size(), [&lib](qsizetype i) {
        return FuzzyIndex::Item{qint64(i), lib.tracks[i]};
    });
    indexes.playlists.addAll(lib.playlists.size(), [&lib](qsizetype i) {
        return FuzzyIndex::Item{qint64(i), lib.playlists[i]};
    });
    return indexes;
}

// Built once for the benchmark cases. The table builds its own pair, because there the build
// itself is timed.
const Indexes &indexes()
{
    static const Indexes built = buildIndexes(library());
    return built;
}

// A plain linear scan: every normalised line is walked word by word in place (a word is a run
// of letters and digits with the marks that follow them, as tokenize has it) and checked with
// the same matching rule as the index. No index, no prepared tokens.
bool lineMatches(const QStringList &queryTokens, QStringView line)
{
    // Every query token has to match some word of the line, in any order, and two tokens may match
    // the same word. The first token without a match ends the check.
    for (const QString &token : queryTokens) {
        bool found = false;
        qsizetype i = 0;
        while (!found && i < line.size()) {
            if (!line[i].isLetterOrNumber()) {
                ++i;
                continue;
            }
            // A word starts at a letter or digit and runs on through marks, so "don't" is checked
            // as "don" and "t". The word is passed as a view into the line, with no copy made.
            const qsizetype start = i;
            while (i < line.size() && (line[i].isLetterOrNumber() || line[i].isMark()))
                ++i;
            found = fuzzyPrefixMatch(token, line.mid(start, i - start));
        }
        if (!found)
            return false;
    }
    return true;
}

qsizetype linearScan(const QStringList &normalisedLines, const QString &query)
{
    const QStringList tokens = tokenize(normalizeText(query));
    // An empty query counts as no hits, as in search; without this lineMatches would accept every
    // line, having no token to reject it.
    if (tokens.isEmpty())
        return 0;
    qsizetype found = 0;
    // Each match is a bool and adds 1 to the count.
    for (const QString &line : normalisedLines)
        found += lineMatches(tokens, line);
    return found;
}

// Normalised once and kept, so the scan's time covers only the walk and the matching, just as the
// index has its lines normalised at build time.
const QStringList &normalisedLines()
{
    static const QStringList lines = [] {
        QStringList all;
        for (const QString &line : library().tracks + library().playlists)
            all.append(normalizeText(line));
        return all;
    }();
    return lines;
}

// Times as a user would feel them: normalising and tokenizing the query is part of the work. The
// result is the sum of track and playlist hits, the figure the linear scan is checked against.
qsizetype search(const Indexes &idx, const QString &query)
{
    const QStringList tokens = tokenize(normalizeText(query));
    if (tokens.isEmpty())
        return 0;
    return idx.tracks.matchingIds(tokens).size() + idx.playlists.matchingIds(tokens).size();
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two,
// {4, 1} giving 2.5, and an empty list gives 0, which the summary relies on when fzf was not run.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Uses the steady clock, so a change of the system time during the work cannot distort the figure.
template <typename F>
double millisecondsOf(F &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// ---- Side-by-side table ----

struct FzfRun
{
    // Both fields stay at -1 unless a run succeeds, which keeps a failed run apart from one with 0
    // matches.
    double milliseconds = -1;
    qsizetype matches = -1;
};

FzfRun runFzf(const QString &fzf, const QString &inputPath, const QString &query)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The user's own fzf defaults could change how it matches, so they are taken out of the
    // child's environment.
    environment.remove(u"FZF_DEFAULT_OPTS"_s);
    environment.remove(u"FZF_DEFAULT_COMMAND"_s);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(inputPath);
    FzfRun run;
    QByteArray output;
    // The time covers starting the process, feeding it the file, waiting for its exit without a
    // limit and collecting its output.
    run.milliseconds = millisecondsOf([&] {
        process.start(fzf, {u"--filter"_s, query});
        process.waitForFinished(-1);
        output = process.readAllStandardOutput();
    });
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1) // 1 means "no match"
        return {};
    // fzf prints one matching line per row, so newlines count the matches.
    run.matches = output.count('\n');
    return run;
}

// Prepares everything the searches need first, so only the searches are timed, and then prints one
// row per query and a median line per token count.
void printSideBySide()
{
    const Library &lib = library();
    std::printf("Library: %lld tracks, %lld playlists\n", qlonglong(lib.tracks.size()),
                qlonglong(lib.playlists.size()));

    // Declared outside the timed lambda because the searches below use the index that was built
    // there.
    Indexes idx;
    const double buildMs = millisecondsOf([&] { idx = buildIndexes(lib); });
    std::printf("Index build (normalise, tokenize, intern): %.1f ms, %lld distinct tokens\n", buildMs,
                qlonglong(idx.tracks.distinctTokenCount() + idx.playlists.distinctTokenCount()));

    // The straightforward way for reference: matchesTokens entry by entry over token lists.
    QList<QStringList> trackTokens;
    QList<QStringList> playlistTokens;
    for (const QString &line : lib.tracks)
        trackTokens.append(tokenize(normalizeText(line)));
    for (const QString &line : lib.playlists)
        playlistTokens.append(tokenize(normalizeText(line)));

    const QString fzf = QStandardPaths::findExecutable(u"fzf"_s);
    QTemporaryDir dir;
    const QString inputPath = dir.filePath(u"titles.txt"_s);
    {
        // The inner scope closes the file, which flushes it to disk before fzf opens it by path.
        QFile file(inputPath);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("Cannot write %s", qPrintable(inputPath));
        file.write((lib.tracks + lib.playlists).join(u'\n').toUtf8());
        file.write("\n");
    }
    const QString emptyPath = dir.filePath(u"empty.txt"_s);
    {
        // Opening for writing is enough to create the empty file; nothing is written to it.
        QFile file(emptyPath);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("Cannot write %s", qPrintable(emptyPath));
    }
    if (fzf.isEmpty())
        std::printf("fzf not found: its column stays empty\n");
    // Fetched here so that the first scan does not pay for normalising all lines.
    const QStringList &lines = normalisedLines();

    constexpr int repeats = 5;
    std::printf("\n%-3s %-28s %10s %8s %12s %9s %10s %10s %8s\n", "tok", "query", "index ms", "matches", "per-entry ms",
                "scan ms", "scan hits", "fzf ms", "fzf hits");
    std::vector<double> fzfStarts;
    for (int count = 1; count <= 3; ++count) {
        std::vector<double> ours;
        std::vector<double> perEntry;
        std::vector<double> scans;
        std::vector<double> theirs;
        for (const QString &query : lib.queries[count]) {
            qsizetype matches = 0;
            std::vector<double> runs;
            // The median of five runs keeps one interrupted run from setting the figure. All runs
            // of a query give the same matches, so the last value can stand.
            for (int r = 0; r < repeats; ++r)
                runs.push_back(millisecondsOf([&] { matches = search(idx, query); }));
            ours.push_back(median(runs));

            // Run once per query, unlike the index and the scan; the median over the 15 queries
            // evens it out.
            const double naiveMs = millisecondsOf([&] {
                const QStringList tokens = tokenize(normalizeText(query));
                qsizetype found = 0;
                for (const QStringList &entry : trackTokens)
                    found += matchesTokens(tokens, entry);
                for (const QStringList &entry : playlistTokens)
                    found += matchesTokens(tokens, entry);
                // Without a use of the count the compiler would be free to drop the loops being
                // timed.
                benchmark::DoNotOptimize(found);
            });
            perEntry.push_back(naiveMs);

            qsizetype scanHits = 0;
            std::vector<double> scanRuns;
            for (int r = 0; r < repeats; ++r)
                scanRuns.push_back(millisecondsOf([&] { scanHits = linearScan(lines, query); }));
            scans.push_back(median(scanRuns));

            FzfRun fzfRun;
            if (!fzf.isEmpty()) {
                std::vector<double> fzfRuns;
                // Three runs per query: the time becomes their median, while the match count is
                // the last run's.
                for (int r = 0; r < 3; ++r) {
                    fzfRun = runFzf(fzf, inputPath, query);
                    fzfRuns.push_back(fzfRun.milliseconds);
                }
                fzfRun.milliseconds = median(fzfRuns);
                theirs.push_back(fzfRun.milliseconds);
                // One start on the empty file per query, kept apart so that the cost of launching
                // the process can be set against the full figure.
                fzfStarts.push_back(runFzf(fzf, emptyPath, query).milliseconds);
            }
            // The scan applies the same rule as the index, so different hit counts are flagged on
            // the row. fzf matches by a rule of its own, and its hits are shown without being
            // compared.
            std::printf("%-3d %s %10.3f %8lld %12.2f %9.2f %10lld %10.1f %8lld%s\n", count,
                        qPrintable(query.leftJustified(28)), ours.back(), qlonglong(matches), naiveMs, scans.back(),
                        qlonglong(scanHits), fzfRun.milliseconds, qlonglong(fzfRun.matches),
                        scanHits == matches ? "" : "  (scan and index disagree)");
        }
        // The factor is scan time over index time: 10 ms against 0.05 ms prints 200x. A median of
        // 0 for the index prints 0 instead of dividing by it.
        std::printf("median, %d token%s: index %.3f ms, per-entry %.2f ms, linear scan %.2f ms (%.0fx the index), "
                    "fzf --filter %.1f ms\n\n",
                    count, count == 1 ? "" : "s", median(ours), median(perEntry), median(scans),
                    median(ours) > 0 ? median(scans) / median(ours) : 0.0, median(theirs));
    }
    if (!fzfStarts.empty())
        std::printf("fzf --filter on an empty input (process start, no lines): median %.1f ms\n\n", median(fzfStarts));
    // Pushes the table out before the benchmark cases start printing, which matters when stdout is
    // a pipe or file and therefore buffered.
    std::fflush(stdout);
}

// ---- Google Benchmark cases ----

void BM_Search(benchmark::State &state)
{
    // The benchmark argument is the token count, 1 to 3, and selects the query list directly.
    // Library and index are fetched before the timing loop, so building them is not counted.
    const QStringList &queries = library().queries[state.range(0)];
    const Indexes &idx = indexes();
    // Moves through the 15 queries and wraps around, so the figure is an average over them and not
    // the cost of one query.
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(search(idx, queries[i++ % queries.size()]));
    state.SetLabel(std::to_string(queries.size()) + " queries in turn");
}
BENCHMARK(BM_Search)->ArgName("tokens")->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

// The like-for-like baseline of BM_Search: the same queries as a linear scan of the normalised lines.
void BM_LinearScan(benchmark::State &state)
{
    const QStringList &queries = library().queries[state.range(0)];
    const QStringList &lines = normalisedLines();
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(linearScan(lines, queries[i++ % queries.size()]));
    state.SetLabel(std::to_string(queries.size()) + " queries in turn");
}
BENCHMARK(BM_LinearScan)->ArgName("tokens")->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

void BM_BuildIndex(benchmark::State &state)
{
    const Library &lib = library();
    // The indexes made in an iteration are also destroyed in it, so the time includes freeing
    // them.
    for (auto _ : state)
        benchmark::DoNotOptimize(buildIndexes(lib));
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

// One hostile entry: a title of N distinct words (a crafted tag, or a peer's metadata). Its
// build against the bare normalise-and-tokenize of the same text shows whether building grows
// with the words or with their square.
QString hostileTitle(qsizetype words)
{
    QString text;
    // Seven characters per word suffice here: at a million words the longest has five letters plus
    // "x" and a space.
    text.reserve(words * 7);
    for (qsizetype i = 0; i < words; ++i) {
        // Writes the word's number in base 26 with the lowest digit first: 0 gives "ax", 25 gives
        // "zx" and 26 gives "abx". Different numbers give different words, so every token is new
        // to the index. The do-while makes sure that 0 still gets a letter.
        qsizetype n = i;
        do {
            text += QChar(u'a' + char16_t(n % 26));
            n /= 26;
        } while (n > 0);
        text += u"x "_s;
    }
    return text;
}

void BM_BuildHostileEntry(benchmark::State &state)
{
    const QString text = hostileTitle(state.range(0));
    for (auto _ : state) {
        // A fresh index per iteration, since a second add of the same text would find its tokens
        // already known.
        FuzzyIndex index;
        index.add(1, text);
        benchmark::DoNotOptimize(index.distinctTokenCount());
    }
}
// Each size is ten times the one before: a build linear in the words takes about ten times as long
// at each step, a quadratic one about a hundred times.
BENCHMARK(BM_BuildHostileEntry)
    ->ArgName("words")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The baseline for BM_BuildHostileEntry at the same sizes; what the build takes beyond this is the
// index's own work.
void BM_TokenizeHostileEntry(benchmark::State &state)
{
    const QString text = hostileTitle(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenize(normalizeText(text)).size());
}
BENCHMARK(BM_TokenizeHostileEntry)
    ->ArgName("words")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Cost per track line, taken in order through the library and wrapping around at its end.
void BM_NormalizeAndTokenize(benchmark::State &state)
{
    const QStringList &tracks = library().tracks;
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenize(normalizeText(tracks[i++ % tracks.size()])));
}
BENCHMARK(BM_NormalizeAndTokenize);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool tableOnly = false;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        // The switch is this program's own, so it is held back from the benchmark library. All
        // other arguments go on in their order, with the program name still first as Initialize
        // expects.
        if (std::string_view(argv[i]) == "--queries-only")
            tableOnly = true;
        else
            args.push_back(argv[i]);
    }
    // The table is printed on every run, whatever benchmark flags are given; the switch only
    // leaves out the cases that follow.
    printSideBySide();
    if (tableOnly)
        return 0;
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
