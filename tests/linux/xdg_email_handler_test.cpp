// The report's e-mail offer through the real xdg-email, as on a desktop without a known desktop
// environment: a private XDG configuration names our recording program as the mailto handler,
// and what reaches it is the report's subject, body and archive.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "agent/diagnostic_report.h"
#include "foundation/dispatch/dispatch.h"
#include "platform/linux/xdg_email.h"

namespace kelvane::platform::linux_ {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kXdgEmail = "/usr/bin/xdg-email";

// Sets environment variables for the test's life and puts the old values back.
class EnvironmentChange {
  public:
    explicit EnvironmentChange(std::map<std::string, std::optional<std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* old = ::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    ~EnvironmentChange() {
        for (const auto& [name, value] : saved_) set(name, value);
    }

  private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// A private desktop: XDG folders under `root`, our recorder the default mailto handler.
struct RecordingMailDesktop {
    fs::path root = fs::temp_directory_path() / ("kelvane-mail-desktop-" + std::to_string(::getpid()));
    fs::path recorded = root / "mailto-uri";

    RecordingMailDesktop() {
        fs::create_directories(root / "config");
        fs::create_directories(root / "data/applications");
        std::ofstream(root / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/mailto=kelvane-recording-mail.desktop\n";
        const auto recorder = root / "recording-mail";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << recorded.string() << "'\n";
        fs::permissions(recorder, fs::perms::owner_all);
        std::ofstream(root / "data/applications/kelvane-recording-mail.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recording mail\nExec=" << recorder.string()
            << " %u\nMimeType=x-scheme-handler/mailto;\n";
    }
    ~RecordingMailDesktop() { fs::remove_all(root); }

    // The desktop's environment: a display (without one xdg-open offers only text browsers), no
    // known desktop environment, and nothing of this machine's own XDG setup.
    std::map<std::string, std::optional<std::string>> environment() const {
        return {{"HOME", root.string()},
                {"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_CONFIG_DIRS", (root / "config").string()},
                {"XDG_DATA_HOME", (root / "data").string()},
                {"XDG_DATA_DIRS", (root / "data").string()},
                {"XDG_CURRENT_DESKTOP", "X-Generic"},
                {"WAYLAND_DISPLAY", "kelvane-test"},
                {"DISPLAY", std::nullopt},
                {"BROWSER", std::nullopt},
                {"KDE_FULL_SESSION", std::nullopt},
                {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
                {"DESKTOP_SESSION", std::nullopt}};
    }
};

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Text as a mailto address carries it: CR LF line breaks, none at the end.
std::string asMailtoText(std::string text) {
    while (text.ends_with('\n')) text.pop_back();
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The fields of a "mailto:?name=value&…" address, decoded; repeated names joined by ",".
std::map<std::string, std::string> mailtoFields(const std::string& uri) {
    std::map<std::string, std::string> fields;
    const auto query = uri.find('?');
    if (!uri.starts_with("mailto:") || query == std::string::npos) return fields;
    std::size_t at = query + 1;
    while (at <= uri.size()) {
        auto end = uri.find('&', at);
        if (end == std::string::npos) end = uri.size();
        const auto pair = uri.substr(at, end - at);
        const auto equals = pair.find('=');
        if (equals != std::string::npos) {
            auto& field = fields[pair.substr(0, equals)];
            field += (field.empty() ? "" : ",") + percentDecoded(pair.substr(equals + 1));
        }
        at = end + 1;
    }
    return fields;
}

TEST(XdgEmailHandlerTest, TheDesktopsMailHandlerGetsTheReportsSubjectBodyAndArchive) {
    ASSERT_EQ(::access(kXdgEmail, X_OK), 0) << "xdg-email (package xdg-utils) is needed";
    RecordingMailDesktop desktop;
    EnvironmentChange environment(desktop.environment());
    const auto archive = desktop.root / "Kelvane Report & more.zip";
    std::ofstream(archive) << "zip";
    const auto message = agent::reportEmail("support@example.org", archive);

    dispatch::Dispatcher dispatcher;
    XdgEmailComposer email(dispatcher.makeSerialQueue("email"));
    ASSERT_TRUE(email.canCompose(message));
    std::promise<std::pair<bool, std::string>> answer;
    email.compose(message, [&](bool shared, const std::string& error) { answer.set_value({shared, error}); });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(future.get(), (std::pair<bool, std::string>{true, ""}));
    dispatcher.shutdown();

    std::ifstream in(desktop.recorded);
    const std::string uri((std::istreambuf_iterator<char>(in)), {});
    const auto fields = mailtoFields(uri);
    EXPECT_EQ(fields.count("to") ? fields.at("to") : "", "support@example.org") << uri;
    EXPECT_EQ(fields.count("subject") ? fields.at("subject") : "", "Kelvane report") << uri;
    // A mailto address carries line breaks as CR LF and xdg-email drops the final ones.
    EXPECT_EQ(asMailtoText(message.body), fields.count("body") ? fields.at("body") : "") << uri;
    EXPECT_EQ(fields.count("attach") ? fields.at("attach") : "", archive.string()) << uri;
}

}  // namespace
}  // namespace kelvane::platform::linux_
