#include "app/src/moonbase_hub/prerelease.hpp"

#include "app/src/moonbase_hub/download_choice.hpp"

namespace orvane_hub::moonbase_hub {

namespace {

bool text_equals(const nlohmann::json& record, const char* key, std::string_view expected)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

bool is_true(const nlohmann::json& record, const char* key)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

bool offered_prerelease(const nlohmann::json& answer, std::string_view id, std::string_view version)
{
    return answer.is_object() && text_equals(answer, "id", id) && text_equals(answer, "version", version)
        && is_true(answer, "prerelease") && is_true(answer, "downloadsAllowed") && mac_download(answer) != nullptr;
}

} // namespace orvane_hub::moonbase_hub
