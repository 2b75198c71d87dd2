// The Linux world's report tools: collectors run within limits and wrapped into documents the
// report's merge can join, and the e-mail offer through xdg-email.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "../apps/run_program.h"
#include "foundation/dispatch/dispatch.h"
#include "platform/linux/agent_journal.h"
#include "platform/linux/limited_process.h"
#include "platform/linux/linux_profiler.h"
#include "platform/linux/profile_document.h"
#include "platform/linux/xdg_email.h"

namespace kelvane::platform::linux_ {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TempFolder {
    // The path is derived from the process id, so every TempFolder in one run shares it; the tests
    // use them one after another, and each destructor removes the folder.
    fs::path path = fs::temp_directory_path() / ("kelvane-report-tools-" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// Whether the text is well-formed XML, as a real parser sees it.
bool wellFormed(const std::string& text, const fs::path& scratch) {
    // Writes the text to scratch and has Python's minidom parse it; exit status 0 means it parsed,
    // so the test needs /usr/bin/python3.
    std::ofstream(scratch, std::ios::binary) << text;
    return testing::runProgram({"/usr/bin/python3", "-c",
                                "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])", scratch})
               .exitStatus == 0;
}

LimitedRunOptions within(std::chrono::milliseconds limit, const std::atomic<bool>* cancelled = nullptr) {
    LimitedRunOptions options;
    // The deadline is fixed when within() is called, so build the options right before the run; a
    // null cancelled pointer means the run can't be cancelled.
    options.deadline = std::chrono::steady_clock::now() + limit;
    options.cancelled = cancelled;
    return options;
}

TEST(ProfileDocumentTest, AnyOutputIsEscapedIntoCharacterDataXmlCanCarry) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d"},
        {"</string></dict>\n</array>", "&lt;/string&gt;&lt;/dict&gt;\n&lt;/array&gt;"},
        {"tab\tline\nreturn\r", "tab\tline\nreturn&#13;"},
        {std::string("nul\0bell\a", 9),
         "nul\xEF\xBF\xBD"
         "bell\xEF\xBF\xBD"},
        {"caf\xC3\xA9 caf\xE9", "caf\xC3\xA9 caf\xEF\xBF\xBD"},    // UTF-8 stays, a Latin-1 byte does not
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
    };
    // Markup characters become entities and a carriage return becomes &#13;, while tab and newline
    // pass through unchanged.
    for (const auto& c : cases) EXPECT_EQ(xmlEscaped(c.in), c.out) << c.in;
}

TEST(ProfileDocumentTest, HostileOutputStillMakesAWellFormedDocumentWithTheMergesFrame) {
    TempFolder temp;
    // The first output tries to close a CDATA section and the plist, declare an entity, use it,
    // and adds a control byte; all of it must end up as character data inside the fixed frame.
    const auto document = profileDocument(
        "BlockDevices",
        {{"lsblk --json -O", 0, "]]></string></plist>\n<!DOCTYPE x [<!ENTITY a 'b'>]>&a;\x01", false},
         {"/etc/os-release", std::nullopt, "", true}});
    EXPECT_TRUE(wellFormed(document, temp.path / "doc.xml")) << document;
    EXPECT_TRUE(
        document.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist>\n"
                             "<plist version=\"1.0\">\n<array>\n\t<dict>\n"));
    EXPECT_TRUE(document.ends_with("\t</dict>\n</array>\n</plist>\n"));
}

TEST(LimitedProcessTest, OutputAndStatusOfAProgramThatEnds) {
    // Output holds stdout followed by stderr in the order they were written, and the exit status
    // is passed through.
    const auto run = runLimited({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, within(10s));
    EXPECT_EQ(run.end, LimitedRun::End::Exited);
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.output, "out\nerr\n");
    EXPECT_EQ(runLimited({"/nonexistent/program"}, within(10s)).end, LimitedRun::End::CouldNotStart);
}

