/*
 * Holds answer bodies either as in-memory text or as an open file descriptor read with pread, and
 * writes answers into cpp-httplib responses through content providers. deliver copies the status
 * and headers, then gives a shared Sending state to a provider lambda that the server calls again
 * and again with the next offset. Each call writes at most one 64 KiB piece and stops early at
 * pause and cut points. Bytes past the body's end are padded with spaces, and pauses wait on the
 * StopSignal.
 */
#include "tools/store-sim/delivery.hpp"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

namespace store_sim {

// Copies of a Body share one Source, whose destructor closes the descriptor when the last copy
// goes.
struct Body::Source {
    std::string text;
    int fd { -1 };
    std::uint64_t size { 0 };

    ~Source()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

Body Body::text(std::string content)
{
    Body body;
    body.m_source = std::make_shared<Source>();
    body.m_source->size = content.size();
    body.m_source->text = std::move(content);
    return body;
}

std::optional<Body> Body::file(const std::filesystem::path& path)
{
    // O_NOFOLLOW refuses a symbolic link as the final component, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    Body body;
    // The Source owns the descriptor before fstat runs, so the early return below still closes it
    // through the destructor.
    body.m_source = std::make_shared<Source>();
    body.m_source->fd = fd;
    struct stat info {};
    // Directories and other non-regular files are refused even when open succeeded.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    body.m_source->size = std::uint64_t(info.st_size);
    return body;
}

std::uint64_t Body::size() const
{
    return m_source->size;
}

std::size_t Body::read(std::uint64_t offset, char* out, std::size_t count) const
{
    if (offset >= m_source->size)
        return 0;
    // The count is clipped to what remains: with size 10, offset 8 and count 5, two bytes are
    // copied.
    count = std::size_t(std::min<std::uint64_t>(count, m_source->size - offset));
    if (m_source->fd < 0) {
        std::memcpy(out, m_source->text.data() + offset, count);
        return count;
    }
    std::size_t done = 0;
    // pread takes its own offset and leaves any file position alone. The loop retries partial
    // reads and stops at an error or end of file, returning fewer bytes.
    while (done < count) {
        const ssize_t got = ::pread(m_source->fd, out + done, count - done, off_t(offset + done));
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

namespace {

// The most bytes one provider call writes, and the size of each Sending's buffer.
constexpr std::size_t piece_size = 64 * 1024;

// The state of one body on its way out, shared by the calls of the content provider.
struct Sending {
    Body body;
    Delivery delivery;
    std::uint64_t total;
    bool paused { false };
    StopSignal* stop;
    std::optional<std::uint64_t> next_pause; // where the next pause falls, if any
    std::vector<char> buffer = std::vector<char>(piece_size);

    // Sends the next piece from `offset`. False drops the connection: a cut body, a stop, a
    // client that went away.
    bool send_from(std::uint64_t offset, httplib::DataSink& sink)
    {
        if (delivery.cut_after && offset >= *delivery.cut_after)
            return false;
        // A single pause sets paused so it happens once. A repeating pause moves next_pause
        // forward by pause_after instead, for example from 100000 to 200000. A stop during the
        // wait drops the connection.
        if (next_pause && !paused && offset >= *next_pause) {
            if (delivery.pause_repeat)
                next_pause = *next_pause + *delivery.pause_after;
            else
                paused = true;
            if (!stop->wait_for(delivery.pause))
                return false;
        }
        // A piece never runs past a pause or cut point, so exactly that many bytes go out first.
        std::uint64_t end = std::min<std::uint64_t>(total, offset + piece_size);
        // With pause_after 100000, the pieces are 0–65536 and 65536–100000. The call at 100000
        // pauses, then sends 100000–165536.
        for (auto mark : { next_pause, delivery.cut_after })
            if (mark && *mark > offset)
                end = std::min(end, *mark);
        const std::size_t count = std::size_t(end - offset);
        const std::size_t from_body = body.read(offset, buffer.data(), count);
        // Past the end of the body lies the padding; a short read of a file ends the answer.
        if (from_body < count && offset + from_body < body.size())
            return false;
        // The bytes from from_body up to count are the padding toward pad_to, written as spaces.
        std::fill(buffer.begin() + std::ptrdiff_t(from_body), buffer.begin() + std::ptrdiff_t(count), ' ');
        // A failed write ends the provider with false.
        return sink.write(buffer.data(), count);
    }
};

} // namespace

Answer json_answer(int status, const nlohmann::ordered_json& body)
{
    Answer answer;
    answer.status = status;
    answer.content_type = "application/json";
    answer.body = Body::text(body.dump());
    return answer;
}

Answer problem(int status, std::string_view title, std::string_view detail)
{
    Answer answer = json_answer(status, { { "type", "about:blank" }, { "title", title }, { "status", status }, { "detail", detail } });
    answer.content_type = "application/problem+json";
    return answer;
}

void deliver(httplib::Response& response, Answer answer, const Delivery& delivery, StopSignal& stop)
{
    response.status = answer.status;
    for (auto& [name, value] : answer.headers)
        response.set_header(name, value);

    // With no delivery switch set and an empty body, no content provider is installed and the
    // response goes out with no body.
    const bool plain = !delivery.chunked && !delivery.pad_to && !delivery.pause_after && !delivery.cut_after;
    if (answer.body.size() == 0 && plain)
        return;

    // The state sits in a shared_ptr captured by the provider lambda, so it lives as long as the
    // server keeps the provider, beyond the return of deliver.
    auto sending = std::make_shared<Sending>();
    // The total includes padding: a 10-byte body with pad_to 64 sends 64 bytes, 54 of them spaces.
    // A pad_to below the body size changes nothing.
    sending->total = std::max<std::uint64_t>(answer.body.size(), delivery.pad_to.value_or(0));
    sending->body = std::move(answer.body);
    sending->delivery = delivery;
    sending->next_pause = delivery.pause_after;
    // Only a pointer is kept, so the StopSignal must outlive the sending of the body.
    sending->stop = &stop;
    const std::string type = answer.content_type.empty() ? "application/octet-stream" : answer.content_type;

    if (delivery.chunked) {
        response.set_chunked_content_provider(type, [sending](std::size_t offset, httplib::DataSink& sink) {
            // The chunked provider reports the end itself once the total is reached, while the
            // fixed-length provider below is given the total up front as its content length.
            if (offset >= sending->total) {
                sink.done();
                return true;
            }
            return sending->send_from(offset, sink);
        });
    } else {
        response.set_content_provider(std::size_t(sending->total), type,
                                      [sending](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          return sending->send_from(offset, sink);
                                      });
    }
}

} // namespace store_sim
