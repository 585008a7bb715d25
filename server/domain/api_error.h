#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace ondrel::server {

// The one failure type of the service's domain. The HTTP layer answers it with
// `status` and the body {"error": message, "code": code} plus the members of `extra`
// (e.g. "retry_after_seconds", "reset_at", "max_size_bytes"). Anything else thrown by a
// request becomes a 500 whose details go to the log only.
// Statuses used: 400 bad input, 401 no valid login, 404 unknown or foreign resource,
// 409 conflict, 413 body too large, 422 idempotency-key reuse, 429 limits and quotas,
// 502 upstream (SMTP) failure, 503 store busy.
class ApiError : public std::runtime_error
{
public:
    ApiError(int status, std::string code, const std::string &message, nlohmann::json extra = nlohmann::json::object())
        : std::runtime_error(message), m_status(status), m_code(std::move(code)), m_extra(std::move(extra))
    {}

    int status() const { return m_status; }
    const std::string &code() const { return m_code; }
    const nlohmann::json &extra() const { return m_extra; }

    // The answer body.
    nlohmann::json body() const
    {
        nlohmann::json b = m_extra.is_object() ? m_extra : nlohmann::json::object();
        b["error"] = what();
        b["code"] = m_code;
        return b;
    }

    static ApiError badRequest(const std::string &message, std::string code = "INVALID_REQUEST")
    {
        return ApiError(400, std::move(code), message);
    }
    static ApiError unauthorized(const std::string &message = "Authorization required.")
    {
        return ApiError(401, "UNAUTHORIZED", message);
    }
    static ApiError notFound(const std::string &message, std::string code = "NOT_FOUND")
    {
        return ApiError(404, std::move(code), message);
    }

private:
    int m_status;
    std::string m_code;
    nlohmann::json m_extra;
};

} // namespace ondrel::server
