#include "live_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "request_guard.h"

namespace web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

constexpr std::size_t kMostRowsWaiting = 1000;
constexpr std::size_t kScrollbackBytes = std::size_t{64} * 1024;
constexpr std::size_t kMostRecordsKept = 100;
constexpr std::size_t kMostRequestsWaiting = 64;
constexpr std::size_t kMostMessageBytes = 4096;
constexpr std::size_t kMostHeaderBytes = 8192;
constexpr std::size_t kMostInputPerMessage = 256;
constexpr std::size_t kLongestName = 64;
constexpr std::size_t kMostArguments = 4;
constexpr int kPageSendBuffer = 256 * 1024;
constexpr auto kPageSilence = std::chrono::seconds(6);
constexpr auto kHttpTimeout = std::chrono::seconds(30);
constexpr auto kUpdateEvery = std::chrono::milliseconds(1000 / kUpdatesPerSecond);

struct Asset {
    std::string body;
    std::string type;
};

// The page and its assets, by the path it asks for: nothing else is served from disk.
struct PageFile {
    const char* path;
    const char* file;
    const char* type;
};
constexpr PageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript"},
    {"/style.css", "style.css", "text/css"},
    {"/vendor/xterm.js", "node_modules/@xterm/xterm/lib/xterm.js", "text/javascript"},
    {"/vendor/xterm.css", "node_modules/@xterm/xterm/css/xterm.css", "text/css"},
    {"/vendor/addon-fit.js", "node_modules/@xterm/addon-fit/lib/addon-fit.js", "text/javascript"},
    {"/vendor/uPlot.js", "node_modules/uplot/dist/uPlot.iife.min.js", "text/javascript"},
    {"/vendor/uPlot.css", "node_modules/uplot/dist/uPlot.min.css", "text/css"},
};

std::map<std::string, Asset, std::less<>> LoadAssets(const std::string& dir)
{
    std::map<std::string, Asset, std::less<>> assets;
    for (const PageFile& file : kPageFiles) {
        std::ifstream in(dir + "/" + file.file, std::ios::binary);
        if (!in) {
            throw std::runtime_error("the live view's page is missing " + dir + "/" + file.file +
                                     " (built by the web_assets target)");
        }
        std::ostringstream body;
        body << in.rdbuf();
        assets[file.path] = Asset{body.str(), file.type};
    }
    return assets;
}

// Console bytes as a JSON string: each byte one code point (Latin-1), so none is lost.
std::string BytesAsText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80U) {
            text.push_back(c);
        } else {
            text.push_back(static_cast<char>(0xC0U | (byte >> 6U)));
            text.push_back(static_cast<char>(0x80U | (byte & 0x3FU)));
        }
    }
    return text;
}

std::string_view View(beast::string_view text)
{
    return {text.data(), text.size()};
}

std::string Dump(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Ends a connection; an error here leaves nothing to do.
void CloseSocket(tcp::socket& socket)
{
    beast::error_code ignored;
    ignored = socket.shutdown(tcp::socket::shutdown_both, ignored);
    ignored = socket.close(ignored);
}

template <class Body>
void SetCommonHeaders(http::response<Body>& response)
{
    response.set(http::field::server, "oryx");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Content-Security-Policy",
                 "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
                 "blob:; connect-src 'self'; frame-ancestors 'none'");
}

}  // namespace

class Page;

struct LiveServer::Impl {
    explicit Impl(ServerConfig server_config);
    ~Impl();

    // The IO thread's side.
    void Accept();
    void Update();
    void Joined(const std::shared_ptr<Page>& page);
    void Left(Page& page);
    void OnMessage(Page& page, std::string_view text);
    void TrackLines(std::string_view bytes);
    void SendRoles();
    void Broadcast(const std::string& message);
    std::optional<std::string> FilePath(std::string_view name);

    // Declared first, destroyed last: the pages' sockets and handlers belong to it.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer timer{io};
    std::thread thread;

    ServerConfig config;
    Guard guard;
    std::map<std::string, Asset, std::less<>> assets;
    // Each connection holds a copy: its use count less one is the connections open.
    std::shared_ptr<int> ticket = std::make_shared<int>(0);

