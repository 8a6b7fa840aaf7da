/*
 * Runs the ivy growth behind the page: requests change options and flags under m_, and one worker
 * thread acts on them. A grow goes from control through growRequested_ to workerMain and doGrow,
 * whose runGrow calls back into onIteration, where pauses, steps, cancels and queued jobs take
 * effect. On the way snapshot refreshes the live picture, and waitFrame hands it out as JSON once
 * frameVersion_ has moved. A finished run leaves its GLB bytes, options and summary behind, which
 * the exports read and later builds start from. Methods with Locked in their name, and
 * optionsJson, need m_ held by the caller; onWorker, snapshot and clearPicture take it themselves
 * and must be called without it.
 */
#include "viewer_session.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <filesystem>
#include <future>
#include <random>
#include <sstream>
#include "app_error.h"
#include "interface.h"
#include "max_exceptions.h"
#include "node_count.h"
#include "recipe.h"
#include "scene_units.h"
#include "values.h"

using nlohmann::json;

// There is no default case, so a status added to the enum without a case here is reported as idle.
const char* runStatusName(RunStatus s) {
    switch (s) {
    case RunStatus::Growing: return "growing";
    case RunStatus::Paused: return "paused";
    case RunStatus::Building: return "building";
    case RunStatus::Idle: break;
    }
    return "idle";
}

namespace {

// Applies both to parseOptions and to setSeeds.
constexpr size_t kMaxSeeds = 64;
// Small enough for an int, so the conversion in parseOptions that follows the range check cannot
// overflow.
constexpr int kMaxIterationsAsked = 10000000;
// The live picture is read back at most this often once it is large (reading is linear in nodes).
constexpr std::int64_t kSnapshotIntervalNs = 50'000'000;

// The steady clock does not jump when the system time is set, but its values only mean something
// as differences.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// setOptions sends these words back through parseOptions, so each has to be one that parseLeafMode
// accepts.
const char* leafModeName(LeafMode m) {
    switch (m) {
    case LeafMode::Copy: return "copy";
    case LeafMode::Old: return "old";
    case LeafMode::None: return "none";
    case LeafMode::Instance: break;
    }
    return "instance";
}

// Returns the refusal instead of throwing it: the parsing helpers throw it, while the public
// setters return it to their caller.
RequestError bad(const std::string& message) { return RequestError{400, message}; }

// A property value from the page as the text --set takes.
std::string valueText(const std::string& name, const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number_integer()) return v.dump();
    // Nine significant digits are enough for a float to read back as the same float, and short
    // values stay short: 0.5 gives "0.5".
    if (v.is_number_float()) {
        std::ostringstream o;
        o.precision(9);
        o << v.get<double>();
        return o.str();
    }
    // A point becomes its three numbers joined by commas without spaces, so [1, 0.5, 2] gives
    // "1,0.5,2". Each component is checked to be a number first, so the recursion goes one level
    // deep.
    if (v.is_array() && v.size() == 3) {
        std::string s;
        for (const json& c : v) {
            if (!c.is_number()) throw bad(name + ": a point is three numbers");
            s += (s.empty() ? "" : ",") + valueText(name, c);
        }
        return s;
    }
    throw bad(name + ": a value is a number, true/false, text or a point [x, y, z]");
}

Point3 seedPoint(const json& s) {
    if (!s.is_array() || s.size() != 3) throw bad("a seed is [x, y, z]");
    float c[3];
    for (int k = 0; k < 3; ++k) {
        if (!s[k].is_number()) throw bad("a seed is [x, y, z] of three finite numbers");
        c[k] = static_cast<float>(s[k].get<double>());
        // Checked after the narrowing, because a number such as 1e39 is finite as a double but
        // does not fit a float.
        if (!std::isfinite(c[k])) throw bad("a seed is [x, y, z] of three finite numbers");
    }
    return Point3(c[0], c[1], c[2]);
}

// The seeds come out in the frame the summary holds them in; doGrow replaces them with host-frame
// points before the page gets the object.
json summaryJson(const GrowSummary& s) {
    json seeds = json::array();
    for (const Point3& p : s.seeds) seeds.push_back({p.x, p.y, p.z});
    json phases = json::object();
    for (const auto& [name, secs] : s.phases) phases[name] = secs;
    // A copy, because the caller's summary is also kept for the recipe and must stay whole.
    GrowSummary shown = s;
    shown.written.clear(); // the result lives in memory; nothing the page should look for on disk
    return {{"seeds", seeds},          {"seedChosen", s.seedChosen},       {"roots", s.roots},
            {"nodes", s.nodes},        {"leaves", s.leaves},               {"triangles", s.triangles},
            {"iterations", s.iterations}, {"iterationsChosen", s.iterationsChosen},
            {"iterationsDone", s.iterationsDone}, {"radius", s.radius}, {"stepLength", s.stepLength},
            {"phases", phases},        {"text", formatSummary(shown)}};
}

} // namespace

