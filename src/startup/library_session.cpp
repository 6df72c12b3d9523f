/*
 * Loads the profile, library and calendar for one platform, and falls back to a saved snapshot
 * when the site is out of reach. load_library_session_within stamps the current session, lets
 * live_or_cached do the slow work without the token lock, then takes the lock and checks the stamp
 * before it saves or publishes anything. Profile and library are fetched in parallel and meet in a
 * shared Join; the calendar follows and may fail without failing the session.
 */
#include "startup/library_session.h"

#include "api/site_api.h"
#include "api/site_error.h"
#include "common/versioned_folder.h"
#include "core/app.h"
#include "core/timeout.h"
#include "library_cache/library_cache.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vmq {
namespace {

constexpr const char* no_snapshot =
    "Connection unavailable and no saved library for this platform. Connect once, then try again.";

// The site could not be reached, or failed on its side: the cache may stand in.
bool site_unreachable(const SiteError& e) {
    // Other statuses, such as 404, are real answers from the site, so they are reported and not
    // covered up with a snapshot.
    return e.kind == SiteErrorKind::send || e.timed_out || e.connect ||
           (e.kind == SiteErrorKind::status && e.status_code >= 500 && e.status_code <= 599);
}

bool session_refused(const SiteError& e) {
    return e.kind == SiteErrorKind::status && (e.status_code == 401 || e.status_code == 403);
}

// The account a call started with: the token copy and the generation read after it.
struct SessionStamp {
    std::string token;
    std::uint64_t generation = 0;

    // Call with the token lock held.
    bool still_current(const AppState& state) const {
        // Both must match: the token alone would miss a session that was replaced by one with the
        // same token text.
        return state.token.value && *state.token.value == token &&
               state.session_generation.load() == generation;
    }
};

std::uint64_t now_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Meeting point of the two requests and the waiting caller. The mutex guards the results and the
// failure; abort is atomic because the requests read it without the lock.
struct Join {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Me> me;
    std::optional<Library> library;
    std::optional<SiteError> failure;
    std::atomic<bool> abort{false};

    // Keeps the first failure only, so a request that ends in error because it was aborted cannot
    // replace the error that caused the abort.
    template <class T> void arrive(Outcome<T, SiteError>&& outcome, std::optional<T>& slot) {
        std::lock_guard lock(mutex);
        if (outcome.ok())
            slot = std::move(outcome).value();
        else if (!failure)
            failure = outcome.failure();
        changed.notify_all();
    }
};

std::vector<CalendarEntry> fetch_calendar_within(TaskPool& pool, const std::string& api_base,
                                                 const std::string& token, std::chrono::milliseconds limit) {
    // The lambda holds its own copies of the strings, so the fetch does not depend on the
    // caller's. A timeout and a failed fetch both end as an empty calendar.
    auto calendar = run_with_timeout(pool, limit, [api_base, token](const std::atomic<bool>& abort) {
        return fetch_calendar(api_base, token, &abort);
    });
    if (!calendar || !calendar->ok())
        return {};
    return std::move(*calendar).value();
}

Result<LibrarySession> cached_session(const std::filesystem::path& cache_root, const std::string& token,
                                      const std::string& platform) {
    std::optional<json::Value> snapshot = load_library_cache(cache_root, token, platform);
    if (!snapshot)
        return fail(no_snapshot);
    // A snapshot that cannot be turned into a session is reported just like a missing one.
    Result<LibrarySession> cached = library_session_from_value(*snapshot);
    if (!cached.ok())
        return fail(no_snapshot);
    // Snapshots are saved from live sessions only, so the offline mark has to be set here.
    // cached_at is not touched, unlike in a live session, which gets the present time.
    cached->offline = true;
    return cached;
}

// The site refused the token. When it is still the current one, its snapshots (and
// every other account's) go and the launcher works offline until the pages log out.
void forget_refused_session(AppState& state, const SessionStamp& stamp,
                            const std::filesystem::path& cache_root) {
    // Held through the check and the removal, so that no change of account made under this lock
    // can fall between them.
    std::lock_guard lock(state.token.mutex);
    if (!stamp.still_current(state))
        return;
    (void)remove_dir_if_exists(cache_root);
    state.offline.exchange(true);
}

// The session from the site, or the snapshot standing in for a site out of reach.
Result<LibrarySession> live_or_cached(TaskPool& pool, const std::string& api_base, AppState& state,
                                      const SessionStamp& stamp, const std::string& platform,
                                      const std::filesystem::path& cache_root, const SessionLimits& limits) {
    auto fetched = fetch_me_and_library(pool, api_base, stamp.token, platform, limits.me_and_library);
    if (fetched && fetched->ok()) {
        LibrarySession session;
        session.me = std::move(fetched->value().me);
        session.games = std::move(fetched->value().games);
        session.calendar = fetch_calendar_within(pool, api_base, stamp.token, limits.calendar);
        session.offline = false;
        session.cached_at = now_seconds();
        return session;
    }
    // An empty result means the limit ran out. It must be tested first, as there is no failure to
    // look at in that case.
    if (!fetched || site_unreachable(fetched->failure()))
        return cached_session(cache_root, stamp.token, platform);
    // A 401 or 403 drops the snapshots and still returns the error; it is never answered from the
    // cache.
    if (session_refused(fetched->failure()))
        forget_refused_session(state, stamp, cache_root);
    return to_error(fetched->failure());
}

} // namespace