    // Shared with the bench's or the port's thread.
    std::mutex mutex;
    std::string console;
    std::vector<std::vector<double>> rows;
    json state;
    bool state_changed = false;
    std::vector<json> new_records;
    std::deque<json> records;
    std::string input;
    std::deque<json> requests;
    std::map<std::string, std::string, std::less<>> files;

    // The IO thread's own.
    std::set<std::shared_ptr<Page>> pages;
    Page* controller = nullptr;
    std::string scrollback;
    std::string partial_line;
    // What the console's lines say: a run armed or under way, when a lost controlling
    // page must stop it.
    bool run_possible = false;
};

// One page's WebSocket: a bounded queue of what it is sent, read for its input.
class Page : public std::enable_shared_from_this<Page> {
public:
    Page(tcp::socket&& socket, LiveServer::Impl& server, std::shared_ptr<int> ticket)
        : ws_(std::move(socket)), server_(server), ticket_(std::move(ticket))
    {
    }

    void Accept(const http::request<http::empty_body>& request)
    {
        // The kernel's share of a slow page's backlog stays small too: the queue here
        // is what decides when a page is too slow.
        beast::error_code ignored;
        ignored = beast::get_lowest_layer(ws_).socket().set_option(
            asio::socket_base::send_buffer_size(kPageSendBuffer), ignored);
        // A page that no longer answers the keep-alive pings is gone: a network lost under
        // a controlling page stops a run within this time, as a closed tab does at once.
        auto timeout = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeout.idle_timeout = kPageSilence;
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.read_message_max(kMostMessageBytes);
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
            if (error) {
                self->Close();
                return;
            }
            self->server_.Joined(self);
            self->Read();
        });
    }

    void Send(std::shared_ptr<const std::string> message)
    {
        if (closed_) {
            return;
        }
        // The backlog behind the message in flight decides: a page's first message (the
        // session so far) may be larger than the bound on its own.
        if (!queue_.empty() && queued_bytes_ + message->size() > kMostQueuedBytes) {
            std::fprintf(stderr, "oryx web: a page that does not keep up is dropped\n");
            Close();
            return;
        }
        queued_bytes_ += message->size();
        queue_.push_back(std::move(message));
        if (queue_.size() == 1U) {
            Write();
        }
    }
    void Send(const json& message) { Send(std::make_shared<const std::string>(Dump(message))); }

    void Close()
    {
        if (closed_) {
            return;
        }
        closed_ = true;
        CloseSocket(beast::get_lowest_layer(ws_).socket());
        server_.Left(*this);
    }

