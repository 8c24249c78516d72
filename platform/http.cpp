#include "platform/http.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace platform::http {
namespace {

bool same_letters(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> parse_length(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool global_ready()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// The state of one exchange, shared with libcurl's callbacks.
struct Exchange {
    CURL* curl;
    const ResponseHandler& handler;
    ResponseHead head;
    bool head_delivered { false };
    bool stopped { false };
};

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto& x = *static_cast<Exchange*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after an interim 1xx one): forget what the last one said.
        x.head = ResponseHead {};
        return n;
    }
    if (trim(line).empty()) {
        long status = 0;
        curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
        // Interim answers (100 Continue) are the transfer's business; the final head goes on.
        if (status >= 200) {
            x.head.status = static_cast<unsigned>(status);
            x.head_delivered = true;
            if (x.handler.head && x.handler.head(x.head) == Flow::Stop) {
                x.stopped = true;
                return 0;
            }
        }
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return n;
    std::string name(trim(line.substr(0, colon)));
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-length")
        x.head.content_length = parse_length(value);
    else if (name == "transfer-encoding")
        x.head.content_length.reset();
    x.head.headers.emplace_back(std::move(name), std::string(value));
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto& x = *static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (x.handler.chunk && x.handler.chunk(std::span<const char>(data, n)) == Flow::Stop) {
        x.stopped = true;
        return 0;
    }
    return n;
}

struct EasyFree {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

} // namespace

std::optional<std::string_view> ResponseHead::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (same_letters(key, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

// Transfer handles whose exchanges have ended, each with the connections it keeps open. A handle
// is taken by one exchange at a time and given back when the exchange ends, so a connection is
// never shared by two exchanges; libcurl itself checks that a kept connection is still alive and
// fits the next request (same host, port and TLS settings) before it uses it.
class Client::ConnectionPool {
public:
    ~ConnectionPool()
    {
        for (CURL* curl : m_idle)
            curl_easy_cleanup(curl);
    }

    std::unique_ptr<CURL, EasyFree> take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                CURL* curl = m_idle.back();
                m_idle.pop_back();
                return std::unique_ptr<CURL, EasyFree>(curl);
            }
        }
        return std::unique_ptr<CURL, EasyFree>(curl_easy_init());
    }

    void give_back(std::unique_ptr<CURL, EasyFree> curl)
    {
        // Forgets the ended exchange's options and callbacks (which point at its own, ended, state)
        // and keeps its connections.
        curl_easy_reset(curl.get());
        std::lock_guard lock(m_mutex);
        if (m_idle.size() < max_idle)
            m_idle.push_back(curl.release());
    }

private:
    // Enough for every exchange that one command runs at once (17 prerelease probes).
    static constexpr std::size_t max_idle = 32;
    std::mutex m_mutex;
    std::vector<CURL*> m_idle;
};

std::expected<Client, Failure> Client::create(ClientSettings settings)
{
    if (!global_ready() || settings.roots_pem.empty())
        return std::unexpected(Failure::Transport);
    return Client(std::move(settings), std::make_shared<ConnectionPool>());
}

std::expected<Ending, Failure> Client::send(const Request& request, const ResponseHandler& handler) const
{
    // libcurl reads the address as a C string: one holding a NUL would go out cut short, as another
    // address than the one asked for (and checked).
    if (request.url.find('\0') != std::string::npos)
        return std::unexpected(Failure::Transport);
    struct Lease {
        ConnectionPool& pool;
        std::unique_ptr<CURL, EasyFree> easy;
        ~Lease()
        {
            if (easy)
                pool.give_back(std::move(easy));
        }
    } lease { *m_pool, m_pool->take() };
    if (!lease.easy)
        return std::unexpected(Failure::Transport);
    CURL* curl = lease.easy.get();

    curl_slist* raw_headers = nullptr;
    for (const auto& line : request.headers)
        raw_headers = curl_slist_append(raw_headers, line.c_str());
    // Bodies go out at once; no waiting for a "100 Continue" that a server may never send.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    std::unique_ptr<curl_slist, ListFree> headers(raw_headers);
    if (!headers)
        return std::unexpected(Failure::Transport);

    curl_blob roots { const_cast<char*>(m_settings.roots_pem.data()), m_settings.roots_pem.size(), CURL_BLOB_NOCOPY };
    Exchange exchange { curl, handler, {}, false, false };

    bool ok = true;
    const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK; };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    // A proxy's answer to CONNECT is not the server's head; only the server's is handed over.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_USERAGENT, m_settings.user_agent.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_settings.connect_timeout.count()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.stall_timeout.count() > 0) {
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    }
    // Only the given roots: no bundle file and no folder of the system's trust store.
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_CAINFO_BLOB, &roots);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, &exchange);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, &exchange);
    if (request.method == Method::Post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDS, request.body.data());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    if (!ok)
        return std::unexpected(Failure::Transport);

    const CURLcode result = curl_easy_perform(curl);
    if (exchange.stopped)
        return Ending::Stopped;
    if (result != CURLE_OK)
        return std::unexpected(exchange.head_delivered ? Failure::Body : Failure::Transport);
    if (!exchange.head_delivered) {
        // Nothing but interim answers came; hand over the last status so the caller can judge it.
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        exchange.head.status = static_cast<unsigned>(status);
        if (handler.head && handler.head(exchange.head) == Flow::Stop)
            return Ending::Stopped;
    }
    return Ending::Complete;
}

LimitedResponse send_limited(const Client& client, const Request& request, std::size_t limit)
{
    LimitedResponse response { Ending::Complete, 0, {}, false };
    const ResponseHandler handler {
        [&](const ResponseHead& head) {
            response.status = head.status;
            return Flow::Continue;
        },
        [&](std::span<const char> chunk) {
            if (response.body.size() + chunk.size() > limit) {
                response.over_limit = true;
                return Flow::Stop;
            }
            response.body.append(chunk.data(), chunk.size());
            return Flow::Continue;
        },
    };
    response.ending = client.send(request, handler);
    return response;
}

} // namespace platform::http
