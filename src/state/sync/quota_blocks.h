#pragma once

#include "services/sync/sync_api_exception.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

namespace ondrel::platform {
class Clock;
}

namespace ondrel::state {

struct AuthState;

struct QuotaBlockInfo
{
    std::optional<QString> code; // upper case
    QDateTime retryAt;           // local time
    bool operator==(const QuotaBlockInfo &) const = default;
};

// Until when the service refuses work, per account and vault (in memory; emptied on logout).
// UI thread.
class QuotaBlocks
{
public:
    explicit QuotaBlocks(platform::Clock &clock);

    // account (e-mail, else device uid) + "::" + vault id; the vault id alone without an
    // account part; none for an empty vault id.
    static std::optional<QString> scopeKey(const QString &vaultId, const AuthState &auth);
    // Registers the block of a 429 under the scope (when the scope is not none) and yields it.
    QuotaBlockInfo registerBlock(const services::SyncApiException &error, const std::optional<QString> &scope);
    // The block in force, or none (an expired block is removed).
    std::optional<QuotaBlockInfo> active(const std::optional<QString> &scope);
    void clear();

    // "<prefix of the code>. Retry after yyyy-MM-dd HH:mm." in local time.
    static QString retryMessage(const QuotaBlockInfo &block);

    // A whole number of at least 1 (integer, truncated number or decimal text); else none.
    static std::optional<qint64> asPositiveInt(const services::Json &value);
    // An ISO-8601 text (trimmed) in local time; else none.
    static std::optional<QDateTime> parseDateTime(const services::Json &value);

private:
    platform::Clock &m_clock;
    QHash<QString, QuotaBlockInfo> m_blocks;
};

} // namespace ondrel::state