private:
    void Read()
    {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error == beast::error::timeout) {
                std::fprintf(stderr, "oryx web: a page stopped answering: it is dropped\n");
            }
            if (error) {
                self->Close();
                return;
            }
            if (!self->ws_.got_text()) {
                self->Send(json{{"t", "note"}, {"text", "a binary message is not taken"}});
            } else {
                const std::string text = beast::buffers_to_string(self->buffer_.data());
                self->server_.OnMessage(*self, text);
            }
            self->buffer_.consume(self->buffer_.size());
            if (!self->closed_) {
                self->Read();
            }
        });
    }

    void Write()
    {
        ws_.text(true);
        ws_.async_write(asio::buffer(*queue_.front()),
                        [self = shared_from_this()](beast::error_code error, std::size_t) {
                            if (error) {
                                self->Close();
                                return;
                            }
                            self->queued_bytes_ -= self->queue_.front()->size();
                            self->queue_.pop_front();
                            if (!self->queue_.empty() && !self->closed_) {
                                self->Write();
                            }
                        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    LiveServer::Impl& server_;
    std::shared_ptr<int> ticket_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queued_bytes_ = 0;
    bool closed_ = false;
};

namespace {

// One HTTP connection: its requests one after the other, or its upgrade to a page.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(tcp::socket&& socket, LiveServer::Impl& server, std::shared_ptr<int> ticket)
        : stream_(std::move(socket)), server_(server), ticket_(std::move(ticket))
    {
    }

    void Read()
    {
        parser_.emplace();
        parser_->header_limit(kMostHeaderBytes);
        parser_->body_limit(0);
        stream_.expires_after(kHttpTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (error) {
                                 CloseSocket(self->stream_.socket());
                                 return;
                             }
                             self->Answer(self->parser_->release());
                         });
    }

private:
    void Answer(const http::request<http::empty_body>& request)
    {
        const bool upgrade = websocket::is_upgrade(request);
        Request asked{View(request.target()), View(request[http::field::host]), std::nullopt,
                      View(request[http::field::cookie]), upgrade};
        if (request.count(http::field::origin) > 0) {
            asked.origin = View(request[http::field::origin]);
        }
        if (const auto refusal = Refusal(server_.guard, asked)) {
            Text(request, http::status::forbidden, "refused: " + *refusal + "\n", true);
            return;
        }
        const std::string_view path = TargetPath(View(request.target()));
        if (upgrade) {
            if (path != "/ws") {
                Text(request, http::status::not_found, "no such page\n", true);
                return;
            }
            stream_.expires_never();
            std::make_shared<Page>(stream_.release_socket(), server_, ticket_)->Accept(request);
            return;
        }
        if (request.method() != http::verb::get) {
            Text(request, http::status::method_not_allowed, "only GET\n", true);
            return;
        }
        if (const auto asset = server_.assets.find(path); asset != server_.assets.end()) {
            auto response = std::make_shared<http::response<http::string_body>>(
                http::status::ok, request.version(), asset->second.body);
            response->set(http::field::content_type, asset->second.type);
            if (path == "/") {
                response->set(http::field::set_cookie, server_.guard.cookie + "=" +
                                                           server_.guard.token +
                                                           "; HttpOnly; SameSite=Strict; Path=/");
            }
            Send(request, response);
            return;
        }
        constexpr std::string_view kFiles = "/files/";
        if (path.starts_with(kFiles)) {
            const std::string_view name = path.substr(kFiles.size());
            if (const auto file = server_.FilePath(name)) {
                beast::error_code error;
                http::file_body::value_type body;
                body.open(file->c_str(), beast::file_mode::scan, error);
                if (!error) {
                    auto response = std::make_shared<http::response<http::file_body>>(
                        std::piecewise_construct, std::make_tuple(std::move(body)),
                        std::make_tuple(http::status::ok, request.version()));
                    response->set(http::field::content_type, "application/octet-stream");
                    response->set(http::field::content_disposition,
                                  "attachment; filename=\"" + std::string(name) + "\"");
                    Send(request, response);
                    return;
                }
            }
        }
        Text(request, http::status::not_found, "no such page\n", false);
    }

    void Text(const http::request<http::empty_body>& request, http::status status,
              const std::string& text, bool close)
    {
        auto response =
            std::make_shared<http::response<http::string_body>>(status, request.version(), text);
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        if (close) {
            response->keep_alive(false);
        }
        Send(request, response, close);
    }

    template <class Body>
    void Send(const http::request<http::empty_body>& request,
              const std::shared_ptr<http::response<Body>>& response, bool close = false)
    {
        SetCommonHeaders(*response);
        if (!close) {
            response->keep_alive(request.keep_alive());
        }
        response->prepare_payload();
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                if (error || !response->keep_alive()) {
                    CloseSocket(self->stream_.socket());
                    return;
                }
                self->Read();
            });
    }

    beast::tcp_stream stream_;
    LiveServer::Impl& server_;
    std::shared_ptr<int> ticket_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
};

}  // namespace

LiveServer::Impl::Impl(ServerConfig server_config) : config(std::move(server_config))
{
    assets = LoadAssets(config.asset_dir.empty() ? ORYX_WEB_ASSETS : config.asset_dir);
    try {
        const tcp::endpoint endpoint(asio::ip::make_address(config.listen.address),
                                     config.listen.port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
    } catch (const boost::system::system_error& error) {
        throw std::runtime_error("cannot listen on " + config.listen.address + ":" +
                                 std::to_string(config.listen.port) + ": " + error.what());
    }
    config.listen.port = acceptor.local_endpoint().port();
    guard.token = NewToken();
    guard.hosts = OwnHosts(config.listen.address, config.listen.port, config.listen.loopback);
    guard.cookie = TokenCookie(config.listen.port);
    state = config.state;
}

LiveServer::Impl::~Impl()
{
    io.stop();
    if (thread.joinable()) {
        thread.join();
    }
    pages.clear();
}

void LiveServer::Impl::Accept()
{
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (!error) {
            if (static_cast<std::size_t>(ticket.use_count() - 1) >= kMostConnections) {
                CloseSocket(socket);
            } else {
                std::make_shared<Exchange>(std::move(socket), *this, ticket)->Read();
            }
        }
        Accept();
    });
}