// Works on a fresh GrowOptions and throws at the first field it refuses, so the caller never gets
// a half-read set. Fields that are absent keep the defaults of GrowOptions. onWorker is passed in
// because property validators are plug-in code and have to run on the worker thread.
GrowOptions ViewerSession::parseOptions(const json& j, const IvyDriver& ivy,
                                        const std::function<void(const std::function<void()>&)>& onWorker) {
    if (!j.is_object()) throw bad("the options are a JSON object");
    static const char* known[] = {"climb", "seeds", "set", "iterations", "leaves", "randomSeed", "instancing"};
    // An unknown key is refused rather than skipped, so that a misspelt field cannot look as if it
    // had been applied.
    for (const auto& [key, value] : j.items()) {
        bool ok = false;
        for (const char* k : known) ok = ok || key == k;
        if (!ok) throw bad("unknown field '" + key + "'");
    }
    GrowOptions o;
    if (j.contains("seeds")) {
        const json& seeds = j["seeds"];
        if (!seeds.is_array()) throw bad("seeds is a list of [x, y, z]");
        if (seeds.size() > kMaxSeeds) throw bad("at most " + std::to_string(kMaxSeeds) + " seeds");
        for (const json& s : seeds) o.seeds.push_back(seedPoint(s));
    }
    if (j.contains("set")) {
        const json& set = j["set"];
        if (!set.is_object()) throw bad("set is an object of property names and values");
        FPInterfaceDesc* desc = ivy.iface()->GetDesc();
        for (const auto& [name, value] : set.items()) {
            const FPPropDef* pd = desc->FindProperty(name);
            if (!pd) {
                std::string list;
                for (const std::string& n : closestNames(name, ivy.propertyNames()))
                    list += (list.empty() ? "" : ", ") + n;
                throw bad("ZB_Ivy has no property '" + name + "' (closest: " + list + ")");
            }
            // From here on the registered name is used, for the messages and for the stored
            // assignment, whatever spelling the request had.
            std::string text = valueText(pd->internal_name, value);
            FPValue v;
            try {
                // The parsed value serves the checks only; what is stored below is the text.
                v = parsePropertyValue(text, pd->prop_type);
            } catch (const AppError& e) {
                throw bad(pd->internal_name + ": " + e.what());
            }
            if (pd->validator) {
                // Empty means accepted. That is why a validator that refuses without a message
                // gets the text "value refused".
                std::string refusal;
                // The lambda may capture locals by reference because onWorker returns only after
                // it has run.
                onWorker([&] {
                    MSTR msg;
                    if (!pd->validator->Validate(ivy.iface(), pd->setter_ID, 0, v, msg))
                        refusal = msg.empty() ? "value refused" : msg;
                });
                if (!refusal.empty()) throw bad(pd->internal_name + ": " + refusal);
            }
            // optionsJson splits this at the first '=', so a text value may itself contain one.
            o.assignments.push_back(pd->internal_name + "=" + text);
        }
    }
    // Null and an absent field both leave the count unset, which means automatic; 0 is an explicit
    // count and is kept as such.
    if (j.contains("iterations") && !j["iterations"].is_null()) {
        const json& it = j["iterations"];
        // An unsigned number too large for long long turns negative in the conversion, so the test
        // for less than 0 refuses it as well.
        if (!it.is_number_integer() || it.get<long long>() < 0 || it.get<long long>() > kMaxIterationsAsked)
            throw bad("iterations is a whole number from 0 to " + std::to_string(kMaxIterationsAsked) + ", or null for the automatic count");
        o.iterations = it.get<int>();
    }
    if (j.contains("leaves")) {
        if (!j["leaves"].is_string()) throw bad("leaves is instance, copy, old or none");
        try {
            o.leaves = parseLeafMode(j["leaves"].get<std::string>());
        } catch (const AppError&) {
            throw bad("leaves is instance, copy, old or none, not '" + j["leaves"].get<std::string>() + "'");
        }
    }
    if (j.contains("randomSeed") && !j["randomSeed"].is_null()) {
        const json& r = j["randomSeed"];
        if (!r.is_number_integer() || r.get<long long>() < 0 || r.get<long long>() > 0xffffffffLL)
            throw bad("randomSeed is a whole number from 0 to 4294967295, or null");
        // The range check above ends at 4294967295, the largest 32-bit unsigned value, so nothing
        // is cut off here.
        o.randomSeed = static_cast<std::uint32_t>(r.get<long long>());
    }
    if (j.contains("instancing")) {
        const json& i = j["instancing"];
        if (!i.is_string() || (i.get<std::string>() != "gpu" && i.get<std::string>() != "nodes"))
            throw bad("instancing is gpu (EXT_mesh_gpu_instancing) or nodes (one node per leaf)");
        o.gpuInstancing = i.get<std::string>() == "gpu";
    }
    if (j.contains("climb")) {
        if (!j["climb"].is_string()) throw bad("climb is a file name");
        o.climbFile = j["climb"].get<std::string>();
    }
    return o;
}

