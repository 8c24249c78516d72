/*
 * Simulates an update feed. control stores one offer, or none, under a mutex; feed returns that
 * offer; archive serves package files from the packages folder. An offer is either a raw text sent
 * verbatim, or a document built from version, notes, pub_date and a map that gives each platform
 * key the same url-and-signature entry. The url points back at this server's archive path. For a
 * tampered offer, requests for its file get a copy with one bit changed instead of the file
 * itself.
 */
#include "tools/store-sim/hub_updates.hpp"

#include <fstream>
#include <sstream>

#include <httplib.h>

#include "tools/store-sim/catalogue.hpp"

namespace store_sim {

namespace {

using ordered = nlohmann::ordered_json;

// Control refusals use a bare {"error": ...} object, while feed and archive refusals use the
// problem-details form.
Answer refused(int status, const std::string& message)
{
    return json_answer(status, { { "error", message } });
}

Answer missing()
{
    return problem(404, "Not Found", "The requested resource does not exist.");
}

} // namespace

HubUpdateFeed::HubUpdateFeed(std::string origin, std::filesystem::path packages)
    : m_origin(std::move(origin)), m_packages(std::move(packages))
{
}

Answer HubUpdateFeed::feed(const httplib::Request& request) const
{
    if (request.method != "GET")
        return problem(405, "Method Not Allowed", "The feed is read with GET.");
    std::lock_guard lock(m_mutex);
    // With no offer, the feed answers 204 with no body.
    if (!m_offer) {
        Answer nothing;
        nothing.status = 204;
        return nothing;
    }
    // A raw feed is sent verbatim with status 200 and application/json, whether or not it parses
    // as JSON.
    if (m_offer->raw_feed) {
        Answer raw;
        raw.content_type = "application/json";
        raw.body = Body::text(*m_offer->raw_feed);
        return raw;
    }
    return json_answer(200, m_offer->document);
}

Answer HubUpdateFeed::archive(const httplib::Request& request) const
{
    if (request.method != "GET" && request.method != "HEAD")
        return problem(405, "Method Not Allowed", "Archives are read with GET.");
    // Expects a path that begins with archive_prefix. The remainder must be one plain name, so a
    // name containing a slash answers 404 and no path outside the packages folder is opened.
    const std::string file = request.path.substr(archive_prefix.size());
    if (!plain_file_name(file))
        return missing();
    bool tamper = false;
    {
        // The tamper decision is made under the lock, and the file is read after the lock is
        // released.
        std::lock_guard lock(m_mutex);
        tamper = m_offer && m_offer->tamper && m_offer->file == file;
    }
    Answer answer;
    answer.content_type = "application/gzip";
    if (!tamper) {
        // An untampered file is sent from an open descriptor; a missing or non-regular file
        // answers 404.
        auto body = Body::file(m_packages / file);
        if (!body)
            return missing();
        answer.body = std::move(*body);
        return answer;
    }
    // The same size with one byte changed in the middle: only the signature can tell.
    std::ifstream in(m_packages / file, std::ios::binary);
    if (!in)
        return missing();
    std::ostringstream content;
    content << in.rdbuf();
    std::string bytes = content.str();
    // For a 9-byte file, the lowest bit of the byte at index 4 is flipped. An empty file is sent
    // unchanged.
    if (!bytes.empty())
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    answer.body = Body::text(std::move(bytes));
    return answer;
}

Answer HubUpdateFeed::control(const httplib::Request& request)
{
    if (request.method == "DELETE") {
        std::lock_guard lock(m_mutex);
        m_offer.reset();
        Answer done;
        done.status = 204;
        return done;
    }
    if (request.method != "PUT")
        return refused(405, "PUT offers a release, DELETE withdraws it");
    // With false, parse returns a discarded value instead of throwing on malformed JSON.
    const ordered body = ordered::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return refused(400, "the offer is not a JSON object");

    Offer offer;
    // When rawFeed is present, every other key of the body is ignored.
    if (auto raw = body.find("rawFeed"); raw != body.end()) {
        if (!raw->is_string())
            return refused(400, "\"rawFeed\" must be a text");
        offer.raw_feed = raw->get<std::string>();
    } else {
        const auto version = body.find("version");
        const auto file = body.find("file");
        const auto signature = body.find("signature");
        if (version == body.end() || !version->is_string() || file == body.end() || !file->is_string()
            || !plain_file_name(file->get<std::string>()) || signature == body.end() || !signature->is_string())
            return refused(400, "an offer needs \"version\", \"file\" (a plain name) and \"signature\"");
        offer.file = file->get<std::string>();
        if (auto tamper = body.find("tamper"); tamper != body.end()) {
            if (!tamper->is_boolean())
                return refused(400, "\"tamper\" must be true or false");
            offer.tamper = tamper->get<bool>();
        }
        // Without platforms, the offer lists the two default keys; a given platforms value
        // replaces them.
        ordered platforms = ordered::array({ "darwin-x86_64", "linux-x86_64" });
        if (auto listed = body.find("platforms"); listed != body.end())
            platforms = *listed;
        // Every platform shares this one entry, whose url is origin, then archive_prefix, then the
        // file name.
        const ordered entry = { { "url", m_origin + std::string(archive_prefix) + offer.file },
                                { "signature", *signature } };
        // When the body leaves them out, notes defaults to null and pub_date to a fixed timestamp.
        // Both are copied as given, so only version is checked to be a string.
        offer.document = { { "version", *version },
                           { "notes", body.value("notes", ordered(nullptr)) },
                           { "pub_date", body.value("pub_date", ordered("2026-12-16T12:00:00Z")) },
                           { "platforms", ordered::object() } };
        // Each listed element must be a string; a refused element leaves the current offer in
        // place.
        for (const auto& platform : platforms) {
            if (!platform.is_string())
                return refused(400, "\"platforms\" must be a list of platform keys");
            offer.document["platforms"][platform.get<std::string>()] = entry;
        }
    }
    // The old offer is replaced only after the whole body has passed its checks.
    std::lock_guard lock(m_mutex);
    m_offer = std::move(offer);
    Answer done;
    done.status = 204;
    return done;
}

} // namespace store_sim
