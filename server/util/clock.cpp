#include "util/clock.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ondrel::server {

std::int64_t SystemClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

FileClock::FileClock(std::filesystem::path file) : m_file(std::move(file)) {}

std::int64_t FileClock::nowMs() const
{
    std::ifstream in(m_file);
    std::string text;
    if (!in || !std::getline(in, text))
        throw std::runtime_error("test clock file is unreadable: " + m_file.string());
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception &) {
        throw std::runtime_error("test clock file holds no number: " + m_file.string());
    }
    return value;
}

namespace {
std::tm utcTm(std::int64_t ms)
{
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}
} // namespace

std::string isoUtcFromMs(std::int64_t ms)
{
    const std::tm tm = utcTm(ms);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::int64_t nextUtcMidnightMs(std::int64_t ms)
{
    constexpr std::int64_t day = 86'400'000;
    const std::int64_t floorDay = (ms >= 0 ? ms / day : (ms - day + 1) / day) * day;
    return floorDay + day;
}

std::string utcDayFromMs(std::int64_t ms)
{
    const std::tm tm = utcTm(ms);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

} // namespace ondrel::server
