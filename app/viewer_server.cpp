/*
 * Serves the viewer's page and a small HTTP API, and blocks until a signal or a server failure
 * ends it. The start-up order matters: page files, recipe, climb and property lists are loaded
 * first, then the session starts, the port is bound, the access rules are made from the bound
 * port, and the handlers are registered before listening. A request first passes the checks on
 * host, token, origin, type and length; its handler then calls the shared session and answers with
 * JSON, a file or an event stream. Handlers run on pool threads and capture runViewer's locals by
 * reference, so those locals must outlive the serving.
 */
#include "viewer.h"
#include <httplib.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "app_error.h"
#include "interface.h"
#include "interrupts.h"
#include "max_exceptions.h"
#include "recipe.h"
#include "viewer_access.h"
#include "viewer_properties.h"
#include "viewer_session.h"

extern char** environ;

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// 65536 bytes, the limit for JSON bodies. It is compared with the declared Content-Length, so a
// larger body is refused unread.
constexpr size_t kMaxBody = 64 * 1024;
// A climb file sent by the page: scans of a few million triangles fit.
constexpr size_t kMaxUpload = 256 * 1024 * 1024;
// Also sizes the thread pool: an open stream occupies one worker for as long as it lasts, so this
// count must stay below the number of workers.
constexpr int kMaxEventStreams = 8;
constexpr auto kFrameInterval = std::chrono::milliseconds(50); // 20 frames a second at most per page

// The type is a bare pointer and is not owned: it points at a string literal of the table in
// loadPage, which lives as long as the program.
struct StaticFile {
    std::string body;
    const char* type;
};

// Resolves the running binary through /proc, so the result does not depend on the working
// directory or on how the command was found. If the link cannot be read, it falls back to ".", the
// working directory.
std::string executableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// The page and three.js, read once at start: no request path ever reaches the file system.
std::map<std::string, StaticFile> loadPage(const fs::path& dir) {
    // The flag fromNpm changes nothing about how a file is served; it selects the error text,
    // since a missing npm file needs another remedy than a missing page file.
    struct Entry {
        const char* url;
        const char* file;
        const char* type;
        bool fromNpm;
    };
    static const Entry entries[] = {
        {"/", "index.html", "text/html; charset=utf-8", false},
        {"/viewer.js", "viewer.js", "text/javascript; charset=utf-8", false},
        {"/viewer.css", "viewer.css", "text/css; charset=utf-8", false},
        {"/lib/three.module.js", "lib/three.module.js", "text/javascript; charset=utf-8", true},
        {"/lib/three.core.js", "lib/three.core.js", "text/javascript; charset=utf-8", true},
        {"/lib/controls/OrbitControls.js", "lib/controls/OrbitControls.js", "text/javascript; charset=utf-8", true},
        {"/lib/loaders/GLTFLoader.js", "lib/loaders/GLTFLoader.js", "text/javascript; charset=utf-8", true},
        {"/lib/utils/BufferGeometryUtils.js", "lib/utils/BufferGeometryUtils.js", "text/javascript; charset=utf-8", true},
        {"/lib/utils/SkeletonUtils.js", "lib/utils/SkeletonUtils.js", "text/javascript; charset=utf-8", true},
    };
    std::map<std::string, StaticFile> files;
    for (const Entry& e : entries) {
        std::ifstream in(dir / e.file, std::ios::binary);
        if (!in) {
            if (e.fromNpm)
                throw AppError("the viewer page needs three.js, and " + (dir / e.file).string() +
                               " is missing: install the npm packages (scripts/npm_deps.sh; ./run.sh view does it) and build again");
            throw AppError("the viewer page is missing: " + (dir / e.file).string() + " (build again)");
        }
        std::ostringstream s;
        s << in.rdbuf();
        std::string body = s.str();
        // The add-ons import the bare name 'three', which needs an import map; the page's CSP
        // allows no inline script, so they import the served module by its path instead.
        const std::string bare = "from 'three';";
        // Searching from the start each time still ends, because the replacement text does not
        // itself contain the searched text: each round leaves one occurrence fewer.
        for (size_t p; (p = body.find(bare)) != std::string::npos;)
            body.replace(p, bare.size(), "from '/lib/three.module.js';");
        files[e.url] = StaticFile{std::move(body), e.type};
    }
    return files;
}

