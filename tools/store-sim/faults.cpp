/*
 * Turns a JSON fault rule into a FaultRule and decides whether a rule applies to a request.
 * parse_fault rejects unknown keys and checks each member's type and range in turn, returning the
 * first problem as text. It fills in defaults: a 302 for a redirect without a status, and a
 * content type that follows the body's JSON kind. It refuses rules that would change nothing.
 * matches compares the method, an exact or prefix path and a query substring, and it stops
 * matching once hits reaches times.
 */
#include "tools/store-sim/faults.hpp"

#include <algorithm>
#include <initializer_list>

namespace store_sim {
namespace {

using Fault = std::unexpected<std::string>;

std::expected<std::optional<std::uint64_t>, std::string> count_member(const json& rule, const char* key)
{
    auto it = rule.find(key);
    if (it == rule.end())
        return std::optional<std::uint64_t> {};
    if (!it->is_number_unsigned())
        return Fault(std::string(key) + " must be a non-negative integer");
    return std::optional<std::uint64_t> { it->get<std::uint64_t>() };
}

} // namespace

bool FaultRule::matches(std::string_view request_method, std::string_view request_path, std::string_view request_query) const
{
    // matches is const and only reads hits, so hits must rise elsewhere for times to take effect.
    if (times && hits >= *times)
        return false;
    if (method && *method != request_method)
        return false;
    if (path_prefix ? !request_path.starts_with(path) : request_path != path)
        return false;
    // The query test is a plain substring search of the raw query, so "a=1" also matches
    // "aa=1&b=2".
    return !query || request_query.find(*query) != std::string_view::npos;
}

std::expected<FaultRule, std::string> parse_fault(const json& rule)
{
    static constexpr std::string_view known[] = {
        "method", "path", "query", "times", "status", "body", "contentType", "headers", "redirect",
        "delayMs", "chunked", "padTo", "pauseAfter", "pauseMs", "pauseRepeat", "cutAfter",
    };
    if (!rule.is_object())
        return Fault("a fault rule must be a JSON object");
    // Any key outside the known list rejects the whole rule, so a misspelt switch is reported
    // rather than ignored.
    for (const auto& [key, value] : rule.items())
        if (std::find(std::begin(known), std::end(known), key) == std::end(known))
            return Fault("unknown key \"" + key + "\"");

    FaultRule fault;
    // source keeps the rule exactly as given, before any of the defaults below are applied.
    fault.source = rule;
    auto path = rule.find("path");
    if (path == rule.end() || !path->is_string() || path->get<std::string>().empty())
        return Fault("path must be a non-empty string (a trailing * matches every path it begins)");
    fault.path = path->get<std::string>();
    // One trailing * is removed and makes the rule a prefix match. "*" alone leaves an empty
    // prefix, which matches every path.
    if (fault.path.ends_with('*')) {
        fault.path.pop_back();
        fault.path_prefix = true;
    }
    // A path beginning with "/__sim/" is refused, whether it is exact or a prefix.
    if (fault.path.starts_with("/__sim/"))
        return Fault("the control endpoint has no faults");

    for (const char* key : { "method", "query", "contentType", "redirect" }) {
        auto it = rule.find(key);
        if (it == rule.end())
            continue;
        if (!it->is_string())
            return Fault(std::string(key) + " must be a string");
        const std::string value = it->get<std::string>();
        if (std::string_view(key) == "method")
            fault.method = value;
        else if (std::string_view(key) == "query")
            fault.query = value;
        else if (std::string_view(key) == "contentType")
            fault.content_type = value;
        else
            fault.redirect = value;
    }

    auto times = count_member(rule, "times");
    auto status = count_member(rule, "status");
    auto delay = count_member(rule, "delayMs");
    auto pad = count_member(rule, "padTo");
    auto pause_after = count_member(rule, "pauseAfter");
    auto pause = count_member(rule, "pauseMs");
    auto cut = count_member(rule, "cutAfter");
    // All seven counts are read before any is checked, and the first error in this order is
    // reported: a bad times is named before a bad cutAfter.
    for (const auto* member : { &times, &status, &delay, &pad, &pause_after, &pause, &cut })
        if (!*member)
            return Fault(member->error());
    // times is clamped to one billion so that it fits an int.
    if (*times)
        fault.times = int(std::min<std::uint64_t>(**times, 1'000'000'000));
    if (*status) {
        if (**status < 100 || **status > 599)
            return Fault("status must be between 100 and 599");
        fault.status = int(**status);
    }
    // A redirect without a status gets 302. A given status must then be 3xx, so a redirect with
    // status 200 is refused.
    if (fault.redirect) {
        fault.status = fault.status.value_or(302);
        if (*fault.status < 300 || *fault.status > 399)
            return Fault("a redirect needs a 3xx status");
    }
    fault.delay = std::chrono::milliseconds(delay->value_or(0));
    fault.delivery.pad_to = *pad;
    fault.delivery.pause_after = *pause_after;
    fault.delivery.pause = std::chrono::milliseconds(pause->value_or(0));
    fault.delivery.cut_after = *cut;
    // pauseAfter and pauseMs must be both present or both absent; a pauseMs of 0 is accepted.
    if (fault.delivery.pause_after.has_value() != pause->has_value())
        return Fault("pauseAfter and pauseMs go together");
    if (auto repeat = rule.find("pauseRepeat"); repeat != rule.end()) {
        if (!repeat->is_boolean())
            return Fault("pauseRepeat must be true or false");
        // Each repeat adds pauseAfter to the next pause point, so a pauseAfter of 0 would leave
        // that point where it is.
        if (!fault.delivery.pause_after || *fault.delivery.pause_after == 0)
            return Fault("pauseRepeat needs a pauseAfter above 0");
        fault.delivery.pause_repeat = repeat->get<bool>();
    }

    if (auto chunked = rule.find("chunked"); chunked != rule.end()) {
        if (!chunked->is_boolean())
            return Fault("chunked must be true or false");
        fault.delivery.chunked = chunked->get<bool>();
    }
    if (auto body = rule.find("body"); body != rule.end()) {
        // The status may be given or defaulted from redirect above. A string body is sent as it
        // stands with text/plain; any other JSON value is sent as its dumped text with
        // application/json, unless contentType was given.
        if (!fault.status)
            return Fault("a body needs a status");
        if (body->is_string()) {
            fault.body = body->get<std::string>();
            if (fault.content_type.empty())
                fault.content_type = "text/plain";
        } else {
            fault.body = body->dump();
            if (fault.content_type.empty())
                fault.content_type = "application/json";
        }
    }
    if (auto headers = rule.find("headers"); headers != rule.end()) {
        if (!headers->is_object())
            return Fault("headers must be an object of strings");
        // Headers keep the order of the JSON object, and each value must be a string.
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string())
                return Fault("headers must be an object of strings");
            fault.headers.emplace_back(name, value.get<std::string>());
        }
    }

    // A rule with only matchers, a content type or redirect text, or delayMs 0 as its one switch,
    // fails here. A pauseAfter counts on its own.
    const bool acts = fault.status || fault.delay.count() > 0 || fault.delivery.chunked || fault.delivery.pad_to
        || fault.delivery.pause_after || fault.delivery.cut_after || !fault.headers.empty();
    if (!acts)
        return Fault("the rule changes nothing");
    return fault;
}

} // namespace store_sim