void LiveServer::Impl::Update()
{
    std::string bytes;
    std::vector<std::vector<double>> taken_rows;
    std::vector<json> taken_records;
    std::optional<json> changed_state;
    {
        const std::lock_guard lock(mutex);
        bytes.swap(console);
        taken_rows.swap(rows);
        taken_records.swap(new_records);
        if (state_changed) {
            changed_state = state;
            state_changed = false;
        }
    }
    if (!bytes.empty()) {
        scrollback += bytes;
        if (scrollback.size() > kScrollbackBytes) {
            scrollback.erase(0, scrollback.size() - kScrollbackBytes);
        }
        TrackLines(bytes);
        Broadcast(Dump(json{{"t", "out"}, {"d", BytesAsText(bytes)}}));
    }
    if (!taken_rows.empty()) {
        std::string message = R"({"t":"rows","r":[)";
        char number[32];
        for (std::size_t r = 0; r < taken_rows.size(); ++r) {
            message += r == 0 ? "[" : ",[";
            for (std::size_t c = 0; c < taken_rows[r].size(); ++c) {
                std::snprintf(number, sizeof(number), c == 0 ? "%.7f" : "%.7g", taken_rows[r][c]);
                message += (c == 0 ? "" : ",");
                message += number;
            }
            message += "]";
        }
        message += "]}";
        Broadcast(message);
    }
    for (const json& record : taken_records) {
        Broadcast(Dump(json{{"t", "record"}, {"record", record}}));
    }
    if (changed_state) {
        Broadcast(Dump(json{{"t", "state"}, {"state", *changed_state}}));
    }
    timer.expires_after(kUpdateEvery);
    timer.async_wait([this](beast::error_code error) {
        if (!error) {
            Update();
        }
    });
}

void LiveServer::Impl::TrackLines(std::string_view bytes)
{
    for (const char c : bytes) {
        if (c != '\n') {
            if (partial_line.size() < kMostMessageBytes) {
                partial_line.push_back(c);
            }
            continue;
        }
        const std::string_view line = partial_line;
        if (line.starts_with("ARMED ") || line.starts_with("CONFIRMED ")) {
            run_possible = true;
        } else if (line.find("LOOP ALL OFF") != std::string_view::npos ||
                   line.starts_with("ARM TIMEOUT") || line.starts_with("READY")) {
            run_possible = false;
        }
        partial_line.clear();
    }
}

void LiveServer::Impl::Broadcast(const std::string& message)
{
    const auto shared = std::make_shared<const std::string>(message);
    // A page dropped while sent to leaves the set: go over a copy.
    const auto receivers = pages;
    for (const auto& page : receivers) {
        page->Send(shared);
    }
}

void LiveServer::Impl::Joined(const std::shared_ptr<Page>& page)
{
    pages.insert(page);
    if (controller == nullptr) {
        controller = page.get();
    }
    json hello{{"t", "hello"}, {"console", BytesAsText(scrollback)}};
    {
        const std::lock_guard lock(mutex);
        hello["state"] = state;
        hello["records"] = json::array();
        for (const json& record : records) {
            hello["records"].push_back(record);
        }
    }
    page->Send(hello);
    SendRoles();
}

void LiveServer::Impl::Left(Page& page)
{
    if (controller == &page) {
        controller = nullptr;
        if (run_possible) {
            // A closed tab stops the motor: the stop goes ahead of anything still waiting.
            const std::lock_guard lock(mutex);
            input = "X";
        }
    }
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        if (it->get() == &page) {
            pages.erase(it);
            break;
        }
    }
    SendRoles();
}

void LiveServer::Impl::SendRoles()
{
    const auto receivers = pages;
    for (const auto& page : receivers) {
        page->Send(json{{"t", "role"},
                        {"control", page.get() == controller},
                        {"free", controller == nullptr},
                        {"pages", receivers.size()}});
    }
}