// Errors share one shape, {"error": "..."}, whatever the route, so a client can read them all in
// the same way.
void sendError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(json{{"error", message}}.dump(), "application/json");
}

// Event streams now open, over all pages. A stream is counted before it is accepted; the count is
// given back on refusal or by the stream's release callback.
std::atomic<int> g_eventStreams{0};

// Starts the browser without a shell, so the & and ? of an address reach it as one plain argument.
// A failure to start is a warning and the viewer goes on serving.
void openInBrowser(const std::string& url) {
    pid_t pid;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        std::fprintf(stderr, "tendrilla: --open: could not start xdg-open; open the address by hand\n");
        return;
    }
    // Reaped in the background: the browser may keep running.
    std::thread([pid] {
        int st;
        waitpid(pid, &st, 0);
    }).detach();
}

// A recipe written by `grow --save-recipe` or the page. Its assignments start with the command
// defaults, which every grow applies anyway: the page shows only what the recipe changes.
GrowOptions readRecipe(const std::string& path, const IvyDriver& ivy) {
    // Strips the defaults only when the whole list stands at the front in the same order and with
    // the same values. With 3 defaults and 5 assignments, the last 2 remain; if one default
    // differs, all 5 are kept and shown as changes.
    GrowOptions o = loadRecipe(path, RecipeRun{}, GrowOptions{});
    std::vector<std::string> defaults;
    for (const auto& [name, value] : commandDefaults()) defaults.push_back(name + "=" + value);
    if (o.assignments.size() >= defaults.size() && std::equal(defaults.begin(), defaults.end(), o.assignments.begin()))
        o.assignments.erase(o.assignments.begin(), o.assignments.begin() + static_cast<std::ptrdiff_t>(defaults.size()));
    for (const std::string& a : o.assignments) {
        // "name=1=2" gives "name", as the first = separates. Text without = counts as a name in
        // full and is looked up as such.
        const std::string name = a.substr(0, a.find('='));
        if (!ivy.iface()->GetDesc()->FindProperty(name)) {
            std::string list;
            for (const std::string& n : closestNames(name, ivy.propertyNames())) list += (list.empty() ? "" : ", ") + n;
            throw AppError("recipe '" + path + "': ZB_Ivy has no property '" + name + "' (closest: " + list + ")");
        }
    }
    return o;
}

// A private folder that lives as long as the object. mkdtemp creates it with access for its owner
// alone and writes the final name over the X characters in place, which is why the template is a
// mutable string that is kept afterwards as the path.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tendrilla-view-XXXXXX";
        if (!mkdtemp(tmpl.data())) throw AppError("cannot make a temporary folder in " + tmpl);
        path_ = tmpl;
    }
    ~TempDir() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

