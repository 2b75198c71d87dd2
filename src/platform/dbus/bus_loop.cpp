/*
 * Runs one thread that drives the sd-bus connection. Each pass of run() drains the tasks queued by
 * post(), processes every pending bus request, then polls the connection's descriptor together
 * with an eventfd that post() and stop() write to, so the poll returns early. runAndWait builds on
 * post with a promise, so a caller on another thread blocks until the task ends and sees any
 * exception it throws. takeCall parks an incoming method call in pendingCalls under an id; a
 * BusReply's shared State later posts answerCall with that id, which sends the reply or error.
 * stop() joins the thread before it clears the maps the thread owns.
 */
#include "platform/dbus/bus_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <future>

#include "platform/dbus/value_message.h"

namespace kelvane::platform::dbus {

BusLoop::BusLoop(std::unique_ptr<sdbus::IConnection> connection_) : connection(std::move(connection_)) {
    // An eventfd is a counter, so several writes before one poll collapse into a single wake-up
    // that one read clears; nonblocking so a read can never stall the bus thread.
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        throw BusError("org.freedesktop.DBus.Error.Failed", "cannot create the bus thread's wake-up");
}

BusLoop::~BusLoop() {
    stop();
    if (wakeFd >= 0) ::close(wakeFd);
}

void BusLoop::start() {
    thread = std::thread([this] { run(); });
}

void BusLoop::stop() {
    {
        // stopped makes a second call, such as the destructor's after an explicit stop, return at
        // once. stopping is what run() and post() check; after a bus failure run() sets only
        // stopping, so stop() still joins and clears.
        std::lock_guard lock(mutex);
        if (stopped) return;
        stopping = true;
        stopped = true;
    }
    // Wakes the poll so run() sees stopping at once instead of waiting out the bus timeout.
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    if (thread.joinable()) thread.join();
    // The thread has ended: what it owned may now be taken down here.
    pendingCalls.clear();
    subscriptions.clear();
    proxies.clear();
    objects.clear();
    tasks.clear();
    connection.reset();
}

bool BusLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex);
        // Checked under the same mutex stop() sets it under: once stopping is set, nothing is
        // queued that the thread would never run.
        if (stopping) return false;
        tasks.push_back(std::move(task));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    return true;
}

void BusLoop::runAndWait(const std::function<void()>& task) {
    // Inline on the bus thread: posting and then waiting there would wait on itself forever.
    if (onBusThread()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // The lambda captures task and done by reference, which relies on the caller staying blocked
    // in finished.get() below while the task may still run.
    bool queued = post([&] {
        try {
            task();
            done.set_value();
        } catch (...) {
            // The exception travels through the promise and is rethrown by finished.get() on the
            // calling thread.
            done.set_exception(std::current_exception());
        }
    });
    if (!queued) throw BusError("org.freedesktop.DBus.Error.Disconnected", "the bus connection has ended");
    finished.get();
}

void BusLoop::runPostedTasks() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex);
        // Swapping under the lock and running outside it lets a task call post() itself without
        // deadlocking on mutex; whatever it posts runs on the next pass.
        batch.swap(tasks);
    }
    for (auto& task : batch) task();
}

void BusLoop::run() {
    try {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
            }
            runPostedTasks();
            // Handles every request already queued on the connection before polling, since poll
            // only reports the descriptor's readiness.
            while (connection->processPendingRequest()) {
            }
            // The connection's descriptor, events and timeout are fetched anew on each pass
            // because they can change between passes.
            auto poll = connection->getEventLoopPollData();
            pollfd fds[2] = {{poll.fd, poll.events, 0}, {wakeFd, POLLIN, 0}};
            // Only the wake-up counter is read here; traffic on the bus descriptor is handled by
            // processPendingRequest on the next pass.
            if (::poll(fds, 2, poll.getPollTimeout()) > 0 && (fds[1].revents & POLLIN)) {
                std::uint64_t count;
                [[maybe_unused]] auto n = ::read(wakeFd, &count, sizeof count);
            }
        }
    } catch (const std::exception& e) {
        // The bus went away (the daemon ended): what is queued is dropped, and callers of
        // runAndWait see the connection as ended.
        std::fprintf(stderr, "kelvane: the D-Bus connection ended: %s\n", e.what());
        std::lock_guard lock(mutex);
        // With stopping set, later post() calls return false, so runAndWait throws Disconnected
        // instead of waiting.
        stopping = true;
        tasks.clear();
    }
}

BusReply BusLoop::takeCall(sdbus::MethodCall call) {
    BusReply reply;
    reply.state_ = std::make_shared<BusReply::State>();
    reply.state_->loop = weak_from_this();
    // Ids start at 1 and only increase, so an old reply's id can never name a newer call.
    reply.state_->id = nextId++;
    pendingCalls.emplace(reply.state_->id, std::move(call));
    return reply;
}

void BusLoop::answerCall(std::uint64_t id, const BusResult& result) {
    auto it = pendingCalls.find(id);
    // An unknown id (already answered, or cleared by stop) does nothing. The call is removed
    // before sending, so a send that throws still forgets it.
    if (it == pendingCalls.end()) return;
    auto call = std::move(it->second);
    pendingCalls.erase(it);
    try {
        if (result.ok()) {
            auto reply = call.createReply();
            writeValues(reply, result.values);
            reply.send();
        } else {
            call.createErrorReply(sdbus::Error(result.errorName, result.errorMessage)).send();
        }
    } catch (const sdbus::Error& e) {
        // The caller has gone, or the answer cannot be sent; nobody is left to tell.
        std::fprintf(stderr, "kelvane: an answer on the bus was not sent: %s\n", e.what());
    }
}

sdbus::IProxy& BusLoop::proxyFor(const std::string& destination, const std::string& path) {
    // Proxies are cached under destination and path joined by a newline and live until stop()
    // clears them.
    auto key = destination + '\n' + path;
    auto it = proxies.find(key);
    if (it == proxies.end())
        it = proxies.emplace(key, sdbus::createProxy(*connection, destination, path)).first;
    return *it->second;
}

BusReply::State::~State() {
    // answered is read without the mutex here: no other copy is left to set it.
    if (!answered)
        finish({{}, "org.freedesktop.DBus.Error.Failed", "the service ended the call without an answer"});
}

void BusReply::State::finish(BusResult result) {
    // Only a weak pointer is held. If the loop has gone, the answer is dropped; otherwise
    // answerCall runs on the bus thread, the only thread that touches pendingCalls.
    auto owner = loop.lock();
    if (!owner) return;
    // The task runs only while the loop lives (stop() joins the thread before anything goes).
    owner->post([raw = owner.get(), id = id, result = std::move(result)] { raw->answerCall(id, result); });
}

void BusReply::answer(Array values) const {
    {
        // The flag is set under the mutex, so of concurrent answer and fail calls across copies
        // only the first sends anything; finish runs outside the lock.
        std::lock_guard lock(state_->mutex);
        if (state_->answered) return;
        state_->answered = true;
    }
    state_->finish({std::move(values), {}, {}});
}

void BusReply::fail(const std::string& errorName, const std::string& message) const {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->answered) return;
        state_->answered = true;
    }
    state_->finish({{}, errorName, message});
}

}  // namespace kelvane::platform::dbus
