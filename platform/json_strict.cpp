#include "platform/json_strict.hpp"

#include <utility>
#include <vector>

namespace platform::json_strict {

namespace {

using Json = nlohmann::ordered_json;
// ordered_map is a vector of pairs underneath; appending through the vector keeps a repeated key
// that the map's own insertion would fold into the first one.
using Members = std::vector<std::pair<const std::string, Json>>;

// Builds the document from parser events, appending object members instead of inserting them.
class RepeatKeepingBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit RepeatKeepingBuilder(Json& root) : m_root(root) {}

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    bool string(string_t& v) override { return put(std::move(v)); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override
    {
        m_key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override
    {
        m_error = e.what();
        return false;
    }

    const std::string& error() const noexcept { return m_error; }

private:
    // Places `value` where the parser stands and answers the slot it now occupies.
    Json* place(Json value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        auto& members = static_cast<Members&>(parent.get_ref<Json::object_t&>());
        members.emplace_back(std::move(m_key), std::move(value));
        return &members.back().second;
    }

    template <class V>
    bool put(V&& v)
    {
        place(Json(std::forward<V>(v)));
        return true;
    }

    // Only the innermost open container grows, so the pointers to the open ones stay valid.
    bool open(Json container)
    {
        m_open.push_back(place(std::move(container)));
        return true;
    }

    bool close()
    {
        m_open.pop_back();
        return true;
    }

    Json& m_root;
    std::vector<Json*> m_open;
    std::string m_key;
    std::string m_error;
};

} // namespace

std::expected<nlohmann::ordered_json, Error> parse(std::string_view text)
{
    // The parser would pass over a UTF-8 byte-order mark in front of the value; only white space
    // may stand there.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(Error { "byte-order mark before the value" });
    Json root;
    RepeatKeepingBuilder builder(root);
    if (!Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, /*strict=*/true))
        return std::unexpected(Error { builder.error().empty() ? "invalid JSON" : builder.error() });
    return root;
}

std::expected<const nlohmann::ordered_json*, Error> only_member(const nlohmann::ordered_json& object,
                                                                std::string_view key)
{
    if (!object.is_object())
        return std::unexpected(Error { "expected an object" });
    const Json* found = nullptr;
    for (const auto& [name, value] : object.get_ref<const Json::object_t&>()) {
        if (name != key)
            continue;
        if (found)
            return std::unexpected(Error { "key \"" + std::string(key) + "\" given twice" });
        found = &value;
    }
    if (!found)
        return std::unexpected(Error { "key \"" + std::string(key) + "\" missing" });
    return found;
}

} // namespace platform::json_strict
