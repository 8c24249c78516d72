/*
 * Implements the simulated store tenant behind a single request handler. handle sends control
 * paths to the control code. Otherwise it takes the first matching fault rule, then either lets
 * that rule replace the answer or routes the request to the identity, customer, package or
 * hub-update code, logs it, and delivers the reply with the fault's delivery settings. Sessions,
 * the refresh-token index, fault rules, the request log, the clock offset and the catalogue
 * pointer are shared between handler threads and guarded by m_mutex. Access tokens and
 * package-link signatures both come from m_signer, and every expiry is measured on the simulated
 * clock.
 */
#include "tools/store-sim/store.hpp"

#include "tools/store-sim/control.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <openssl/crypto.h>

#include <httplib.h>

namespace store_sim {
namespace {

constexpr std::string_view identity_prefix = "/api/customer/identity/";
constexpr std::string_view products_path = "/api/customer/inventory/products";
// The request log holds at most this many entries; log_request drops the oldest entry to make room
// for a new one.
constexpr std::size_t request_log_limit = 10000;
// Seconds a signed package link stays valid after it is issued, measured on the simulated clock.
constexpr std::int64_t package_link_lifetime = 900;

Answer not_found()
{
    return problem(404, "Not Found", "The requested resource does not exist.");
}

Answer method_not_allowed(std::string_view allowed)
{
    Answer answer = problem(405, "Method Not Allowed", "This resource does not support the method.");
    answer.headers.emplace_back("Allow", std::string(allowed));
    return answer;
}

// Returns everything after the first '?', or an empty view when there is none; for "/a?x=1&y" that
// is "x=1&y".
std::string_view raw_query(const std::string& target)
{
    const auto mark = target.find('?');
    return mark == std::string::npos ? std::string_view {} : std::string_view(target).substr(mark + 1);
}

// The query as the log shows it: token values are secrets and are left out.
std::string redacted_query(std::string_view query)
{
    std::string out;
    while (!query.empty()) {
        const auto end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        if (!out.empty())
            out += '&';
        // A pair is redacted only when it begins with token=, so "a=1&token=xyz" is logged as
        // "a=1&token=[redacted]".
        out += pair.starts_with("token=") ? "token=[redacted]" : std::string(pair);
        // Skips past the '&', clamped so that the last pair, which has no '&', empties the view
        // and ends the loop.
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return out;
}

bool accepts_json(const httplib::Request& request)
{
    // A request without an Accept header counts as accepting JSON; otherwise a plain substring
    // search for the JSON type or a wildcard decides.
    if (!request.has_header("Accept"))
        return true;
    const std::string accept = request.get_header_value("Accept");
    return accept.find("application/json") != std::string::npos || accept.find("*/*") != std::string::npos
        || accept.find("application/*") != std::string::npos;
}

std::optional<std::uint64_t> parse_count(const std::string& text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Accepts only a whole string of decimal digits that fits in 64 bits: "", "12a", "-1" and "+3"
    // all give nullopt.
    if (error != std::errc {} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

bool same_secret(std::string_view a, std::string_view b)
{
    // Compares secrets in time that does not depend on where the bytes differ; the lengths are
    // compared first, so a length mismatch returns at once.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string percent_encode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Unreserved characters pass through unchanged; every other byte becomes %XY in uppercase
        // hex, so "a b.zip" becomes "a%20b.zip".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string package_mac_text(std::string_view file, std::string_view expires)
{
    // The signed text binds a link to both its file name and its expiry, so changing either in the
    // URL makes the signature check in package fail.
    return "package\n" + std::string(file) + "\n" + std::string(expires);
}

// Refusals of a session that cannot be refreshed because of its account.
std::optional<Answer> account_refusal(const Account& account)
{
    // Only locked and unconfirmed accounts stop a refresh; a rate-limited account can still
    // refresh, because that status only blocks sign-in.
    if (account.status == AccountStatus::locked)
        return problem(403, "Forbidden", "This account is locked.");
    if (account.status == AccountStatus::unconfirmed)
        return problem(403, "Forbidden", "The email address of this account has not been confirmed.");
    return std::nullopt;
}

} // namespace

Store::Store(Catalogue catalogue, std::string origin, std::filesystem::path packages, StopSignal& stop)
    : m_origin(std::move(origin))
    , m_packages(std::move(packages))
    , m_stop(stop)
    , m_records(m_origin, m_packages)
    , m_hub_updates(m_origin, m_packages)
    , m_catalogue(std::make_shared<const Catalogue>(std::move(catalogue)))
{
}

std::int64_t Store::clock_locked() const
{
    // Wall-clock seconds plus the offset accumulated by advance_clock; the caller must hold
    // m_mutex, because the offset is shared.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()
        + m_clock_offset;
}

std::int64_t Store::now() const
{
    std::lock_guard lock(m_mutex);
    return clock_locked();
}

void Store::handle(const httplib::Request& request, httplib::Response& response)
{
    // This path is checked before the generic /__sim/ prefix, which also matches it. Control
    // requests skip the fault rules and the request log.
    if (request.path == HubUpdateFeed::control_path) {
        deliver(response, m_hub_updates.control(request), {}, m_stop);
        return;
    }
    if (request.path.starts_with("/__sim/")) {
        deliver(response, control_answer(*this, request), {}, m_stop);
        return;
    }
    const std::string_view query = raw_query(request.target);
    const auto fault = take_fault(request, query);
    // A fault's delay is waited out on the stop signal. If wait_for returns false, the request
    // ends with a bare 503 and is neither logged nor passed through deliver.
    if (fault && fault->delay.count() > 0 && !m_stop.wait_for(fault->delay)) {
        response.status = 503;
        return;
    }

    Answer reply;
    // A replacing fault builds the whole answer from its own status, content type, body (empty
    // when none is given) and optional Location. The routes below are not run, so no authorisation
    // takes place.
    if (fault && fault->replaces_answer()) {
        reply.status = *fault->status;
        reply.content_type = fault->content_type;
        reply.body = Body::text(fault->body.value_or(""));
        if (fault->redirect)
            reply.headers.emplace_back("Location", *fault->redirect);
    } else {
        reply = answer(request);
    }
    // Fault headers are appended whether or not the fault replaced the answer, so a rule can add
    // headers to a real reply.
    if (fault)
        reply.headers.insert(reply.headers.end(), fault->headers.begin(), fault->headers.end());
    log_request(request, query, reply.status);
    deliver(response, std::move(reply), fault ? fault->delivery : Delivery {}, m_stop);
}

Answer Store::answer(const httplib::Request& request)
{
    const std::string& path = request.path;
    // Routes by path prefix in this order; a path that matches none of the prefixes gets the 404
    // problem.
    if (path.starts_with(identity_prefix))
        return identity(request, std::string_view(path).substr(identity_prefix.size()));
    if (path.starts_with("/api/customer/"))
        return customer(request);
    if (path.starts_with("/packages/"))
        return package(request);
    if (path.starts_with(HubUpdateFeed::feed_prefix))
        return m_hub_updates.feed(request);
    if (path.starts_with(HubUpdateFeed::archive_prefix))
        return m_hub_updates.archive(request);
    return not_found();
}

// ----- identity API -----

Answer Store::identity(const httplib::Request& request, std::string_view operation)
{
    // An unknown operation is a 404 before the method is checked. A known operation then needs
    // POST, a client that accepts JSON and a text/plain body; failures are refused in that order
    // with 405, 406 and 415.
    if (operation != "sign-in" && operation != "refresh" && operation != "revoke")
        return not_found();
    if (request.method != "POST")
        return method_not_allowed("POST");
    if (!accepts_json(request))
        return problem(406, "Not Acceptable", "Answers are JSON.");
    if (!request.get_header_value("Content-Type").starts_with("text/plain"))
        return problem(415, "Unsupported Media Type", "The body must be text/plain.");
    if (operation == "sign-in")
        return sign_in(request);
    if (operation == "refresh")
        return refresh(request);
    return revoke(request);
}

json Store::issue_tokens(const Account& account, const std::string& session_id)
{
    // Callers hold m_mutex. The sid claim carries the session id that authorise and refresh look
    // up, and exp is iat plus the catalogue's access lifetime.
    const std::int64_t issued = clock_locked();
    const json claims = {
        { "iss", m_origin },
        { "sub", account.id },
        { "email", account.email },
        { "sid", session_id },
        { "jti", random_text(12) },
        { "iat", issued },
        { "exp", issued + m_catalogue->access_lifetime },
    };
    // operator[] creates the session on sign-in and reuses it on refresh. A new refresh token
    // replaces the old one in the session, but the old token's entry in m_refresh_ids stays, and
    // that is how refresh recognises a spent token.
    Session& session = m_sessions[session_id];
    session.account_id = account.id;
    session.refresh = random_text(32);
    session.refresh_expires = issued + m_catalogue->refresh_lifetime;
    m_refresh_ids[session.refresh] = session_id;

    json answer = {
        { "accessToken", m_signer.sign(claims) },
        { "refreshToken", session.refresh },
        { "tokenType", "Bearer" },
        { "expiresIn", m_catalogue->access_lifetime },
        { "id", account.id },
        { "email", account.email },
    };
    if (account.name)
        answer["name"] = *account.name;
    return answer;
}

Answer Store::sign_in(const httplib::Request& request)
{
    // scheme and email are query parameters; the password is the whole request body.
    if (request.get_param_value("scheme") != "JWT")
        return problem(400, "Bad Request", "The token scheme must be JWT.");
    const std::string email = request.get_param_value("email");
    if (email.empty())
        return problem(400, "Bad Request", "An email address is required.");
    if (request.body.empty())
        return problem(400, "Bad Request", "A password is required.");

    std::lock_guard lock(m_mutex);
    const Account* account = m_catalogue->account_by_email(email);
    if (!account)
        return problem(404, "Not Found", "No customer account exists for this email address.");
    // Rate limiting and locking are reported before the password is checked, while an unconfirmed
    // address is reported only after a correct password.
    if (account->status == AccountStatus::rate_limited) {
        Answer answer = problem(429, "Too Many Requests", "Too many sign-in attempts. Try again later.");
        answer.headers.emplace_back("Retry-After", "60");
        return answer;
    }
    if (account->status == AccountStatus::locked)
        return problem(403, "Forbidden", "This account is locked.");
    if (!same_secret(account->password, request.body))
        return problem(401, "Unauthorized", "The email address or password is incorrect.");
    if (account->status == AccountStatus::unconfirmed)
        return problem(403, "Forbidden", "The email address of this account has not been confirmed.");
    // Each sign-in gets a fresh random session id, so two sign-ins to one account hold independent
    // sessions.
    return json_answer(200, issue_tokens(*account, random_text(12)));
}

Answer Store::refresh(const httplib::Request& request)
{
    const std::string token = request.get_param_value("token");
    const Answer refused = problem(401, "Unauthorized", "The refresh token is not valid.");

    std::lock_guard lock(m_mutex);
    const auto found = m_refresh_ids.find(token);
    if (token.empty() || found == m_refresh_ids.end())
        return refused;
    const std::string session_id = found->second;
    Session& session = m_sessions[session_id];
    if (session.revoked)
        return refused;
    if (session.refresh != token) {
        // A spent refresh token used again means two holders of one session: end the session.
        session.revoked = true;
        return refused;
    }
    // The refresh token expires refresh_lifetime seconds after it was issued; each refresh issues
    // a new one, so an active session keeps extending its life.
    if (clock_locked() >= session.refresh_expires)
        return refused;
    // The body is the access token of this session; its expiry does not matter here.
    const auto claims = m_signer.verify(request.body);
    // The signature must verify and the token's sid must name this session, so a refresh token
    // cannot be paired with another session's access token.
    if (!claims || claims->value("sid", "") != session_id)
        return refused;

    // The account is looked up by id in the current catalogue, so a replace_catalogue that drops
    // or locks the account stops further refreshes.
    const Account* account = m_catalogue->account_by_id(session.account_id);
    if (!account)
        return problem(404, "Not Found", "The customer account no longer exists.");
    if (auto refusal = account_refusal(*account))
        return *refusal;
    return json_answer(200, issue_tokens(*account, session_id));
}

Answer Store::revoke(const httplib::Request& request)
{
    // Like token revocation elsewhere, an unknown token is confirmed too: the caller's aim, a
    // token that no longer works, holds either way.
    std::lock_guard lock(m_mutex);
    // Marks the whole session revoked, which also makes authorise refuse its access tokens before
    // they expire.
    if (auto found = m_refresh_ids.find(request.get_param_value("token")); found != m_refresh_ids.end())
        m_sessions[found->second].revoked = true;
    Answer answer;
    answer.status = 204;
    return answer;
}

// ----- customer API -----

std::expected<Store::Caller, Answer> Store::authorise(const httplib::Request& request)
{
    // Every failure below returns this same 401 with a WWW-Authenticate challenge.
    Answer refused = problem(401, "Unauthorized", "A valid access token is required.");
    refused.headers.emplace_back("WWW-Authenticate", "Bearer error=\"invalid_token\"");

    const std::string header = request.get_header_value("Authorization");
    if (!header.starts_with("Bearer "))
        return std::unexpected(refused);
    const auto claims = m_signer.verify(std::string_view(header).substr(7));
    if (!claims)
        return std::unexpected(refused);
    const auto exp = claims->find("exp");
    const auto sid = claims->find("sid");
    // The signature alone is not enough: the claims also need an integer exp and a string sid.
    if (exp == claims->end() || !exp->is_number_integer() || sid == claims->end() || !sid->is_string())
        return std::unexpected(refused);

    std::lock_guard lock(m_mutex);
    // Expiry is compared on the simulated clock, which is why the lock is taken first; a token is
    // refused from its expiry second onward.
    if (clock_locked() >= exp->get<std::int64_t>())
        return std::unexpected(refused);
    const auto session = m_sessions.find(sid->get<std::string>());
    if (session == m_sessions.end() || session->second.revoked)
        return std::unexpected(refused);
    // The account comes from the same catalogue that is placed in the caller, so the account and
    // the products read later in the request agree. An account missing from that catalogue is
    // refused.
    Caller caller { m_catalogue, m_catalogue->account_by_id(session->second.account_id) };
    if (!caller.account)
        return std::unexpected(refused);
    return caller;
}

Answer Store::customer(const httplib::Request& request)
{
    // Only GET and HEAD are allowed, and both are handled alike. Authorisation comes after the
    // method and Accept checks, so those checks give 405 or 406 even without a token.
    if (request.method != "GET" && request.method != "HEAD")
        return method_not_allowed("GET, HEAD");
    if (!accepts_json(request))
        return problem(406, "Not Acceptable", "Answers are JSON.");
    auto caller = authorise(request);
    if (!caller)
        return caller.error();

    const std::string_view path = request.path;
    if (path == "/api/customer/storefront") {
        json products = json::array();
        // Products are listed in the catalogue's storefront order, and each is marked owned when
        // the caller's owns list contains its id.
        for (const auto& id : caller->catalogue->storefront) {
            const auto& owns = caller->account->owns;
            const bool owned = std::find(owns.begin(), owns.end(), id) != owns.end();
            products.push_back(m_records.storefront_entry(*caller->catalogue->product(id), owned));
        }
        return json_answer(200, { { "products", std::move(products) } });
    }
    if (path == products_path)
        return inventory(request, *caller);
    // A slash must follow the collection path, so "/api/customer/inventory/productsX" is a 404.
    // Indexing one past the prefix stays in range, because a path equal to the prefix was handled
    // just above.
    if (path.starts_with(products_path) && path[products_path.size()] == '/')
        return product(request, *caller, path.substr(products_path.size() + 1));
    return not_found();
}

Answer Store::inventory(const httplib::Request& request, const Caller& caller)
{
    std::uint64_t page_size = 20;
    std::uint64_t page = 1;
    if (request.has_param("pageSize")) {
        const auto asked = parse_count(request.get_param_value("pageSize"));
        if (!asked || *asked < 1 || *asked > 1000)
            return problem(400, "Bad Request", "pageSize must be a number from 1 to 1000.");
        page_size = *asked;
    }
    if (request.has_param("page")) {
        const auto asked = parse_count(request.get_param_value("page"));
        if (!asked || *asked < 1 || *asked > 1'000'000)
            return problem(400, "Bad Request", "page must be a positive number.");
        page = *asked;
    }
    const bool manifests = request.get_param_value("includeManifests") == "true";
    // served is the page size actually used, capped by the catalogue. For example, 45 owned
    // products, pageSize 20 and a cap of 10 give page 1 as items 0 to 9, with hasMore true.
    const std::uint64_t served = std::min<std::uint64_t>(page_size, caller.catalogue->max_page_size);

    const auto& owns = caller.account->owns;
    json items = json::array();
    // Page p covers indexes (p-1)*served up to but not including p*served. With page at most
    // 1000000 and served at most 1000, the products stay far from 64-bit overflow.
    for (std::uint64_t i = (page - 1) * served; i < owns.size() && i < page * served; ++i) {
        const Product& product = *caller.catalogue->product(owns[i]);
        items.push_back(m_records.product_record(product, product.current_release(), manifests));
    }
    const bool more = page * served < owns.size();
    json next = nullptr;
    if (more) {
        std::string path = std::string(products_path) + "?";
        if (request.has_param("includeManifests"))
            path += "includeManifests=" + percent_encode(request.get_param_value("includeManifests")) + "&";
        // The next link repeats the pageSize the client asked for, not the capped one. The
        // following page is computed with the same cap, so it continues where this page ended.
        path += "pageSize=" + std::to_string(page_size) + "&page=" + std::to_string(page + 1);
        next = caller.catalogue->next_form == NextForm::absolute ? m_origin + path : path;
    }
    return json_answer(200, { { "items", std::move(items) }, { "hasMore", more }, { "next", std::move(next) } });
}

Answer Store::product(const httplib::Request& request, const Caller& caller, std::string_view rest)
{
    const auto slash = rest.find('/');
    const std::string_view id = rest.substr(0, slash);
    const Product* product = caller.catalogue->product(id);
    if (!product)
        return problem(404, "Not Found", "There is no such product.");
    const auto& owns = caller.account->owns;
    // Ownership is checked after existence, so an unknown id gives 404 and a known but unowned id
    // gives 403.
    if (std::find(owns.begin(), owns.end(), id) == owns.end())
        return problem(403, "Forbidden", "The customer does not own this product.");

    const Release* release = product->current_release();
    if (request.has_param("version")) {
        // A version parameter picks that release. Without one, the current release is used; it may
        // be none, which gives a record without downloads and a 404 for any download link.
        release = product->release(request.get_param_value("version"));
        if (!release)
            return problem(404, "Not Found", "This version of the product is not available.");
    }

    if (slash == std::string_view::npos)
        return json_answer(200, m_records.product_record(*product, release, request.get_param_value("includeManifests") == "true"));

    // A download link: "download/" and the entry's index.
    const std::string_view tail = rest.substr(slash + 1);
    if (!tail.starts_with("download/") || !release)
        return not_found();
    // 9 is the length of "download/"; what follows it must be a decimal index into the release's
    // downloads.
    const auto index = parse_count(std::string(tail.substr(9)));
    if (!index || *index >= release->downloads.size())
        return not_found();
    if (!release->downloads_allowed)
        return problem(403, "Forbidden", "Downloads of this product are not allowed.");
    const Download& download = release->downloads[*index];
    if (!download.file)
        return not_found();

    // now() takes the lock itself, because none is held here; the link expires
    // package_link_lifetime seconds later on the simulated clock.
    const std::string expires = std::to_string(now() + package_link_lifetime);
    const std::string link = m_origin + "/packages/" + percent_encode(*download.file) + "?expires=" + expires
        + "&signature=" + m_signer.mac_hex(package_mac_text(*download.file, expires));
    // A redirect is sent unless the request passes redirect=false, and even then when the entry's
    // link form is redirect. Otherwise the link is returned as JSON under url or location.
    if (request.get_param_value("redirect") != "false" || download.link == LinkForm::redirect) {
        Answer answer;
        answer.status = 302;
        answer.headers.emplace_back("Location", link);
        answer.headers.emplace_back("Cache-Control", "no-store");
        return answer;
    }
    return json_answer(200, { { download.link == LinkForm::url ? "url" : "location", link } });
}

// ----- package files -----

Answer Store::package(const httplib::Request& request)
{
    if (request.method != "GET" && request.method != "HEAD")
        return method_not_allowed("GET, HEAD");
    // Everything after "/packages/" is taken as the file name, and plain_file_name must accept it
    // before it is joined to the package directory.
    const std::string file = request.path.substr(std::string_view("/packages/").size());
    const std::string expires = request.get_param_value("expires");
    // A link stays valid up to and including its expiry second. A missing or non-numeric expires
    // value is refused with the same 403 as a bad signature.
    const auto deadline = parse_count(expires);
    // Package addresses are signed and short-lived, as a storage service hands them out.
    if (!plain_file_name(file) || !deadline || std::int64_t(*deadline) < now()
        || !same_secret(request.get_param_value("signature"), m_signer.mac_hex(package_mac_text(file, expires))))
        return problem(403, "Forbidden", "This download link is not valid or has expired.");
    auto body = Body::file(m_packages / file);
    // A validly signed link to a file that cannot be opened gives 404, not 403.
    if (!body)
        return not_found();
    Answer answer;
    answer.content_type = "application/octet-stream";
    answer.body = std::move(*body);
    return answer;
}

// ----- control -----

std::optional<FaultRule> Store::take_fault(const httplib::Request& request, std::string_view query)
{
    // The first matching rule in the order added wins, and HEAD requests match rules written for
    // GET. The hit is counted on the stored rule, and a copy is returned so the caller can use it
    // after the lock is released.
    std::lock_guard lock(m_mutex);
    for (auto& fault : m_faults) {
        if (fault.matches(request.method == "HEAD" ? "GET" : request.method, request.path, query)) {
            ++fault.hits;
            return fault;
        }
    }
    return std::nullopt;
}

void Store::log_request(const httplib::Request& request, std::string_view query, int status)
{
    // Only whether a bearer token was sent is logged, never the token itself, and the query is
    // logged in redacted form.
    json entry = {
        { "method", request.method },
        { "path", request.path },
        { "query", redacted_query(query) },
        { "bearer", request.get_header_value("Authorization").starts_with("Bearer ") },
        { "userAgent", request.get_header_value("User-Agent") },
        { "accept", request.get_header_value("Accept") },
        { "contentType", request.get_header_value("Content-Type") },
        { "status", status },
    };
    std::lock_guard lock(m_mutex);
    if (m_requests.size() == request_log_limit)
        m_requests.pop_front();
    m_requests.push_back(std::move(entry));
}

std::expected<void, std::string> Store::replace_catalogue(const json& document)
{
    // The catalogue is parsed before the lock is taken, and a parse failure leaves the current
    // catalogue in place. Sessions survive the swap and are resolved against the new catalogue by
    // account id.
    auto catalogue = parse_catalogue(document);
    if (!catalogue)
        return std::unexpected(catalogue.error());
    std::lock_guard lock(m_mutex);
    m_catalogue = std::make_shared<const Catalogue>(std::move(*catalogue));
    return {};
}

std::expected<int, std::string> Store::add_fault(const json& rule)
{
    auto fault = parse_fault(rule);
    if (!fault)
        return std::unexpected(fault.error());
    std::lock_guard lock(m_mutex);
    // Ids increase with each added rule; the id is returned so the rule can be removed later.
    fault->id = m_next_fault_id++;
    m_faults.push_back(std::move(*fault));
    return m_faults.back().id;
}

bool Store::remove_fault(int id)
{
    std::lock_guard lock(m_mutex);
    // Id 0 removes every rule; for any other id, the result says whether a rule with that id
    // existed.
    if (id == 0) {
        m_faults.clear();
        return true;
    }
    return std::erase_if(m_faults, [id](const FaultRule& fault) { return fault.id == id; }) > 0;
}

json Store::faults() const
{
    std::lock_guard lock(m_mutex);
    json list = json::array();
    for (const auto& fault : m_faults) {
        json entry = { { "id", fault.id }, { "hits", fault.hits } };
        // Each entry shows the rule's id and hit count, followed by the keys of the JSON the rule
        // was added from.
        for (const auto& [key, value] : fault.source.items())
            entry[key] = value;
        list.push_back(std::move(entry));
    }
    return list;
}

json Store::requests() const
{
    std::lock_guard lock(m_mutex);
    return json(m_requests);
}

void Store::clear_requests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

std::int64_t Store::advance_clock(std::int64_t seconds)
{
    std::lock_guard lock(m_mutex);
    // The offset moves only the simulated clock used for token expiry and package links; the
    // return value is the new simulated time.
    m_clock_offset += seconds;
    return clock_locked();
}

} // namespace store_sim
