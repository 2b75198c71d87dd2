// A connection served by its bus thread: calls, answers from other threads, errors the caller
// sees instead of hangs, no-reply calls and signals.

#include <unistd.h>

#include <future>
#include <thread>

#include "bus_test_support.h"

namespace kelvane::platform::dbus {
namespace {

using namespace std::chrono_literals;

// The service exports org.example.Test1 with a "Changed" signal carrying one string, plus five
// methods. Each method shows one way a handler answers or fails.
struct BusConnectionTest : testing::TwoConnections {
    // A promise can be set only once, so Note may be called at most once per test.
    std::promise<Array> received;  // what a no-reply call or signal brought
    std::vector<std::thread> workers;
    BusConnection::Id object = 0;

    void SetUp() override {
        BusInterface test{"org.example.Test1", {}, {{"Changed", "s", {"what"}}}};
        auto method = [&](std::string name, std::string in, std::string out,
                          std::function<void(BusCall, BusReply)> handler) {
            test.methods.push_back(
                {std::move(name), std::move(in), {}, std::move(out), {}, std::move(handler)});
        };
        // Later answers from a new worker thread after the handler has returned, using copies of
        // the call and the reply.
        method("Later", "s", "s", [this](BusCall call, BusReply reply) {
            workers.emplace_back(
                [call, reply] { reply.answer({Value("later: " + call.arguments[0].stringOr())}); });
        });
        // An exception thrown by a handler reaches the caller as Failed.
        method("Throws", "", "s", [](BusCall, BusReply) { throw std::runtime_error("the handler broke"); });
        // Dropping the reply without answering also ends in Failed, not a hang.
        method("Forgets", "", "s", [](BusCall, BusReply) {});
        method("Silent", "", "s", [this](BusCall, BusReply reply) {
            // The worker keeps the reply for one second without answering, longer than the 100 ms
            // timeout used against Silent.
            workers.emplace_back([reply] { std::this_thread::sleep_for(1s); });  // answers after the timeout
        });
        method("Note", "s", "", [this](BusCall call, BusReply reply) {
            received.set_value(call.arguments);
            reply.answer({});
        });
        // The id is kept so signals can be emitted from this object.
        object = service->exportObject("/org/example/Test", {test});
    }
    // Handlers add workers on the service's bus thread; once the service has ended no handler
    // runs any more, and the workers may be joined.
    void TearDown() override {
        // The service goes first so that no handler can add a worker while the workers are joined.
        service.reset();
        for (auto& w : workers) w.join();
    }
};

TEST_F(BusConnectionTest, AnAnswerMayComeLaterFromAnotherThread) {
    auto result = call("Later", {Value("abc")});
    ASSERT_TRUE(result.ok()) << result.errorMessage;
    EXPECT_EQ(result.values, Array{Value("later: abc")});
}

TEST_F(BusConnectionTest, EveryFailureReachesTheCallerAsADBusError) {
    struct Case {
        const char* method;
        Array arguments;
        const char* error;
    } cases[] = {
        {"Later", {Value::u32(7)}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Later", {}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"NoSuchMethod", {}, "org.freedesktop.DBus.Error.UnknownMethod"},
        {"Throws", {}, "org.freedesktop.DBus.Error.Failed"},
        {"Forgets", {}, "org.freedesktop.DBus.Error.Failed"},
    };
    for (const auto& c : cases) {
        auto result = call(c.method, c.arguments);
        EXPECT_EQ(result.errorName, c.error) << c.method;
    }
    // After every failure the connection still serves calls.
    EXPECT_EQ(call("Later", {Value("still here")}).values, Array{Value("later: still here")});
}

TEST_F(BusConnectionTest, CallsEndAtTheirTimeoutOrAtOnceWhenNobodyIsThere) {
    auto slow = caller->callAndWait(at(), "Silent", {}, 100ms);
    EXPECT_EQ(slow.errorName, "org.freedesktop.DBus.Error.NoReply");
    // A bus name with no owner fails at once with ServiceUnknown, without waiting out the 5 s.
    auto nobody = caller->callAndWait({"org.example.Nobody", "/org/example/Test", "org.example.Test1"},
                                      "Later", {Value("x")}, 5s);
    EXPECT_EQ(nobody.errorName, "org.freedesktop.DBus.Error.ServiceUnknown");
}

TEST_F(BusConnectionTest, NoReplyCallsAndSignalsArrive) {
    // send expects no reply, so its arrival is seen only through the promise that Note sets.
    caller->send(at(), "Note", {Value("sent")});
    auto note = received.get_future();
    ASSERT_EQ(note.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(note.get(), Array{Value("sent")});

    std::promise<BusCall> heard;
    // The subscription matches by sender, path and interface, so only this service's signal is
    // heard.
    auto subscription = caller->subscribe({service->uniqueName(), "/org/example/Test", "org.example.Test1"},
                                          "Changed", [&](BusCall signal) { heard.set_value(signal); });
    service->emitSignal(object, "org.example.Test1", "Changed", {Value("drives")});
    auto signal = heard.get_future();
    ASSERT_EQ(signal.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(signal.get().arguments, Array{Value("drives")});
    caller->unsubscribe(subscription);
}

TEST_F(BusConnectionTest, TheBusNamesACallersProcess) {
    EXPECT_EQ(service->processIdOf(caller->uniqueName()), ::getpid());
    // An unknown unique name gives no process id.
    EXPECT_FALSE(service->processIdOf(":1.999999"));
}

TEST_F(BusConnectionTest, AWellKnownNameHasOneOwner) {
    service->requestName("org.example.Owned");
    // The name is already owned by the service, so a second request from another connection
    // throws.
    EXPECT_THROW(caller->requestName("org.example.Owned"), BusError);
}

}  // namespace
}  // namespace kelvane::platform::dbus
