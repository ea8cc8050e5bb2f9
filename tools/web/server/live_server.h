// The live view's server: one page (the console, the plots, the faults and the reports)
// over HTTP and a WebSocket, on one thread of its own. The bench or the port hands its
// output here and takes the controlling page's input; nothing here ever waits for a
// page: each page has a bounded queue, and a page that falls that far behind is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "listen_address.h"

namespace web {

// Updates go to the pages 25 times a second.
inline constexpr unsigned kUpdatesPerSecond = 25;
// A page with more than this much waiting behind the message on its way to it is too
// slow: it is dropped.
inline constexpr std::size_t kMostQueuedBytes = std::size_t{1} << 20U;
// At most this many pages (and their HTTP requests) at once.
inline constexpr std::size_t kMostConnections = 64;
// Console bytes a page may have waiting for the board; more is refused.
inline constexpr std::size_t kMostPendingInput = 4096;

struct ServerConfig {
    ListenAddress listen;
    std::string asset_dir;  // the page and its npm assets, as the build installs them
    // What the page is connected to: "kind" ("sim" or "board"), "target", and what the
    // bench offers ("faults", "profile", "columns"...), sent to every page as it joins.
    nlohmann::json state = nlohmann::json::object();
};

class LiveServer {
public:
    // Binds the address and loads the page; throws std::runtime_error naming what failed.
    explicit LiveServer(ServerConfig config);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // The page's address with its token, once bound (the port taken when 0 was asked).
    std::string Url() const;
    // Serves from a thread of its own until destroyed.
    void Start();

    // From any thread; none of these waits for a page.
    void PublishConsole(std::string_view bytes);
    // A trace row (decimated): the values of the state's "columns". Rows beyond a second's
    // worth waiting between two updates are dropped, the oldest first.
    void PublishRow(std::vector<double> row);
    // state[key] = value, for the pages there and those to come.
    void PublishState(const std::string& key, nlohmann::json value);
    // A run's report (and the other records), kept for pages that join later.
    void PublishRecord(nlohmann::json record);
    // A file the pages may save, at /files/NAME.
    void AddFile(const std::string& name, const std::string& path);

    // The console bytes the controlling page sent, at most `most` of them.
    std::string TakeInput(std::size_t most);
    // The controlling page's bench requests: {"t": "fault", "name", "args"} and
    // {"t": "clear", "name"}.
    std::vector<nlohmann::json> TakeRequests();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace web