ViewerSession::ViewerSession(const IvyDriver& ivy, ViewerSurface climb, GrowOptions options, std::string workDir)
    : ivy_(ivy), climb_(std::make_shared<const ViewerSurface>(std::move(climb))), workDir_(std::move(workDir)), options_(std::move(options)) {
    // doGrow sets its own output file for each run, so output paths that came in with the first
    // options are dropped.
    options_.outFile.clear();
    options_.renderFile.clear();
    options_.framesDir.clear();
    // Needs no lock here, since no other thread uses the object yet.
    publishLocked();
    // Started last, because the worker reads the members at once and they must all be set up by
    // then.
    worker_ = std::thread([this] { workerMain(); });
}

ViewerSession::~ViewerSession() { stop(); }

// The flags are set under m_ so that a thread about to wait cannot miss them, and m_ is released
// before the join because the worker needs it to finish. A second call, such as the destructor's
// after an explicit stop, finds nothing to join. The worker itself must not call this, as it would
// wait for its own end.
void ViewerSession::stop() {
    {
        std::lock_guard<std::mutex> lk(m_);
        stop_ = true;
        cancel_ = true;
    }
    cvWorker_.notify_all();
    cvFrame_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool ViewerSession::stopping() const {
    std::lock_guard<std::mutex> lk(m_);
    return stop_;
}

// Must not be called on the worker thread, which would wait for a job that only it can run, nor
// with m_ held. An exception thrown by fn travels through the future and comes out of done.get()
// in the calling thread.
void ViewerSession::onWorker(const std::function<void()>& fn) {
    // std::function needs a copyable callable and a packaged_task can only be moved, hence the
    // shared pointer.
    auto task = std::make_shared<std::packaged_task<void()>>(fn);
    std::future<void> done = task->get_future();
    {
        std::lock_guard<std::mutex> lk(m_);
        // Tested under the same lock that queues the job. A job queued before stop_ is set is
        // still run by the last runJobsLocked in workerMain; after that none can be added, so no
        // caller is left waiting.
        if (stop_) throw RequestError{503, "the viewer is stopping"};
        jobs_.push_back([task] { (*task)(); });
    }
    cvWorker_.notify_all();
    done.get();
}

// Called with lk locked and returns with it locked, but lets go of it around each job, since a job
// may take m_ itself. Callers must therefore read the shared state again afterwards.
void ViewerSession::runJobsLocked(std::unique_lock<std::mutex>& lk) {
    while (!jobs_.empty()) {
        // Taken off the queue before the unlock, as other threads may add to the deque while the
        // job runs.
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lk.unlock();
        job();
        lk.lock();
    }
}

// The caller holds m_. The result has the form parseOptions reads, which setOptions relies on when
// it merges a change.
json ViewerSession::optionsJson() const {
    json seeds = json::array();
    for (const Point3& f : options_.seeds) {
        // Seeds are stored in the climb file's frame and shown in the host's; setSeeds makes the
        // opposite conversion.
        const Point3 p = climb_->toHost(f);
        seeds.push_back({p.x, p.y, p.z});
    }
    json set = json::object();
    for (const std::string& a : options_.assignments) {
        // Only the first '=' separates: "name=a=b" gives the value "a=b". If a name was assigned
        // twice, the later value is the one shown.
        size_t eq = a.find('=');
        set[a.substr(0, eq)] = a.substr(eq + 1);
    }
    return {{"climb", options_.climbFile},
            {"seeds", seeds},
            {"set", set},
            {"iterations", options_.iterations ? json(*options_.iterations) : json(nullptr)},
            {"leaves", leafModeName(options_.leaves)},
            {"randomSeed", options_.randomSeed ? json(*options_.randomSeed) : json(nullptr)},
            {"instancing", options_.gpuInstancing ? "gpu" : "nodes"}};
}

// Everything is read under one lock, so the parts belong together. A result of 0 means there is
// none: the count is raised before each result is offered, so real ones start at 1, and a reset
// does not set it back.
json ViewerSession::state() const {
    std::lock_guard<std::mutex> lk(m_);
    return {{"options", optionsJson()},
            {"status", runStatusName(status_)},
            {"message", message_},
            {"summary", summary_},
            {"result", result_ ? resultVersion_ : 0},
            {"built", builtJsonLocked()},
            {"stateVersion", stateVersion_},
            {"climbName", climb_->nodeName},
            {"climbVersion", climbVersion_}};
}

// Describes the result by the options it was made with, since options_ may have been edited since
// then.
json ViewerSession::builtJsonLocked() const {
    if (!result_) return nullptr;
    return {{"instancing", resultOptions_.gpuInstancing ? "gpu" : "nodes"},
            {"branches", resultOptions_.buildBranches},
            {"leaves", resultOptions_.leaves == LeafMode::None ? json(nullptr) : json(leafModeName(resultOptions_.leaves))},
            {"splines", resultOptions_.buildSplines}};
}

// A request counts as running while it still waits in its flag for the worker. Without that, an
// export just after a click could return the result about to be replaced.
void ViewerSession::checkResultLocked() const {
    if (status_ == RunStatus::Building || buildRequested_)
        throw RequestError{409, "a build is running: export when it has finished"};
    if (status_ != RunStatus::Idle || growRequested_)
        throw RequestError{409, "the ivy is growing: export when the growth has finished"};
    if (!result_) throw RequestError{409, "nothing grown yet: grow first"};
}

// The caller shares ownership of the bytes, so a download can go on after a reset or a new grow
// has dropped result_.
std::shared_ptr<const std::string> ViewerSession::resultGlb() const {
    std::lock_guard<std::mutex> lk(m_);
    checkResultLocked();
    return result_;
}

std::string ViewerSession::resultRecipe(const std::string& programVersion) const {
    GrowOptions o;
    GrowSummary s;
    {
        std::lock_guard<std::mutex> lk(m_);
        checkResultLocked();
        // Copied so that the recipe can be made with the lock released, without holding up the
        // worker or other requests.
        o = resultOptions_;
        s = resultSummary_;
    }
    std::string text;
    try {
        text = recipeJson(o, s, programVersion, "recipe.json");
    } catch (const AppError& e) {
        throw RequestError{409, e.what()};
    }
    // Without a climb file there is no path to rewrite, and the text is returned as it was made.
    if (o.climbFile.empty()) return text;
    json r = json::parse(text);
    std::string upload, name;
    {
        std::lock_guard<std::mutex> lk(m_);
        upload = uploadFile_;
        name = uploadName_;
    }
    // An uploaded climb is a copy that goes with the viewer: the recipe names the file the page
    // sent, to be read beside the recipe (its SHA-256 says whether it is the same).
    r["climb"]["file"] = o.climbFile == upload ? name : std::filesystem::absolute(o.climbFile).lexically_normal().string();
    return r.dump(2) + "\n";
}

// The returned pointer keeps that surface alive even if replaceClimb installs another one while
// the caller still works with it.
std::shared_ptr<const ViewerSurface> ViewerSession::climb() const {
    std::lock_guard<std::mutex> lk(m_);
    return climb_;
}

std::uint64_t ViewerSession::climbVersion() const {
    std::lock_guard<std::mutex> lk(m_);
    return climbVersion_;
}

std::optional<RequestError> ViewerSession::replaceClimb(const std::string& file, const std::string& shownName) {
    const char* busy = "a grow or a build is running: load another climb when it has finished";
    {
        // An early refusal that saves queueing the job; the test inside the job is the one that
        // decides.
        std::lock_guard<std::mutex> lk(m_);
        if (status_ != RunStatus::Idle || growRequested_ || buildRequested_) return RequestError{409, busy};
    }
    // Written by the job on the worker and read here only after onWorker has waited for it, so it
    // needs no lock.
    std::optional<RequestError> refusal;
    onWorker([&] {
        {
            // A grow asked for meanwhile goes first: this job may run between its iterations.
            std::lock_guard<std::mutex> lk(m_);
            if (status_ != RunStatus::Idle || growRequested_ || buildRequested_) {
                refusal = RequestError{409, busy};
                return;
            }
        }
        GrowOptions o;
        o.climbFile = file;
        std::shared_ptr<const ViewerSurface> surface;
        try {
            // Loaded without m_, so that frames and state requests are answered during a long
            // import.
            ViewerSurface loaded = loadViewerSurface(o);
            loaded.shownFile = shownName;
            surface = std::make_shared<const ViewerSurface>(std::move(loaded));
        } catch (const AppError& e) {
            // The message names the private copy; the page knows the file by its own name.
            std::string m = e.what();
            for (size_t p; (p = m.find(file)) != std::string::npos;) m.replace(p, file.size(), shownName);
            refusal = RequestError{400, m};
        } catch (const MAXException& e) {
            refusal = RequestError{400, e.message};
        }
        // Comes before the early return so that a refused file leaves nothing behind in the host's
        // scene either.
        GetCOREInterface()->ResetScene();
        if (refusal) return;
        // No grow can have started during the load, because this job occupies the worker. One
        // requested meanwhile copies options_ afterwards and so gets the new climb.
        std::lock_guard<std::mutex> lk(m_);
        climb_ = std::move(surface);
        ++climbVersion_;
        uploadFile_ = file;
        uploadName_ = shownName;
        // Seeds, up axis and units belonged to the old file and go back to their defaults;
        // property values, iterations, leaf mode and random seed carry over.
        GrowOptions next = options_;
        next.climbFile = file;
        next.seeds.clear();
        next.up = UpAxis::Auto;
        next.units.reset();
        options_ = std::move(next);
        result_.reset();
        summary_ = nullptr;
        resultSummary_ = GrowSummary{};
        pic_ = Picture{};
        message_ = "climb: " + shownName;
        bumpStateLocked();
        cvFrame_.notify_all();
    });
    return refusal;
}

// Raises the frame count as well, because frames carry the state version and waitFrame wakes only
// for a new frame. Callers still have to notify cvFrame_.
void ViewerSession::bumpStateLocked() {
    ++stateVersion_;
    publishLocked();
}

// An empty list is accepted and clears the seeds. The points are gathered in a local list, so one
// bad seed leaves the stored ones as they were.
std::optional<RequestError> ViewerSession::setSeeds(const json& body) {
    if (!body.is_object() || !body.contains("seeds") || body.size() != 1) return bad("the body is {\"seeds\": [[x, y, z], ...]}");
    std::vector<Point3> seeds;
    const std::shared_ptr<const ViewerSurface> climb = this->climb();
    const std::uint64_t climbVersion = this->climbVersion();
    try {
        const json& list = body["seeds"];
        if (!list.is_array()) return bad("seeds is a list of [x, y, z]");
        if (list.size() > kMaxSeeds) return bad("at most " + std::to_string(kMaxSeeds) + " seeds");
        // Relative to the climb's size, so that the same rule suits a small object and a large
        // building.
        const float tolerance = kSeedTolerance * climb->diagonal();
        for (const json& s : list) {
            Point3 p = seedPoint(s);
            float d = climb->distanceTo(p);
            // Written as a negation so that a distance that is NaN is refused too.
            if (!(d <= tolerance)) {
                char buf[200];
                std::snprintf(buf, sizeof buf, "seed (%g, %g, %g) is %g from the climb surface (at most %g)", p.x, p.y,
                              p.z, d, tolerance);
                return bad(buf);
            }
            seeds.push_back(climb->toFile(p));
        }
    } catch (const RequestError& e) {
        return e;
    }
    std::lock_guard<std::mutex> lk(m_);
    if (climbVersion_ != climbVersion) return RequestError{409, "the climb was replaced meanwhile: place the seeds again"};
    options_.seeds = std::move(seeds);
    bumpStateLocked();
    cvFrame_.notify_all();
    return std::nullopt;
}

// Lays the request over the current options and checks the whole with parseOptions, so a change
// goes through the same rules as a full set. The fields climb and seeds are refused here, as
// replaceClimb and setSeeds handle them.
std::optional<RequestError> ViewerSession::setOptions(const json& body) {
    if (!body.is_object()) return bad("the body is a JSON object");
    for (const auto& [key, value] : body.items())
        if (key != "set" && key != "replaceSet" && key != "iterations" && key != "leaves" && key != "randomSeed" &&
            key != "instancing")
            return bad("unknown field '" + key + "'");
    if (body.contains("replaceSet") && !body["replaceSet"].is_boolean()) return bad("replaceSet is true or false");
    if (body.contains("set") && !body["set"].is_object()) return bad("set is an object of property names and values");
    // Requests of one page cross (a field's change, then a checkbox's): without this the later
    // one's merge would start from the options before the earlier one and drop its change.
    std::lock_guard<std::mutex> editing(optionsEdit_);
    // m_ is held only for the copy: parseOptions may call onWorker, which locks m_ and waits for
    // the worker, so holding it on would deadlock.
    json merged;
    {
        std::lock_guard<std::mutex> lk(m_);
        merged = optionsJson();
    }
    // With first=1 and second=2 stored, a request for second=3 leaves first=1 and second=3; with
    // replaceSet it leaves second=3 alone.
    if (body.value("replaceSet", false)) merged["set"] = json::object();
    if (body.contains("set"))
        for (const auto& [name, value] : body["set"].items()) {
            // Assignments are kept under the registered name, so another spelling replaces them.
            const FPPropDef* pd = ivy_.iface()->GetDesc()->FindProperty(name);
            if (pd) merged["set"].erase(pd->internal_name);
            // A null value drops the assignment: the command default (or the interface's) applies again.
            if (value.is_null() && pd) continue;
            // An unknown name is passed on as it is, so that parseOptions refuses it and lists the
            // closest names.
            merged["set"][pd ? pd->internal_name : name] = value;
        }
    // A null is copied as well: parseOptions takes it as unset for iterations and randomSeed and
    // refuses it for leaves and instancing.
    for (const char* k : {"iterations", "leaves", "randomSeed", "instancing"})
        if (body.contains(k)) merged[k] = body[k];
    GrowOptions parsed;
    try {
        parsed = parseOptions(merged, ivy_, [this](const std::function<void()>& fn) { onWorker(fn); });
    } catch (const RequestError& e) {
        return e;
    }
    std::lock_guard<std::mutex> lk(m_);
    // Seeds may have changed meanwhile; only what this request names is taken.
    options_.assignments = parsed.assignments;
    // parsed.seeds is left out for another reason too: optionsJson gave them in the host's frame,
    // whereas options_ holds them in the file's.
    options_.iterations = parsed.iterations;
    options_.leaves = parsed.leaves;
    options_.randomSeed = parsed.randomSeed;
    options_.gpuInstancing = parsed.gpuInstancing;
    bumpStateLocked();
    cvFrame_.notify_all();
    return std::nullopt;
}

// Only changes flags and the shown status, then wakes the worker, which does the work; an accepted
// action has therefore been requested, not finished.
std::optional<RequestError> ViewerSession::control(const std::string& action) {
    std::unique_lock<std::mutex> lk(m_);
    // Both count requests the worker has not picked up yet, so a second click cannot start a
    // second run.
    const bool running = status_ != RunStatus::Idle || growRequested_ || buildRequested_;
    const bool building = status_ == RunStatus::Building || buildRequested_;
    if (action == "drawBranches" || action == "drawLeaves" || action == "drawSplines") {
        if (running) return RequestError{409, building ? "a build is running" : "wait until the growth has finished"};
        if (!result_) return RequestError{409, "nothing grown yet: grow first"};
        // Starts from the result's options, not the page's, so that seeds, properties and random
        // seed give the same ivy and earlier outputs are built again. Only the leaf mode and the
        // instancing come from the current options.
        GrowOptions o = resultOptions_;
        o.gpuInstancing = options_.gpuInstancing; // how the GLB is written, not what grows
        if (action == "drawBranches") o.buildBranches = true;
        else if (action == "drawSplines") o.buildSplines = true;
        else if (options_.leaves == LeafMode::None) return RequestError{409, "choose a leaf builder (instance, copy or old) first"};
        else o.leaves = options_.leaves;
        buildRequested_ = std::move(o);
        status_ = RunStatus::Building;
    } else if (building && action != "cancel" && action != "reset") {
        return RequestError{409, "a build is running: wait or cancel it"};
    } else if (action == "grow") {
        // While paused, grow means resume; the status change near the end follows from paused_
        // being cleared.
        if (status_ == RunStatus::Paused) paused_ = false;
        else if (running) return RequestError{409, "the ivy is already growing"};
        else {
            growRequested_ = true;
            paused_ = false;
            steps_ = 0;
        }
    } else if (action == "pause") {
        if (status_ != RunStatus::Growing && !growRequested_) return RequestError{409, "nothing is growing"};
        paused_ = true;
    } else if (action == "step") {
        if (running && !paused_) return RequestError{409, "pause the growth first"};
        // A step with nothing running starts a paused grow with steps_ at 1: onIteration spends it
        // at its first call and waits at the next one.
        if (!running) {
            growRequested_ = true;
            paused_ = true;
            steps_ = 0;
        }
        ++steps_;
    } else if (action == "cancel") {
        if (!running) return RequestError{409, "nothing is growing"};
        cancel_ = true;
    } else if (action == "reset") {
        // A running grow has to end first, because the worker is inside doGrow and gets to
        // resetRequested_ only after that has returned.
        if (running) cancel_ = true;
        resetRequested_ = true;
    } else {
        return bad("unknown action '" + action +
                   "' (grow, pause, step, cancel, reset, drawBranches, drawLeaves or drawSplines)");
    }
    // A requested grow shows as running at once, so that the answer and every page agree.
    if (growRequested_ && status_ == RunStatus::Idle) status_ = RunStatus::Growing;
    // A pause shows at once, before the worker has reached onIteration. The exception is a new
    // grow that still has a step to spend, which shows as growing.
    if (status_ == RunStatus::Growing && paused_ && (steps_ == 0 || !growRequested_)) status_ = RunStatus::Paused;
    else if (status_ == RunStatus::Paused && !paused_) status_ = RunStatus::Growing;
    bumpStateLocked();
    lk.unlock();
    cvWorker_.notify_all();
    cvFrame_.notify_all();
    return std::nullopt;
}

// On a timeout, or a stop without a new frame, it returns seen and leaves out untouched, so the
// caller compares versions before using the text. Any other number counts as outdated: a reader
// that passes 0 gets the current frame at once, since the count starts at 1.
std::uint64_t ViewerSession::waitFrame(std::uint64_t seen, int timeoutMs, std::string& out) const {
    std::unique_lock<std::mutex> lk(m_);
    cvFrame_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return stop_ || frameVersion_ != seen; });
    const std::uint64_t version = frameVersion_;
    if (version == seen) return version;
    json frame = {{"status", runStatusName(status_)}, {"seed", pic_.seed},      {"seeds", pic_.seeds},
                  {"iteration", pic_.iteration},      {"nodes", pic_.nodes},    {"result", result_ ? resultVersion_ : 0},
                  {"state", stateVersion_},           {"message", message_}};
    // Only the pointers are copied under the lock; turning long roots into JSON would otherwise
    // block the worker.
    std::shared_ptr<const Roots> done = pic_.done, live = pic_.live;
    lk.unlock();
    json roots = json::array();
    for (const Roots* list : {done.get(), live.get()})
        for (const std::vector<float>& r : *list) roots.push_back(r);
    frame["roots"] = std::move(roots);
    // Text that is not valid UTF-8, as a message may contain, would make dump throw; here the bad
    // bytes are replaced instead.
    out = frame.dump(-1, ' ', false, json::error_handler_t::replace);
    return version;
}

