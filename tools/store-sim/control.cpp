/*
 * Routes requests under "/__sim/" to Store operations by the rest of the path and the HTTP method:
 * replacing the catalogue, listing, adding and removing fault rules, reading and clearing the
 * request log, and advancing the clock. Bodies are parsed as JSON without exceptions. Malformed or
 * ill-shaped input gets a 400 with an {"error": ...} object, and unknown rules or operations get a
 * 404. Changes that return nothing answer 204 with an empty body.
 */
#include "tools/store-sim/control.hpp"

#include <charconv>

#include <httplib.h>

#include "tools/store-sim/store.hpp"

namespace store_sim {
namespace {

// Control refusals use a bare {"error": message} object, not the problem-details form of the
// tenant's API.
Answer refused(int status, const std::string& message)
{
    return json_answer(status, { { "error", message } });
}

Answer done()
{
    Answer answer;
    answer.status = 204;
    return answer;
}

std::optional<json> body_json(const httplib::Request& request)
{
    // The false argument makes parse return a discarded value instead of throwing, so a malformed
    // body becomes a 400 rather than an exception.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded())
        return std::nullopt;
    return body;
}

} // namespace

Answer control_answer(Store& store, const httplib::Request& request)
{
    // Expects a path that begins with "/__sim/"; what remains, such as "faults/3", is what gets
    // matched below.
    const std::string_view path = std::string_view(request.path).substr(std::string_view("/__sim/").size());
    const std::string& method = request.method;

    if (path == "catalogue" && method == "PUT") {
        const auto body = body_json(request);
        if (!body)
            return refused(400, "the catalogue is not JSON");
        if (auto replaced = store.replace_catalogue(*body); !replaced)
            return refused(400, replaced.error());
        return done();
    }
    if (path == "faults") {
        if (method == "GET")
            return json_answer(200, { { "faults", store.faults() } });
        if (method == "DELETE") {
            store.remove_fault(0);
            return done();
        }
        if (method == "POST") {
            const auto body = body_json(request);
            if (!body)
                return refused(400, "the rule is not JSON");
            const auto id = store.add_fault(*body);
            if (!id)
                return refused(400, id.error());
            return json_answer(201, { { "id", *id } });
        }
    }
    if (path.starts_with("faults/") && method == "DELETE") {
        const std::string_view text = path.substr(7);
        int id = 0;
        // The whole remainder must be the digits of a positive int. "faults/3" removes rule 3,
        // while "faults/3x", "faults/0" or an id the store does not hold all answer 404.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (error != std::errc {} || end != text.data() + text.size() || id < 1 || !store.remove_fault(id))
            return refused(404, "no such rule");
        return done();
    }
    if (path == "requests") {
        if (method == "GET")
            return json_answer(200, { { "requests", store.requests() } });
        if (method == "DELETE") {
            store.clear_requests();
            return done();
        }
    }
    if (path == "clock" && method == "POST") {
        const auto body = body_json(request);
        if (!body || !body->is_object() || !body->contains("advance") || !(*body)["advance"].is_number_integer())
            return refused(400, "the body must be {\"advance\": seconds}");
        // The reply carries what advance_clock returns, under "now".
        return json_answer(200, { { "now", store.advance_clock((*body)["advance"].get<std::int64_t>()) } });
    }
    return refused(404, "no such control operation");
}

} // namespace store_sim
