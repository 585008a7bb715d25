#pragma once

// A real HTTP server on a loopback port whose answers a test scripts per method and path
// (one answer, or answers in turn of which the last one stays). It records every request it
// receives; an answer may be held back until the test releases it, all at once or one by one
// (a service that does not answer in time). Handlers run on the server's threads.
#include <httplib.h>

#include <QString>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ondrel::test {

class ScriptedService
{
public:
    struct Request
    {
        std::string method;
        std::string path;
        std::multimap<std::string, std::string> query;
        std::string body;
        std::multimap<std::string, std::string, httplib::detail::ci> headers;

        std::string queryValue(const std::string &name) const
        {
            const auto it = query.find(name);
            return it == query.end() ? std::string() : it->second;
        }
        std::string header(const std::string &name) const
        {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    struct Answer
    {
        int status = 200;
        std::string body = "{}";
        bool held = false; // wait until release() before answering
    };

    ScriptedService()
    {
        const auto handler = [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); };
        m_server.Get(".*", handler);
        m_server.Post(".*", handler);
        m_server.Put(".*", handler);
        m_server.Delete(".*", handler);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }

    ~ScriptedService()
    {
        release();
        m_server.stop();
        m_thread.join();
    }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

    void answer(const std::string &method, const std::string &path, Answer answer)
    {
        answerInTurn(method, path, {std::move(answer)});
    }
    void answer(const std::string &method, const std::string &path, int status, std::string body)
    {
        answer(method, path, Answer{status, std::move(body), false});
    }

    // The answers to the next requests, one each; the last one answers every later request.
    void answerInTurn(const std::string &method, const std::string &path, std::vector<Answer> answers)
    {
        std::lock_guard lock(m_mutex);
        m_answers[method + ' ' + path] = std::deque<Answer>(answers.begin(), answers.end());
    }

    // Lets one held answer go (the next one to be held, when none is waiting).
    void releaseOne()
    {
        std::lock_guard lock(m_mutex);
        ++m_releases;
        m_changed.notify_all();
    }
    // Answers being held back now.
    int heldCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }

    // Lets every held answer go, now and from now on.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    std::vector<Request> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    int count(const std::string &method, const std::string &path) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const Request &r : m_requests)
            n += r.method == method && r.path == path ? 1 : 0;
        return n;
    }

private:
    void handle(const httplib::Request &req, httplib::Response &res)
    {
        std::unique_lock lock(m_mutex);
        m_requests.push_back({req.method,
                              req.path,
                              {req.params.begin(), req.params.end()},
                              req.body,
                              {req.headers.begin(), req.headers.end()}});
        Answer answer{404, R"({"error":"Not found"})", false};
        if (const auto it = m_answers.find(req.method + ' ' + req.path); it != m_answers.end() && !it->second.empty()) {
            answer = it->second.front();
            if (it->second.size() > 1)
                it->second.pop_front();
        }
        if (answer.held) {
            ++m_held;
            m_changed.wait(lock, [this] { return m_released || m_releases > 0; });
            if (!m_released)
                --m_releases;
            --m_held;
        }
        res.status = answer.status;
        res.set_content(answer.body, "application/json");
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::deque<Answer>> m_answers;
    std::vector<Request> m_requests;
    bool m_released = false;
    int m_releases = 0; // single releases not yet taken by a held answer
    int m_held = 0;
};

} // namespace ondrel::test