// Only counts; whoever calls it notifies cvFrame_ if readers may be waiting.
void ViewerSession::publishLocked() { ++frameVersion_; }

// Runs on the worker, since it reads the plug-in's model. force skips the time limit, for pictures
// that will stand for a while, such as a paused or a finished one.
void ViewerSession::snapshot(int seed, int iteration, bool force) {
    // The spacing follows the cost of the last read. After one of 40 ms the next waits until 120
    // ms past its end, so reading takes 40 of every 160 ms; after one of 10 ms the minimum of 50
    // ms applies.
    const std::int64_t start = nowNs();
    {
        std::lock_guard<std::mutex> lk(m_);
        // Kept current even when the read is skipped below, because the seedGrown callback in
        // doGrow counts on from it.
        pic_.iteration = iteration;
        if (seed != pic_.seed) {
            // The previous seed's ivy is finished; keep its last picture while the next one grows.
            auto done = std::make_shared<Roots>(*pic_.done);
            done->insert(done->end(), pic_.live->begin(), pic_.live->end());
            pic_.doneNodes = 0;
            // A root is a flat list of three floats per node, so 30 floats count as 10 nodes.
            for (const auto& r : *done) pic_.doneNodes += static_cast<int>(r.size() / 3);
            pic_.done = std::move(done);
            pic_.live = std::make_shared<Roots>();
            pic_.seed = seed;
            force = true;
        }
        // Reading the ivy back is linear in its nodes: at most a quarter of the time goes to it.
        if (!force && start - lastSnapshotNs_ < std::max(kSnapshotIntervalNs, 3 * lastSnapshotCostNs_)) return;
    }
    auto roots = std::make_shared<Roots>();
    // The model is read into a new list without m_; readers keep the previous picture until the
    // swap below.
    int n = countIvyDataNodes(ivy_, roots.get());
    lastSnapshotNs_ = nowNs();
    lastSnapshotCostNs_ = lastSnapshotNs_ - start;
    std::lock_guard<std::mutex> lk(m_);
    pic_.live = std::move(roots);
    pic_.nodes = pic_.doneNodes + n;
    publishLocked();
    cvFrame_.notify_all();
}

