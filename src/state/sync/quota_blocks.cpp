/*
 * Remembers until when the service refuses work and words the message shown for it. registerBlock
 * turns a 429 error into a code and an end time and stores them under a key from scopeKey; active
 * looks the same key up before a request and forgets blocks that have run out. Both must be given
 * a key built from the same vault and login, or the block is not found.
 */
#include "quota_blocks.h"

#include "platform/clock.h"
#include "services/sync/sync_wire.h"
#include "state/auth_state.h"

namespace ondrel::state {

namespace {

// One day, used when the service names no usable end.
constexpr qint64 kDefaultBlockSeconds = 24 * 60 * 60;

std::optional<QString> upperCaseText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString value = text->trimmed().toUpper();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// The body's "code" as text: a string as it is, a number or boolean written out; else none.
std::optional<QString> codeMember(const services::Json &body)
{
    const services::Json &code = services::wire::member(body, "code");
    if (code.is_string())
        return QString::fromStdString(code.get<std::string>());
    if (code.is_number() || code.is_boolean())
        return QString::fromStdString(code.dump());
    return std::nullopt;
}

} // namespace

QuotaBlocks::QuotaBlocks(platform::Clock &clock) : m_clock(clock) {}

std::optional<QString> QuotaBlocks::scopeKey(const QString &vaultId, const AuthState &auth)
{
    const QString vault = vaultId.trimmed();
    if (vault.isEmpty())
        return std::nullopt;
    QString account = auth.email.value_or(QString()).trimmed().toLower();
    if (account.isEmpty())
        account = auth.deviceUid.trimmed();
    if (account.isEmpty())
        return vault;
    return account + QStringLiteral("::") + vault;
}

QuotaBlockInfo QuotaBlocks::registerBlock(const services::SyncApiException &error, const std::optional<QString> &scope)
{
    const QDateTime now = m_clock.nowUtc().toLocalTime();
    // Anything but an object is replaced by null, so that the lookups below share one path and end
    // in the defaults.
    const services::Json body =
        error.body() && error.body()->is_object() ? *error.body() : services::Json(services::Json::value_t::null);

    QuotaBlockInfo block;
    // The code in the body goes before the one carried by the exception.
    block.code = upperCaseText(codeMember(body));
    if (!block.code)
        block.code = upperCaseText(error.code());

    // A waiting time wins over a reset time, and a reset time already past is ignored. At 10:00, a
    // retry_after_seconds of 90 gives 10:01:30.
    const std::optional<qint64> retryAfter = asPositiveInt(services::wire::member(body, "retry_after_seconds"));
    const std::optional<QDateTime> resetAt = parseDateTime(services::wire::member(body, "reset_at"));
    if (retryAfter)
        block.retryAt = now.addSecs(*retryAfter);
    else if (resetAt && *resetAt > now)
        block.retryAt = *resetAt;
    else
        block.retryAt = now.addSecs(kDefaultBlockSeconds);

    // An existing block of the same scope is replaced, even by one that ends earlier.
    if (scope)
        m_blocks.insert(*scope, block);
    return block;
}

std::optional<QuotaBlockInfo> QuotaBlocks::active(const std::optional<QString> &scope)
{
    if (!scope)
        return std::nullopt;
    const auto found = m_blocks.constFind(*scope);
    if (found == m_blocks.constEnd())
        return std::nullopt;
    // Compares instants, so the UTC clock and the local end time fit together. At exactly retryAt
    // the block is still returned.
    if (m_clock.nowUtc() > found->retryAt) {
        m_blocks.erase(found);
        return std::nullopt;
    }
    return *found;
}

void QuotaBlocks::clear() { m_blocks.clear(); }

QString QuotaBlocks::retryMessage(const QuotaBlockInfo &block)
{
    const QString code = block.code.value_or(QString()).toUpper();
    QString prefix;
    if (code == QLatin1String("UPLOAD_DAILY_QUOTA_EXCEEDED"))
        prefix = QStringLiteral("Download limit reached");
    else if (code == QLatin1String("EGRESS_DAILY_QUOTA_EXCEEDED"))
        prefix = QStringLiteral("The traffic limit has been reached");
    else if (code == QLatin1String("SYNC_DAILY_QUOTA_EXCEEDED"))
        prefix = QStringLiteral("Total synch limit reached");
    else
        prefix = QStringLiteral("Synchronization limits have been reached");
    return prefix + QStringLiteral(". Retry after ")
           + block.retryAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char('.');
}

std::optional<qint64> QuotaBlocks::asPositiveInt(const services::Json &value)
{
    const std::optional<qint64> number = services::wire::asOptionalInt(value);
    if (!number || *number < 1)
        return std::nullopt;
    return number;
}

std::optional<QDateTime> QuotaBlocks::parseDateTime(const services::Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    // The form with milliseconds is tried first, then the plain one.
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

} // namespace ondrel::state
