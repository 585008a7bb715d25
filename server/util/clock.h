#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace ondrel::server {

// The service's source of wall-clock time. Domain code takes a Clock& and never reads the
// system time itself, so expiries, cooldowns and daily quotas are tested by moving time.
// Thread-safe: called from every request thread.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch, UTC.
    virtual std::int64_t nowMs() const = 0;
    std::int64_t nowSeconds() const { return nowMs() / 1000; }
};

class SystemClock final : public Clock
{
public:
    std::int64_t nowMs() const override;
};

// Test clock: reads the time (decimal milliseconds since the epoch) from a file on every call,
// so a test moves the service's time by rewriting the file. Only made when the service is
// started with the explicit `--test-clock FILE` flag, which logs a warning at start.
// An unreadable or malformed file throws (a request fails with 500) rather than falling back
// to the real time silently.
class FileClock final : public Clock
{
public:
    explicit FileClock(std::filesystem::path file);
    std::int64_t nowMs() const override;

private:
    std::filesystem::path m_file;
};

// "2026-12-15T08:00:00Z" (whole seconds, UTC).
std::string isoUtcFromMs(std::int64_t ms);
// The next UTC midnight strictly after `ms`, in ms since the epoch.
std::int64_t nextUtcMidnightMs(std::int64_t ms);
// The UTC day of `ms` as "YYYY-MM-DD".
std::string utcDayFromMs(std::int64_t ms);

} // namespace ondrel::server