// Does not publish, so readers see the cleared picture with the next snapshot or state change.
void ViewerSession::clearPicture(int seeds) {
    std::lock_guard<std::mutex> lk(m_);
    pic_ = Picture{};
    pic_.seeds = seeds;
}

// runGrow calls this on the worker through keepGrowing. It is the point where a running growth can
// be halted, stepped or ended, and where queued jobs get their turn.
bool ViewerSession::onIteration(int seed, int iteration) {
    bool pausing;
    {
        std::lock_guard<std::mutex> lk(m_);
        pausing = paused_ && steps_ == 0;
    }
    // A paused picture is the current one.
    snapshot(seed, iteration, pausing);
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        // Jobs go first because running them releases the lock; the flags tested below are then up
        // to date.
        runJobsLocked(lk);
        // Leaves runGrow by an exception, which doGrow catches as a cancel rather than an error.
        if (cancel_ || stop_) throw Cancelled{};
        if (!paused_) break;
        if (steps_ > 0) {
            --steps_;
            break;
        }
        // A job also wakes the wait below, so this test keeps the pause from being announced again
        // on each round.
        if (status_ != RunStatus::Paused) {
            status_ = RunStatus::Paused;
            bumpStateLocked();
            cvFrame_.notify_all();
        }
        // Jobs are part of the condition so that validators and uploads are answered during a
        // pause, which may last indefinitely.
        cvWorker_.wait(lk, [&] { return cancel_ || stop_ || !paused_ || steps_ > 0 || !jobs_.empty(); });
    }
    if (status_ == RunStatus::Paused && !paused_) {
        status_ = RunStatus::Growing;
        bumpStateLocked();
        cvFrame_.notify_all();
    }
    // Ending early is done by the throw above, so this is the only value returned.
    return true;
}

