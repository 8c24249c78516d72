/*
 * Serves a loopback HTTPS store whose answers a test sets per path, and records each GET and POST
 * it receives. Both methods go to dispatch. dispatch records the request and looks up the handler
 * under the same mutex that answer, handle, received and count take. A test may therefore rescript
 * or inspect the store while the server thread serves. The static helpers build the token and
 * sign-in JSON shapes that tests use as bodies.
 */
#include "tests/support/scripted_store.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace test_support {
namespace {

std::string base64url(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        // Fewer than 6 bits are left pending between bytes, so the 32-bit accumulator never drops
        // bits still to be written. One input byte gives one character here and a second,
        // zero-padded, after the loop, with no "=" padding.
        while (count >= 6) {
            count -= 6;
            out += alphabet[(bits >> count) & 0x3F];
        }
    }
    if (count > 0)
        out += alphabet[(bits << (6 - count)) & 0x3F];
    return out;
}

} // namespace

ScriptedStore::ScriptedStore()
{
    // The server is started only after the routes exist, so no request arrives before dispatch is
    // in place.
    const auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { this->dispatch(req, res); };
    m_server.routes().Get(".*", dispatch);
    m_server.routes().Post(".*", dispatch);
    m_server.start();
}

void ScriptedStore::answer(const std::string& path, Answer answer)
{
    handle(path, [answer](const httplib::Request&, httplib::Response& res) {
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            res.set_header(name, value);
        res.set_content(answer.body, answer.content_type);
    });
}

void ScriptedStore::handle(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

std::vector<ScriptedStore::Received> ScriptedStore::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

int ScriptedStore::count(std::string_view path) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::ranges::count_if(m_received, [&](const Received& r) { return r.path == path; }));
}

void ScriptedStore::dispatch(const httplib::Request& req, httplib::Response& res)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back({ req.method, req.path, req.target, req.body, { req.headers.begin(), req.headers.end() } });
        // The handler is copied out so it runs after the lock is released. A handler that itself
        // calls answer or count therefore does not deadlock on the non-recursive mutex.
        if (auto it = m_handlers.find(req.path); it != m_handlers.end())
            handler = it->second;
    }
    if (handler) {
        handler(req, res);
    } else {
        res.status = 404;
        res.set_content(R"({"title":"Not Found"})", "application/json");
    }
}

std::string ScriptedStore::access_token(std::uint64_t expires, std::string_view salt)
{
    return base64url(R"({"alg":"RS256","typ":"JWT"})") + "." + base64url(nlohmann::json { { "exp", expires } }.dump()) + "."
        + base64url(salt);
}

std::string ScriptedStore::identity_answer(const std::string& access, const std::string& refresh, const std::string& id,
                                           const std::string& email, const std::string& name)
{
    return nlohmann::json {
        { "accessToken", access }, { "refreshToken", refresh }, { "id", id }, { "email", email }, { "name", name }, { "extra", 1 }
    }.dump();
}

} // namespace test_support
