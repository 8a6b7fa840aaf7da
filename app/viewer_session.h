#pragma once
// The viewer's run: one worker thread owns every plug-in call (the plug-in is not thread-safe),
// the HTTP threads only read and change the run's state under a lock. The state is a GrowOptions,
// so that a grow from the page is the command's grow.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>
#include "grow_command.h"
#include "ivy_driver.h"
#include "viewer_surface.h"

// Building: branches, leaves or splines of the grown ivy are being made.
enum class RunStatus { Idle, Growing, Paused, Building };
const char* runStatusName(RunStatus s);

// A refusal the page can fix: the HTTP status and one line.
struct RequestError {
    int status;
    std::string message;
};

class ViewerSession {
public:
    // climb: the scene the page shows (already loaded by the caller on this thread); options: the
    // first state (--recipe). The worker thread starts here and owns the plug-in from now on.
    ViewerSession(const IvyDriver& ivy, ViewerSurface climb, GrowOptions options, std::string workDir);
    ~ViewerSession();
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    void stop(); // cancels a grow and joins the worker; idempotent

    // The climb the page shows, and a count that changes whenever another one replaces it.
    std::shared_ptr<const ViewerSurface> climb() const;
    std::uint64_t climbVersion() const;
    // Replaces the climb with the scene file at `file` (an upload, in a folder of its own), read as
    // --climb reads it; `shownName` is the name the page gave it, which recipes name it by. Seeds
    // and the result go with the old climb. RequestError 409 while a grow or a build runs, 400 with
    // the importer's message for a file it refuses (the old climb stays).
    std::optional<RequestError> replaceClimb(const std::string& file, const std::string& shownName);

    // Runs fn on the worker thread (between two growth iterations when a grow is running) and
    // waits for it. Only for calls that leave the model as it is (reads, validators).
    void onWorker(const std::function<void()>& fn);

    // The whole state, as the page and the state download see it.
    nlohmann::json state() const;
    nlohmann::json optionsJson() const;

    // Changes of the run's options; each checks everything first and changes nothing on a refusal.
    // Seeds are in the host's frame, as the page draws the climb.
    std::optional<RequestError> setSeeds(const nlohmann::json& body);
    std::optional<RequestError> setOptions(const nlohmann::json& body);
    std::optional<RequestError> control(const std::string& action);

    // Grow grows only; drawBranches, drawLeaves and drawSplines build that output of the grown ivy
    // (with what was built before) by growing it again with the same random seed, since the
    // plug-in holds one seed's model at a time.
    // The result as GLB bytes: the climb and what has been built. RequestError 409 before the first
    // finished grow and while a grow or a build runs (the result would not be the current one).
    std::shared_ptr<const std::string> resultGlb() const;
    // The recipe of the result, as `tendrilla grow --recipe` reads it (leaves none unless they
    // were built); the climb file by its absolute path, since the browser decides where the
    // download goes. RequestError 409 as resultGlb.
    std::string resultRecipe(const std::string& programVersion) const;

    // Blocks until the frame is newer than `seen`, the session stops or the timeout passes; returns
    // the frame's version and fills json with it.
    std::uint64_t waitFrame(std::uint64_t seen, int timeoutMs, std::string& json) const;
    bool stopping() const;

    // Converts the page's options (as state() gives "options") into GrowOptions; throws RequestError.
    static GrowOptions parseOptions(const nlohmann::json& j, const IvyDriver& ivy,
                                    const std::function<void(const std::function<void()>&)>& onWorker);

private:
    struct Cancelled {};
    void workerMain();
    void doGrow(GrowOptions o, bool build);
    void checkResultLocked() const;
    nlohmann::json builtJsonLocked() const;
    bool onIteration(int seed, int iteration);
    void runJobsLocked(std::unique_lock<std::mutex>& lk);
    void snapshot(int seed, int iteration, bool force);
    void clearPicture(int seeds);
    void publishLocked();
    void bumpStateLocked();

    const IvyDriver ivy_;
    std::shared_ptr<const ViewerSurface> climb_; // replaced under m_
    std::uint64_t climbVersion_ = 1;
    std::string uploadFile_, uploadName_;       // the uploaded climb, if any, and its name
    const std::string workDir_;

    mutable std::mutex m_;
    // One options request at a time: each merges into the options the one before it left.
    std::mutex optionsEdit_;
    mutable std::condition_variable cvWorker_, cvFrame_;
    std::deque<std::function<void()>> jobs_;
    GrowOptions options_;
    RunStatus status_ = RunStatus::Idle;
    std::optional<GrowOptions> buildRequested_;
    bool growRequested_ = false, resetRequested_ = false, cancel_ = false, paused_ = false, stop_ = false;
    int steps_ = 0;
    std::string message_;
    nlohmann::json summary_;
    std::shared_ptr<const std::string> result_;
    // What the result was grown and built with (its random seed drawn if the page set none; its
    // build flags and leaf mode say what it holds) and its summary.
    GrowOptions resultOptions_;
    GrowSummary resultSummary_;
    std::uint64_t resultVersion_ = 0, stateVersion_ = 1, frameVersion_ = 1;

    // The live picture: written by the worker, read by every frame, under m_.
    // Snapshots are immutable once published, so frames are written out of the lock.
    using Roots = std::vector<std::vector<float>>;
    struct Picture {
        std::shared_ptr<const Roots> done = std::make_shared<Roots>(), live = std::make_shared<Roots>();
        int seed = -1, iteration = 0, seeds = 0, nodes = 0, doneNodes = 0;
    } pic_;
    // Worker-only.
    std::int64_t lastSnapshotNs_ = 0, lastSnapshotCostNs_ = 0;

    std::thread worker_;
};