// Called on the worker without m_. A plain grow makes only the ivy; with build set, the whole
// growth runs again with the output flags in o. All outcomes end in the locked part below, which
// returns the session to idle.
void ViewerSession::doGrow(GrowOptions o, bool build) {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    // A build that fails or is cancelled leaves the grown result and its picture as they were.
    Picture kept;
    if (build) {
        std::lock_guard<std::mutex> lk(m_);
        kept = pic_;
    }
    // With no seeds given the page is told to expect one.
    clearPicture(o.seeds.empty() ? 1 : static_cast<int>(o.seeds.size()));
    // Switched off whatever the page has chosen: leaves and meshes are made by a later build.
    if (!build) {
        o.buildBranches = false;
        o.buildSplines = false;
        o.leaves = LeafMode::None;
    }
    const std::string out = workDir_ + "/result.glb";
    o.outFile = out;
    o.keepGrowing = [this](int seed, int iteration) { return onIteration(seed, iteration); };
    // Each seed's whole growth is kept in the picture, which the throttled frames may not have seen.
    o.seedGrown = [this](int seed) {
        int iteration;
        {
            std::lock_guard<std::mutex> lk(m_);
            // The callback passes no iteration, so this takes one past the last that onIteration
            // reported: 100 after 99.
            iteration = pic_.iteration + 1;
        }
        snapshot(seed, iteration, true);
    };
    // A result always has its recipe, and a recipe is of a reproducible run; a build grows the
    // same ivy again from the same random seed.
    if (!o.randomSeed) o.randomSeed = static_cast<std::uint32_t>(std::random_device{}());
    std::string error;
    bool cancelled = false;
    GrowSummary summary;
    std::shared_ptr<std::string> glb;
    double unitMetres = 1.0;
    try {
        summary = runGrow(o, ivy_, nullptr);
        unitMetres = systemUnitMeters(); // the export is in metres; the page draws in scene units
        std::ifstream in(out, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in) throw AppError("could not read back the exported scene");
        // Set as the last step of the try block, so a non-null glb below means that the whole run
        // succeeded.
        glb = std::make_shared<std::string>(bytes.str());
    } catch (const Cancelled&) {
        cancelled = true;
    } catch (const AppError& e) {
        error = e.what();
    } catch (const MAXException& e) {
        error = e.message;
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Runs after every outcome; if no file was written the call merely fails, and its result is
    // ignored.
    std::remove(out.c_str());
    if (!glb) {
        // Nothing half-grown stays in the scene or on the page.
        ip->ResetScene();
        clearPicture(0);
    }
    std::lock_guard<std::mutex> lk(m_);
    // Status, flags and result change under one lock, so no request sees an idle session with the
    // old result. Clearing the flags keeps a leftover pause or step out of the next run.
    status_ = RunStatus::Idle;
    cancel_ = false;
    paused_ = false;
    steps_ = 0;
    if (glb) {
        result_ = glb;
        ++resultVersion_;
        // Includes the random seed drawn above, which is what lets a later build grow the same
        // ivy.
        resultOptions_ = o;
        // The callbacks belong to this run, and the next doGrow sets its own.
        resultOptions_.keepGrowing = nullptr;
        resultOptions_.seedGrown = nullptr;
        resultOptions_.outFile.clear();
        resultSummary_ = summary;
        summary_ = summaryJson(summary);
        json seeds = json::array();
        for (const Point3& f : summary.seeds) {
            const Point3 p = climb_->toHost(f);
            seeds.push_back({p.x, p.y, p.z});
        }
        summary_["seeds"] = seeds; // where the page draws them
        summary_["unitMetres"] = unitMetres;
        // The final count replaces the sum gathered from snapshots.
        pic_.nodes = summary.nodes;
        if (!build) {
            message_ = "grown: " + std::to_string(summary.nodes) +
                       " nodes; build branches, leaves or splines to make their meshes";
        } else {
            std::string what;
            if (o.buildBranches) what += "branches";
            if (o.leaves != LeafMode::None) what += std::string(what.empty() ? "" : ", ") + "leaves (" + leafModeName(o.leaves) + ")";
            if (o.buildSplines) what += std::string(what.empty() ? "" : ", ") + "splines";
            message_ = "built " + what + ": " + std::to_string(summary.triangles) + " triangles, " +
                       std::to_string(summary.leaves) + " leaves";
        }
    } else if (build && result_) {
        // clearPicture has emptied the page's picture by now, so the one saved at the start is put
        // back.
        pic_ = kept;
        message_ = cancelled ? "build cancelled; the grown ivy is kept" : "build failed: " + error;
    } else {
        result_.reset();
        summary_ = nullptr;
        message_ = cancelled ? "growth cancelled" : error;
    }
    bumpStateLocked();
    cvFrame_.notify_all();
}

// Holds m_ except while a run, a job or a scene reset is under way. Each round handles one kind of
// request, in the order stop, jobs, reset, build, grow, then tests everything again.
void ViewerSession::workerMain() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        cvWorker_.wait(lk, [&] { return stop_ || !jobs_.empty() || growRequested_ || buildRequested_ || resetRequested_; });
        if (stop_) break;
        if (!jobs_.empty()) {
            runJobsLocked(lk);
            continue;
        }
        if (resetRequested_) {
            resetRequested_ = false;
            cancel_ = false;
            buildRequested_.reset(); // of the result dropped here
            // control had already shown the dropped build as running, and no doGrow will follow to
            // clear that.
            if (status_ == RunStatus::Building) status_ = RunStatus::Idle;
            lk.unlock();
            GetCOREInterface()->ResetScene();
            clearPicture(0);
            lk.lock();
            result_.reset();
            summary_ = nullptr;
            resultSummary_ = GrowSummary{};
            message_ = "reset";
            bumpStateLocked();
            cvFrame_.notify_all();
            continue;
        }
        if (buildRequested_) {
            GrowOptions o = std::move(*buildRequested_);
            buildRequested_.reset();
            // A cancel meant for an earlier run must not end this one at its first iteration.
            cancel_ = false;
            status_ = RunStatus::Building;
            message_ = "building…";
            bumpStateLocked();
            cvFrame_.notify_all();
            lk.unlock();
            doGrow(std::move(o), true);
            lk.lock();
            continue;
        }
        // Only a requested grow can be left here, since the other wake-up reasons have been
        // handled above.
        growRequested_ = false;
        cancel_ = false;
        // A grow can be asked for and paused before the worker gets to it; it then starts as
        // paused and halts at its first iteration.
        status_ = paused_ && steps_ == 0 ? RunStatus::Paused : RunStatus::Growing;
        message_.clear();
        // A new grow replaces the result: nothing of the previous one is offered meanwhile.
        result_.reset();
        summary_ = nullptr;
        bumpStateLocked();
        cvFrame_.notify_all();
        // Copied under the lock, so edits made during the growth affect only the next one.
        GrowOptions o = options_;
        lk.unlock();
        doGrow(std::move(o), false);
        lk.lock();
    }
    // Jobs still queued get an answer instead of waiting for ever.
    runJobsLocked(lk);
}