std::optional<Outcome<MeAndLibrary, SiteError>>
fetch_me_and_library(TaskPool& pool, std::string_view api_base, const std::string& token,
                     const std::string& platform, std::chrono::milliseconds limit) {
    // The tasks own the join: the wait below may give up before they end.
    auto join = std::make_shared<Join>();
    const std::string base(api_base);
    pool.spawn([join, base, token] { join->arrive(fetch_me(base, token, &join->abort), join->me); });
    pool.spawn([join, base, token, platform] {
        join->arrive(fetch_library(base, token, platform, &join->abort), join->library);
    });
    std::unique_lock lock(join->mutex);
    // The condition is also checked before waiting, so results that came in earlier are not
    // missed. One failure is enough to wake the caller, but success needs both results.
    const bool settled =
        join->changed.wait_for(lock, limit, [&] { return join->failure || (join->me && join->library); });
    // Set on every outcome: after a failure or a timeout it tells the request still running to
    // stop, and after success both have already delivered.
    join->abort.store(true);
    if (!settled)
        return std::nullopt;
    // Tested before the results are used, because after a failure one or both of them may be
    // empty.
    if (join->failure)
        return Outcome<MeAndLibrary, SiteError>(*join->failure);
    return Outcome<MeAndLibrary, SiteError>(
        MeAndLibrary{std::move(*join->me), std::move(join->library->games)});
}

Result<LibrarySession> load_library_session(App& app, AppState& state, std::string platform) {
    return load_library_session_within(app, state, platform, SessionLimits{});
}

Result<LibrarySession> load_library_session_within(App& app, AppState& state, const std::string& platform,
                                                   const SessionLimits& limits) {
    if (platform != "android" && platform != "mac" && platform != "pc")
        return fail("Unsupported platform");
    SessionStamp stamp;
    {
        std::lock_guard lock(state.token.mutex);
        if (!state.token.value)
            return fail("not logged in");
        stamp.token = *state.token.value;
    }
    // If the account changes between the copy of the token and this read, the stamp pairs the old
    // token with the new generation, and still_current rejects it by the token.
    stamp.generation = state.session_generation.load();
    Result<std::filesystem::path> data_dir = resolve_app_data_dir(app);
    if (!data_dir.ok())
        return data_dir.err();
    const std::filesystem::path cache_root = library_cache_root(data_dir.value());
    if (app.tasks == nullptr)
        return fail("load_library_session cannot run: no task pool");

    // The token lock must be free here: forget_refused_session takes it itself, and under the
    // default limits the requests can last about 12 seconds (10 + 2).
    Result<LibrarySession> session =
        live_or_cached(*app.tasks, app.api_base(), state, stamp, platform, cache_root, limits);
    if (!session.ok())
        return session;
    // Held until the return, so the check, the save and the offline flag all apply to the same
    // account. A result for an account that has since changed is thrown away, even when it came
    // from a snapshot.
    std::lock_guard lock(state.token.mutex);
    if (!stamp.still_current(state))
        return fail("Session changed; retry.");
    // A failed save costs only the offline copy; the live answer stands.
    if (!session->offline)
        (void)save_library_cache(cache_root, stamp.token, platform, library_session_value(session.value()));
    state.offline.exchange(session->offline);
    return session;
}

} // namespace vmq