void LiveServer::Impl::OnMessage(Page& page, std::string_view text)
{
    const json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("t") ||
        !message["t"].is_string()) {
        page.Send(json{{"t", "note"}, {"text", "not a message of the page"}});
        return;
    }
    const std::string kind = message["t"];
    if (kind == "stop") {
        // Any page may stop the motor; the stop goes ahead of anything still waiting.
        const std::lock_guard lock(mutex);
        input = "X";
        return;
    }
    if (kind == "control") {
        if (controller == nullptr) {
            controller = &page;
            SendRoles();
        }
        return;
    }
    if (controller != &page) {
        page.Send(json{{"t", "note"}, {"text", "this page watches: another page has control"}});
        return;
    }
    const auto is_name = [](const json& value) {
        return value.is_string() && !value.get<std::string>().empty() &&
               value.get<std::string>().size() <= kLongestName;
    };
    if (kind == "in" && message.contains("d") && message["d"].is_string()) {
        const std::string bytes = message["d"];
        const std::lock_guard lock(mutex);
        if (bytes.size() > kMostInputPerMessage ||
            input.size() + bytes.size() > kMostPendingInput) {
            page.Send(json{{"t", "note"}, {"text", "input refused: the console is behind"}});
            return;
        }
        input += bytes;
        return;
    }
    if ((kind == "fault" || kind == "clear") && message.contains("name") &&
        is_name(message["name"])) {
        json request{{"t", kind}, {"name", message["name"]}, {"args", json::array()}};
        if (kind == "fault" && message.contains("args")) {
            const json& args = message["args"];
            if (!args.is_array() || args.size() > kMostArguments ||
                !std::all_of(args.begin(), args.end(), is_name)) {
                page.Send(json{{"t", "note"}, {"text", "a fault's arguments are short words"}});
                return;
            }
            request["args"] = args;
        }
        const std::lock_guard lock(mutex);
        if (requests.size() >= kMostRequestsWaiting) {
            page.Send(json{{"t", "note"}, {"text", "request refused: too many waiting"}});
            return;
        }
        requests.push_back(std::move(request));
        return;
    }
    page.Send(json{{"t", "note"}, {"text", "not a message of the page"}});
}

std::optional<std::string> LiveServer::Impl::FilePath(std::string_view name)
{
    const std::lock_guard lock(mutex);
    const auto file = files.find(name);
    if (file == files.end()) {
        return std::nullopt;
    }
    return file->second;
}

LiveServer::LiveServer(ServerConfig config) : impl_(std::make_shared<Impl>(std::move(config))) {}

LiveServer::~LiveServer() = default;

std::string LiveServer::Url() const
{
    return "http://" + impl_->guard.hosts.front() + "/?token=" + impl_->guard.token;
}

void LiveServer::Start()
{
    impl_->Accept();
    impl_->Update();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

void LiveServer::PublishConsole(std::string_view bytes)
{
    const std::lock_guard lock(impl_->mutex);
    // Bounded however long the server's thread is held up: the oldest bytes go first
    // (the scrollback keeps no more either).
    impl_->console += bytes;
    if (impl_->console.size() > kScrollbackBytes) {
        impl_->console.erase(0, impl_->console.size() - kScrollbackBytes);
    }
}

void LiveServer::PublishRow(std::vector<double> row)
{
    const std::lock_guard lock(impl_->mutex);
    if (impl_->rows.size() >= kMostRowsWaiting) {
        impl_->rows.erase(impl_->rows.begin());
    }
    impl_->rows.push_back(std::move(row));
}

void LiveServer::PublishState(const std::string& key, json value)
{
    const std::lock_guard lock(impl_->mutex);
    impl_->state[key] = std::move(value);
    impl_->state_changed = true;
}

void LiveServer::PublishRecord(json record)
{
    const std::lock_guard lock(impl_->mutex);
    if (impl_->records.size() >= kMostRecordsKept) {
        impl_->records.pop_front();
    }
    impl_->records.push_back(record);
    impl_->new_records.push_back(std::move(record));
}

void LiveServer::AddFile(const std::string& name, const std::string& path)
{
    const std::lock_guard lock(impl_->mutex);
    impl_->files[name] = path;
}

std::string LiveServer::TakeInput(std::size_t most)
{
    const std::lock_guard lock(impl_->mutex);
    std::string taken = impl_->input.substr(0, most);
    impl_->input.erase(0, taken.size());
    return taken;
}

std::vector<json> LiveServer::TakeRequests()
{
    const std::lock_guard lock(impl_->mutex);
    std::vector<json> taken(impl_->requests.begin(), impl_->requests.end());
    impl_->requests.clear();
    return taken;
}

}  // namespace web
