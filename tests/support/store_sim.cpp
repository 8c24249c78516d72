/*
 * Runs the store simulator as a child process and drives it through its HTTPS control paths. The
 * constructor forks and executes the program with a catalogue file, a packages folder and a state
 * folder from its temporary folder. It then reads two lines from the child's standard output over
 * a pipe. The first is the origin, whose port every control call uses; the second is a CA line
 * that is discarded. stop ends and reaps the child, and runs from the destructor and after a
 * failed start.
 */
#include "tests/support/store_sim.hpp"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

namespace test_support {
namespace {

// One line of the child's output, waiting at most 30 seconds for it (a sanitizer build on a busy
// machine starts slowly).
std::string read_line(int fd)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads byte by byte so nothing past the newline is taken from the pipe; the 30 seconds cover
    // the whole line, not each byte.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready { fd, POLLIN, 0 };
        // poll answers 0 when the time ran out and a negative value on error; both count as a
        // failed start.
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0)
            throw std::runtime_error("the store simulator did not start");
        char c = 0;
        // A read of 0 bytes is end of file: the child closed its output, normally by exiting.
        if (::read(fd, &c, 1) != 1)
            throw std::runtime_error("the store simulator ended before it was ready");
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace

StoreSim::StoreSim(const nlohmann::json& catalogue)
{
    write_file(m_dir / "catalogue.json", catalogue.dump(2));
    std::filesystem::create_directories(packages());
    // Every string the child needs is built before fork, so the child only passes pointers between
    // fork and exec.
    const std::string program = HUB_STORE_SIM_PATH;
    const std::string catalogue_path = (m_dir / "catalogue.json").string();
    const std::string packages_path = packages().string();
    const std::string state_path = (m_dir / "state").string();

    int pipe_ends[2];
    // O_CLOEXEC keeps both ends out of the executed program; dup2 gives the write end to it as
    // standard output, which does not inherit the flag.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever arrive, so the
        // child gives up.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        const char* argv[] = { program.c_str(), "--catalogue", catalogue_path.c_str(), "--packages", packages_path.c_str(),
                               "--state", state_path.c_str(), nullptr };
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    // The parent's write end is closed above, so the child's exit shows as end of file on this end
    // rather than a wait until the deadline.
    m_output = pipe_ends[0];

    try {
        m_origin = read_line(m_output);
        const auto colon = m_origin.rfind(':');
        if (!m_origin.starts_with("https://127.0.0.1:") || colon == std::string::npos)
            throw std::runtime_error("unexpected first line from the store simulator: " + m_origin);
        m_port = std::stoi(m_origin.substr(colon + 1));
        read_line(m_output); // the CA line
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the child is ended and
        // reaped here.
        stop();
        throw;
    }
}

StoreSim::~StoreSim()
{
    stop();
}

int StoreSim::stop()
{
    // m_pid is reset below, so a second call, such as the destructor's after an explicit stop,
    // does nothing and answers -1.
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    // A clean stop takes milliseconds; a simulator stuck for 20 seconds is killed.
    for (int i = 0; i < 2000 && (done = ::waitpid(m_pid, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // done is still 0 only when 2000 polls of 10 ms passed without the child exiting.
    if (done == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        status = -1;
    }
    m_pid = -1;
    if (m_output >= 0)
        ::close(m_output);
    m_output = -1;
    // A normal exit gives its exit code, a signal gives 128 plus its number: a child ended by
    // SIGTERM (15) answers 143.
    return status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

nlohmann::json StoreSim::control(const std::string& method, const std::string& path, const nlohmann::json* body)
{
    // A fresh client per call trusts only the simulator's CA file and checks the server's
    // certificate against it.
    httplib::SSLClient client("127.0.0.1", m_port);
    client.set_ca_cert_path(ca_file().c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const std::string text = body ? body->dump() : std::string();
    // Any method other than GET, POST or PUT is sent as DELETE.
    httplib::Result result = method == "GET" ? client.Get(path.c_str())
        : method == "POST"                  ? client.Post(path.c_str(), text, "application/json")
        : method == "PUT"                   ? client.Put(path.c_str(), text, "application/json")
                                            : client.Delete(path.c_str());
    if (!result)
        throw std::runtime_error("no answer from the store simulator's control endpoint: " + httplib::to_string(result.error()));
    if (result->status < 200 || result->status > 299)
        throw std::runtime_error("the store simulator refused " + method + " " + path + ": " + result->body);
    // An empty body gives a null JSON value rather than a parse error.
    return result->body.empty() ? nlohmann::json() : nlohmann::json::parse(result->body);
}

int StoreSim::add_fault(const nlohmann::json& rule)
{
    // at throws if the answer has no id.
    return control("POST", "/__sim/faults", &rule).at("id").get<int>();
}

void StoreSim::clear_faults()
{
    control("DELETE", "/__sim/faults", nullptr);
}

void StoreSim::replace_catalogue(const nlohmann::json& catalogue)
{
    control("PUT", "/__sim/catalogue", &catalogue);
}

nlohmann::json StoreSim::requests()
{
    return control("GET", "/__sim/requests", nullptr).at("requests");
}

void StoreSim::clear_requests()
{
    control("DELETE", "/__sim/requests", nullptr);
}

void StoreSim::advance_clock(std::int64_t seconds)
{
    const nlohmann::json body = { { "advance", seconds } };
    control("POST", "/__sim/clock", &body);
}

void StoreSim::offer_hub_update(const nlohmann::json& offer)
{
    control("PUT", "/__sim/hub-update", &offer);
}

void StoreSim::withdraw_hub_update()
{
    control("DELETE", "/__sim/hub-update", nullptr);
}

} // namespace test_support