// Destruction runs in reverse order of declaration, and the code relies on it: the server goes
// before the session, and the session before the temporary folder its files are in. Keep that
// order when adding locals.
int runViewer(const ViewOptions& vo, const IvyDriver& ivy) {
    const fs::path exeDir = executableDir();
    // Beside bin/ in the build tree and in an installation alike, as the shipped presets are.
    const auto page = loadPage(exeDir / ".." / "share" / "tendrilla" / "viewer");

    GrowOptions start;
    if (!vo.recipeFile.empty()) start = readRecipe(vo.recipeFile, ivy);
    // A climb named on the command line wins over the recipe's; the recipe's other settings stay.
    if (!vo.climbFile.empty()) start.climbFile = vo.climbFile;
    ViewerSurface climb = loadViewerSurface(start);

    // Read from the registry before the worker owns the plug-in.
    const json properties = propertyPanel(ivy);
    const json presets = loadPresets(ivy);
    char programVersion[32];
    std::snprintf(programVersion, sizeof programVersion, "tendrilla %g", static_cast<double>(ivy.call("getVersion").f));
    const json info = {{"properties", properties},
                       {"presets", presets["presets"]},
                       {"presetProblems", presets["problems"]},
                       {"leafModes", {"instance", "copy", "old", "none"}},
                       {"maxUpload", kMaxUpload}};

    // Ctrl-C and SIGTERM: the command's watcher thread takes them (interrupts.h); the viewer holds
    // a graceful scope for its whole life so that the first one only raises the flag, which the
    // stopping thread below polls, and stops the server cleanly. A second one quits at once.
    // A shell starts background jobs with SIGINT ignored, and an ignored signal never reaches
    // sigwait: the viewer says Ctrl-C stops it, so it takes the signals back (they stay blocked).
    interrupts::install();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // Writing to a connection the browser has closed then fails with an error on that write,
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    interrupts::Graceful graceful;

    TempDir work;
    ViewerSession session(ivy, std::move(climb), start, work.path());

    httplib::Server server;
    // 8 + 8 = 16 workers: with all 8 streams open, 8 workers are left for ordinary requests. The
    // server takes ownership of the pool.
    server.new_task_queue = [] { return new httplib::ThreadPool(kMaxEventStreams + 8); };
    // The upload's limit; every other body is held to kMaxBody before it is read (pre-routing).
    server.set_payload_max_length(kMaxUpload);
    // In seconds. An idle kept-alive connection holds a worker, so it is dropped soon.
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(5, 0);

    int port = vo.port;
    // Both ways of binding end in one test: a port of 0 asks the system for a free one and returns
    // its number, and failure gives a value that is not positive.
    if (port == 0) port = server.bind_to_any_port(vo.host);
    else if (!server.bind_to_port(vo.host, port)) port = -1;
    if (port <= 0) {
        // The session is already running here, so it is stopped before the exception unwinds the
        // stack.
        session.stop();
        throw AppError("cannot listen on " + vo.host + ":" + std::to_string(vo.port) +
                       (vo.port ? " (in use? pick another --port)" : ""));
    }
    // Needs the bound port, not the requested one: the Host header carries the port, and with
    // --port 0 it is known only now.
    const AccessRules access = makeAccessRules(makeAccessToken(), vo.host, port);

    // Runs before routing and before the body is read, so a refused request costs no body
    // transfer. Handled ends the request with the answer set here; Unhandled passes it on to the
    // routes. New routes are covered without any code of their own.
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        if (!access.hostAllowed(req.get_header_value("Host"))) {
            sendError(res, 403, "this server answers only to its own address (Host header refused)");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Reading accepts the token from any of three places: the query for the first visit, the
        // cookie for requests the browser makes itself, and the header for scripted calls. Which
        // one matched is kept, because changes accept the header alone.
        const std::string header = req.get_header_value("X-Tendrilla-Token");
        const bool byHeader = sameToken(header, access.token);
        const bool byQuery = sameToken(req.get_param_value("token"), access.token);
        const bool byCookie = sameToken(access.cookieToken(req.get_header_value("Cookie")), access.token);
        if (!(byHeader || byQuery || byCookie)) {
            sendError(res, 403, "missing or wrong access token: open the address the command printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            // State changes: same origin only, with the token in a header (which a form or a
            // cross-site script cannot set) and a JSON body.
            if (req.has_header("Origin") && !access.originAllowed(req.get_header_value("Origin"))) {
                sendError(res, 403, "cross-origin request refused");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!byHeader) {
                sendError(res, 403, "state changes need the access token in the X-Tendrilla-Token header");
                return httplib::Server::HandlerResponse::Handled;
            }
            const bool upload = req.path == "/api/climb";
            const std::string type = req.get_header_value("Content-Type");
            // The upload type must match exactly, while JSON is matched by its beginning, so
            // "application/json; charset=utf-8" passes too.
            if (upload ? type != "application/octet-stream" : type.rfind("application/json", 0) != 0) {
                sendError(res, 415, upload ? "a climb file is sent as application/octet-stream" : "the body must be application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
            // The length is known before anything is read: a chunked body has none to check.
            if (!req.has_header("Content-Length")) {
                sendError(res, 411, "a body needs its Content-Length");
                return httplib::Server::HandlerResponse::Handled;
            }
            const std::string length = req.get_header_value("Content-Length");
            const size_t limit = upload ? kMaxUpload : kMaxBody;
            // The order of the tests matters: stoull throws on text without digits and on
            // overflow. At most 19 digits are let through, and the largest such number, just under
            // 10^19, still fits in 64 bits (about 1.8 * 10^19). For JSON, 65536 passes and 65537
            // gets 413.
            if (length.empty() || length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos ||
                std::stoull(length) > limit) {
                sendError(res, 413, upload ? "the file is larger than the upload limit (" + std::to_string(kMaxUpload >> 20) + " MiB)"
                                           : "request body too large (at most " + std::to_string(kMaxBody) + " bytes)");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // This handler also sees errors that a route or the pre-routing answered itself; their
        // message is already in the body and must not be overwritten.
        if (!res.body.empty()) return;
        if (res.status == 413) sendError(res, 413, "request body too large");
        else if (res.status == 404) sendError(res, 404, "no such page");
        else sendError(res, res.status, "request refused (HTTP " + std::to_string(res.status) + ")");
    });

    for (const auto& [url, file] : page) {
        // Each handler needs its own copy of the address, since it is called long after this loop
        // variable is gone.
        const std::string path = url;
        server.Get(path, [&, path](const httplib::Request& req, httplib::Response& res) {
            const StaticFile& f = page.at(path);
            res.set_content(f.body, f.type);
            if (path == "/") {
                // Sent with the page itself, whose policy also governs the scripts and styles it
                // loads.
                res.set_header("Content-Security-Policy",
                               "default-src 'self'; img-src 'self' blob: data:; connect-src 'self' blob: data:; "
                               "style-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; "
                               "frame-ancestors 'none'; form-action 'none'");
                // The page's own requests (modules, the event stream) carry the token as a cookie.
                if (req.has_param("token"))
                    res.set_header("Set-Cookie", access.cookieName + "=" + access.token +
                                                     "; Path=/; HttpOnly; SameSite=Strict");
            }
        });
    }
    server.Get("/api/info", [&](const httplib::Request&, httplib::Response& res) {
        // The fixed part is copied for each request, and the climb is added fresh because an
        // upload can replace it while the server runs.
        json i = info;
        // Holding the shared pointer keeps this surface alive and consistent to the end of the
        // answer, even if another is swapped in meanwhile.
        const std::shared_ptr<const ViewerSurface> c = session.climb();
        i["climb"] = {{"name", c->nodeName},
                      {"file", c->shownFile},
                      {"triangles", c->indices.size() / 3},
                      {"up", c->fileUp == UpAxis::Y ? "y" : "z"},
                      {"lo", {c->lo.x, c->lo.y, c->lo.z}},
                      {"hi", {c->hi.x, c->hi.y, c->hi.z}}};
        // The tolerance grows with the climb: a mesh twice as large across its diagonal gets twice
        // the distance.
        i["seedTolerance"] = kSeedTolerance * c->diagonal();
        // File and node names may hold bytes that are not UTF-8. The replace handler substitutes
        // them, where the default one would throw.
        res.set_content(i.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    });
    server.Get("/api/state", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(session.state().dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    });
    server.Get("/api/climb", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(session.climb()->encode(), "application/octet-stream");
    });
    server.Get("/api/result.glb", [&](const httplib::Request&, httplib::Response& res) {
        // Declared outside the try block so that the attachment headers are set only once a result
        // exists; a refusal goes out as a plain JSON error.
        std::shared_ptr<const std::string> glb;
        try {
            glb = session.resultGlb();
        } catch (const RequestError& e) {
            return sendError(res, e.status, e.message);
        }
        res.set_header("Content-Disposition", "attachment; filename=\"ivy.glb\"");
        res.set_content(*glb, "model/gltf-binary");
    });
    server.Get("/api/recipe.json", [&](const httplib::Request&, httplib::Response& res) {
        try {
            const std::string recipe = session.resultRecipe(programVersion);
            res.set_header("Content-Disposition", "attachment; filename=\"ivy.recipe.json\"");
            res.set_content(recipe, "application/json");
        } catch (const RequestError& e) {
            sendError(res, e.status, e.message);
        }
    });
    server.Get("/api/events", [&](const httplib::Request&, httplib::Response& res) {
        // Counting first and comparing the old value lets simultaneous requests not slip past the
        // limit: with 7 open, two arrivals see 7 and 8, and the second is refused.
        if (g_eventStreams.fetch_add(1) >= kMaxEventStreams) {
            g_eventStreams.fetch_sub(1);
            return sendError(res, 503, "too many open pages");
        }
        // The provider is called again and again for one stream, and this state has to last
        // between calls. It is shared because the callable holding it must be copyable.
        auto seen = std::make_shared<std::uint64_t>(0);
        auto last = std::make_shared<std::chrono::steady_clock::time_point>();
        res.set_chunked_content_provider(
            "text/event-stream",
            [&session, seen, last](size_t, httplib::DataSink& sink) {
                // Paces from the end of the previous write: if 10 ms have gone since then, it
                // sleeps the other 40. The first call finds a default time point in the past and
                // does not wait.
                std::this_thread::sleep_until(*last + kFrameInterval);
                std::string frame;
                const std::uint64_t v = session.waitFrame(*seen, 1000, frame);
                // Returning false ends the stream, and the release callback below then lowers the
                // count.
                if (session.stopping() || !sink.is_writable()) return false;
                // An unchanged version sends a comment line, which event-stream clients ignore but
                // which still exercises the connection. A frame goes out as one data line closed
                // by a blank line, so it must not contain line breaks.
                std::string event = v == *seen ? std::string(": idle\n\n") : "data: " + frame + "\n\n";
                *seen = v;
                *last = std::chrono::steady_clock::now();
                return sink.write(event.data(), event.size());
            },
            [](bool) { g_eventStreams.fetch_sub(1); });
    });

    // Parses without exceptions: broken or empty input gives a discarded value. On false the 400
    // answer is already set, and the caller has only to return.
    auto jsonBody = [](const httplib::Request& req, json& out, httplib::Response& res) {
        out = json::parse(req.body, nullptr, false);
        if (out.is_discarded()) {
            sendError(res, 400, "the body is not valid JSON");
            return false;
        }
        return true;
    };
    // Common ending of the change requests: the refusal if there is one, otherwise the session's
    // state after the change, which spares the page a second request.
    auto answer = [&](httplib::Response& res, const std::optional<RequestError>& e) {
        if (e) return sendError(res, e->status, e->message);
        res.set_content(session.state().dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    };
    server.Post("/api/seeds", [&](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (jsonBody(req, body, res)) answer(res, session.setSeeds(body));
    });
    server.Post("/api/options", [&](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!jsonBody(req, body, res)) return;
        // A refusal can come back as a value or as an exception; both end in the same answer.
        try {
            answer(res, session.setOptions(body));
        } catch (const RequestError& e) {
            answer(res, e);
        }
    });
    server.Post("/api/control", [&](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!jsonBody(req, body, res)) return;
        // The object test comes first because the key lookups after it need an object. {"action":
        // "grow"} passes, while an additional key is refused; whether the action's name is known
        // is left to the session.
        if (!body.is_object() || !body.contains("action") || !body["action"].is_string() || body.size() != 1)
            return sendError(res, 400, "the body is {\"action\": \"grow\" | \"pause\" | \"step\" | \"cancel\" | \"reset\" | "
                                      "\"drawBranches\" | \"drawLeaves\" | \"drawSplines\"}");
        answer(res, session.control(body["action"].get<std::string>()));
    });

    // Another climb from the page: stored in a folder of its own under the private temporary one
    // (where the importer opens nothing else), named by the page's file name made safe, and read
    // by --climb's importer in its sandbox. The previous upload's folder goes once it is replaced.
    int uploads = 0;
    std::string lastUploadDir;
    std::mutex uploadMutex;
    server.Post("/api/climb", [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
        // Held from the name check to the swap, so uploads run one after another. It also guards
        // the counter and the last folder's name.
        std::lock_guard<std::mutex> one(uploadMutex);
        std::string shown = req.get_param_value("name");
        // Keeps what follows the last slash or backslash: "scans\wall.obj" becomes "wall.obj", and
        // a name without either stays whole.
        shown = shown.substr(shown.find_last_of("/\\") == std::string::npos ? 0 : shown.find_last_of("/\\") + 1);
        bool control = false;
        for (unsigned char c : shown) control = control || c < 0x20 || c == 0x7f;
        if (shown.empty() || shown == "." || shown == ".." || shown.size() > 255 || control)
            return sendError(res, 400, "give the file's name: /api/climb?name=FILE.EXT");
        // Two names from here on: the shown one for messages and the page, the stored one for the
        // disk. "my wall(1).obj" is stored as "my_wall_1_.obj". The cast to unsigned char is
        // needed because isalnum is undefined for negative values.
        std::string stored = shown;
        for (char& c : stored)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
        if (stored[0] == '.') stored[0] = '_';
        // The number rises even when an upload fails later, so a folder name is not used twice in
        // one run.
        const fs::path dir = fs::path(work.path()) / ("upload-" + std::to_string(++uploads));
        std::error_code ec;
        if (!fs::create_directory(dir, ec)) return sendError(res, 507, "cannot store the file: " + ec.message());
        const fs::path file = dir / stored;
        size_t total = 0;
        bool written = true;
        {
            std::ofstream out(file, std::ios::binary);
            read([&](const char* data, size_t n) {
                // Counted before the limit test, so that a total above the limit remains as the
                // sign of why reading stopped.
                total += n;
                if (total > kMaxUpload) return false;
                out.write(data, static_cast<std::streamsize>(n));
                return static_cast<bool>(out);
            });
            // Closing flushes the buffer, so a full disk may show only here; the stream is tested
            // after it for that reason.
            out.close();
            written = static_cast<bool>(out);
        }
        // The importer is reached only when the file is within the limit, fully written and not
        // empty. An empty optional at the end means that the climb was replaced.
        std::optional<RequestError> refusal;
        if (total > kMaxUpload) refusal = RequestError{413, "the file is larger than the upload limit"};
        else if (!written) refusal = RequestError{507, "cannot store the file (is the disk full?)"};
        else if (total == 0) refusal = RequestError{400, "the file '" + shown + "' is empty"};
        else refusal = session.replaceClimb(file.string(), shown);
        if (refusal) {
            // Only the new folder goes; the previous upload stays, as its climb is still the
            // current one.
            fs::remove_all(dir, ec);
            return sendError(res, refusal->status, refusal->message);
        }
        if (!lastUploadDir.empty()) fs::remove_all(lastUploadDir, ec);
        lastUploadDir = dir.string();
        res.set_content(session.state().dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    });

    std::mutex stopMutex;
    std::condition_variable stopCv;
    bool served = false;
    std::thread signals([&] {
        std::unique_lock<std::mutex> lk(stopMutex);
        // Raising the signal flag does not wake the condition variable, so the wait times out
        // every 50 ms to look at it. The end of serving does notify, and is seen at once.
        while (!stopCv.wait_for(lk, std::chrono::milliseconds(50), [&] { return served || interrupts::pending() > 0; })) {
        }
        if (served) return;
        // Released before stopping: once the server returns, the main thread takes this same mutex
        // to set the served flag.
        lk.unlock();
        std::fprintf(stderr, "tendrilla: stopping the viewer\n");
        // The session stops first so that open event streams see it and finish, which frees their
        // workers for the server's own stop.
        session.stop();
        server.stop();
    });

    // An IPv6 address needs brackets in a URL to keep its colons apart from the port's: "::1"
    // becomes "[::1]".
    const std::string shownHost = vo.host.find(':') != std::string::npos ? "[" + vo.host + "]" : vo.host;
    const std::string url = "http://" + shownHost + ":" + std::to_string(port) + "/?token=" + access.token;
    if (vo.hostGiven && vo.host != "127.0.0.1" && vo.host != "localhost" && vo.host != "::1")
        std::fprintf(stderr,
                     "tendrilla: warning: --host %s: the viewer can be reached from other machines; anyone who "
                     "sees the address with its token can drive it\n",
                     vo.host.c_str());
    std::printf("Tendrilla viewer: %s\n(Ctrl-C stops it)\n", url.c_str());
    // Output to a pipe or a file is buffered in full, and the listening call below blocks, so
    // without the flush the address could stay unseen.
    std::fflush(stdout);
    if (vo.open) openInBrowser(url);

    // Blocks until the server stops. After a signal the session is then stopped a second time, so
    // its stop has to accept being repeated.
    const bool ok = server.listen_after_bind();
    // However the server ended, end the stopping thread so it can be joined.
    session.stop();
    {
        // Set under the mutex so that the change cannot fall between the other thread's test and
        // its wait.
        std::lock_guard<std::mutex> lk(stopMutex);
        served = true;
    }
    stopCv.notify_all();
    // Joined before the locals it refers to are destroyed; destroying a thread that is still
    // joinable would end the program.
    signals.join();
    return ok ? 0 : 1;
}