// The run's whole process group ends, a child it started included; nothing else is signalled.
TEST(LimitedProcessTest, TimeOutAndCancelEndTheRunAndWhatItStarted) {
    TempFolder temp;
    const auto childPid = temp.path / "child";
    // The shell starts sleep 60 in the background, writes its pid to the file and waits, so the
    // run can only end early if its child is also killed.
    const std::vector<std::string> parentAndChild{"/bin/sh", "-c",
                                                  "sleep 60 & echo $! > " + childPid.string() + "; wait"};
    const auto childGone = [&] {
        std::ifstream in(childPid);
        pid_t pid = 0;
        in >> pid;
        // Polls kill(pid, 0) up to 200 times 10 ms (about 2 s) while the child still exists; it
        // reports gone only if a pid was actually read and the process has disappeared.
        for (int i = 0; i < 200 && pid > 0 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
        return pid > 0 && ::kill(pid, 0) != 0;
    };
    testing::StartedProgram bystander = testing::startProgram({"/bin/sleep", "60"});

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runLimited(parentAndChild, within(500ms)).end, LimitedRun::End::TimedOut);
    // Ending well under the child's 60 seconds shows that the 500 ms deadline stopped the run.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(childGone());

    std::atomic<bool> cancelled{false};
    auto run =
        std::async(std::launch::async, [&] { return runLimited(parentAndChild, within(60s, &cancelled)); });
    // The cancel flag is raised from this thread while runLimited waits inside the async task,
    // long before its 60 s deadline.
    std::this_thread::sleep_for(300ms);
    cancelled = true;
    EXPECT_EQ(run.get().end, LimitedRun::End::Cancelled);
    EXPECT_TRUE(childGone());

    // The bystander runs the same program in a different process group; it must survive, showing
    // that the runs were ended by group and not by program name.
    EXPECT_EQ(::kill(bystander.pid, 0), 0) << "another process of the same program is left alone";
    ::kill(bystander.pid, SIGTERM);
    testing::finishProgram(bystander, 5s);
}

TEST(LinuxProfilerTest, ListsItsDataTypesAndDescribesEachAsOneDocument) {
    TempFolder temp;
    // Both program paths are nonexistent, yet listing and these three descriptions must still
    // succeed with exit status 0.
    LinuxProfiler profiler("/nonexistent/kelvane", "/nonexistent/kelvane-probe");
    const auto listing = profiler.listDataTypes();
    EXPECT_EQ(listing.exitStatus, 0);
    EXPECT_TRUE(listing.output.starts_with("Available data types:\nOperatingSystem\nBlockDevices\n"));
    EXPECT_TRUE(listing.output.ends_with("KelvaneDrives\nKelvaneSmartAnswers\n"));

    std::atomic<bool> cancelled{false};
    for (const auto* type : {"OperatingSystem", "Mounts", "KelvaneDrives"}) {
        std::string document;
        int reads = 0;
        EXPECT_EQ(profiler.describe(
                      type, 60, [&](std::string_view chunk) { document += chunk, ++reads; }, cancelled),
                  0);
        EXPECT_GE(reads, 1);
        EXPECT_NE(document.find(std::string("<string>") + type + "</string>"), std::string::npos);
        EXPECT_TRUE(wellFormed(document, temp.path / "type.xml")) << type;
    }
    EXPECT_NE(profiler.describe(
                  "NoSuchType", 60, [](std::string_view) {}, cancelled),
              0);
    // With cancellation already requested, describe must fail without passing the sink a single
    // chunk.
    cancelled = true;
    EXPECT_NE(profiler.describe(
                  "BlockDevices", 60, [](std::string_view) { ADD_FAILURE(); }, cancelled),
              0);
}

// Every disk asked for its raw answers, one program run each; a disk that cannot be read says so
// in its own section and the data type is still described.
TEST(LinuxProfilerTest, SmartAnswersOfEveryDiskWithOneLineForADiskThatCannotBeRead) {
    TempFolder temp;
    // A fake /sys/block with two SCSI disks, one NVMe namespace and a loop device; the profiler is
    // pointed at it as its third argument.
    for (const char* disk : {"sda", "nvme0n1", "sdb", "loop0"})
        fs::create_directories(temp.path / "sys/block" / disk);
    const auto probe = temp.path / "kelvane-probe";
    // The fake probe fails on stderr for sdb and otherwise echoes its first two arguments; the
    // first turns out to be "answers".
    std::ofstream(probe)
        << "#!/bin/sh\n"
           "if [ \"$2\" = sdb ]; then echo 'kelvane-probe: sdb has no SMART interface' >&2; exit 1; fi\n"
           "echo \"$1 of $2: 0a 1b\"\n";
    // owner_all replaces the mode, making the script executable by its owner.
    fs::permissions(probe, fs::perms::owner_all);
    LinuxProfiler profiler("/nonexistent/kelvane", probe, temp.path / "sys");
    std::atomic<bool> cancelled{false};
    std::string document;
    EXPECT_EQ(profiler.describe(
                  "KelvaneSmartAnswers", 60, [&](std::string_view chunk) { document += chunk; }, cancelled),
              0);
    EXPECT_NE(document.find("answers of sda: 0a 1b"), std::string::npos) << document;
    EXPECT_NE(document.find("answers of nvme0n1: 0a 1b"), std::string::npos) << document;
    EXPECT_NE(document.find("kelvane-probe: sdb has no SMART interface"), std::string::npos) << document;
    EXPECT_EQ(document.find("loop0"), std::string::npos) << "a loop device is no drive";
    EXPECT_TRUE(wellFormed(document, temp.path / "answers.xml"));
}

