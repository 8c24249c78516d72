#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
struct Response;
}

namespace store_sim {

// Lets every deliberate wait (a slow answer, a paused body) end at once when the simulator stops.
class StopSignal {
public:
    // Waits for `duration`; false when the simulator is stopping.
    bool wait_for(std::chrono::milliseconds duration)
    {
        std::unique_lock lock(m_mutex);
        return !m_changed.wait_for(lock, duration, [this] { return m_stopping; });
    }
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping { false };
};

// How a body goes on the wire; the switches of a fault rule fill it.
struct Delivery {
    bool chunked { false };                     // no content length, chunked transfer coding
    std::optional<std::uint64_t> pad_to;        // spaces appended up to this many bytes
    std::optional<std::uint64_t> pause_after;   // bytes sent before the pause
    std::chrono::milliseconds pause { 0 };
    bool pause_repeat { false };                // pause again after every further pause_after bytes
    std::optional<std::uint64_t> cut_after;     // bytes sent before the connection is dropped
};

// A body held in memory or read from an open file as it is sent.
class Body {
public:
    static Body text(std::string content);
    // Opens the file now, so a file replaced meanwhile is still sent whole; none when it cannot.
    static std::optional<Body> file(const std::filesystem::path&);

    std::uint64_t size() const;
    // Copies up to `count` bytes from `offset`; fewer only at the end or on a read error.
    std::size_t read(std::uint64_t offset, char* out, std::size_t count) const;

private:
    struct Source;
    std::shared_ptr<Source> m_source;
};

// A complete answer before it is written: status, headers and body.
struct Answer {
    int status { 200 };
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content_type;
    Body body = Body::text({});
};

Answer json_answer(int status, const nlohmann::ordered_json& body);
// A refusal in the problem-details form that the tenant's API uses.
Answer problem(int status, std::string_view title, std::string_view detail);

// Writes the answer into the server's response, applying the delivery switches while the body
// is sent.
void deliver(httplib::Response&, Answer, const Delivery&, StopSignal&);

} // namespace store_sim