// The agent's journal goes into the report as journalctl gave it, its complaint included when
// the user has no journal; without journalctl there is no file.
TEST(AgentJournalTest, TheAgentUnitsJournalIsSavedAsJournalctlPrintsIt) {
    TempFolder temp;
    const auto journalctl = temp.path / "journalctl";
    // The fake journalctl echoes its arguments, complains on stderr and exits 1, so the saved file
    // shows both the arguments passed and the complaint, and saving must succeed despite the
    // nonzero exit.
    std::ofstream(journalctl) << "#!/bin/sh\necho \"$@\"\necho 'No journal files were found.' >&2\nexit 1\n";
    fs::permissions(journalctl, fs::perms::owner_all);
    AgentJournal journal(journalctl);
    const auto file = temp.path / journal.fileName();
    ASSERT_TRUE(journal.saveTo(file));
    std::ifstream in(file);
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(saved.find("--user --unit kelvane-agent.service --boot"), std::string::npos) << saved;
    EXPECT_NE(saved.find("No journal files were found."), std::string::npos) << saved;

    // With no program at that path, saveTo returns false and creates no file.
    EXPECT_FALSE(AgentJournal(temp.path / "missing").saveTo(temp.path / "none"));
    EXPECT_FALSE(fs::exists(temp.path / "none"));
}

TEST(LinuxProfilerTest, KernelMessagesAreCutToTheStorageLines) {
    // Only the usb line is dropped; the ata, nvme and block-layer error lines are kept.
    EXPECT_EQ(storageLines("[    1.0] ata1: SATA link up 6.0 Gbps\n[    1.1] usb 1-1: new device\n"
                           "[    2.0] nvme nvme0: 8/0/0 default/read/poll queues\n"
                           "[    3.0] blk_update_request: I/O error, dev sda, sector 2048\n"),
              "[    1.0] ata1: SATA link up 6.0 Gbps\n[    2.0] nvme nvme0: 8/0/0 default/read/poll queues\n"
              "[    3.0] blk_update_request: I/O error, dev sda, sector 2048\n");
}

TEST(XdgEmailTest, OffersTheMessageToTheProgramWithEveryAddressAfterTo) {
    TempFolder temp;
    const auto program = temp.path / "xdg-email", arguments = temp.path / "arguments";
    // The fake xdg-email writes each argument on its own line into the arguments file, so the
    // expected text below is the exact argument list.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                           << arguments.string() << "\n";
    fs::permissions(program, fs::perms::owner_all);
    dispatch::Dispatcher dispatcher;
    XdgEmailComposer email(dispatcher.makeSerialQueue("email"), program);
    // The address starts with '-', so the expected order places it after --to, where it can't be
    // read as an option.
    const EmailMessage message{
        {"-support@example.org"}, "Kelvane report", "Body\n\nThanks", temp.path / "r.zip"};
    // canCompose requires both the attachment file and the program to exist.
    EXPECT_FALSE(email.canCompose(message)) << "nothing to attach yet";
    std::ofstream(temp.path / "r.zip") << "zip";
    ASSERT_TRUE(email.canCompose(message));
    EXPECT_FALSE(XdgEmailComposer(dispatcher.mainQueue(), temp.path / "missing").canCompose(message));

    std::promise<std::pair<bool, std::string>> answer;
    // compose runs on the serial queue and reports through the callback; the promise carries the
    // result back to this thread, with 20 s allowed.
    email.compose(message, [&](bool shared, const std::string& error) { answer.set_value({shared, error}); });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(future.get(), (std::pair<bool, std::string>{true, ""}));
    std::ifstream in(arguments);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "--utf8\n--subject\nKelvane report\n--body\nBody\n\nThanks\n--attach\n" +
                       (temp.path / "r.zip").string() + "\n--to\n-support@example.org\n");
    // Stops the dispatcher's queues before the temporary folder and composer go away.
    dispatcher.shutdown();
}

}  // namespace
}  // namespace kelvane::platform::linux_
