/*
 * Computes a pulse's eased opacity at a given time, blends two pixmap sets at that opacity, and
 * runs a thread that reports the opacity every interval. start() and stop() flip pulsing_ under
 * mutex_. run() waits on wake_ until pulsing, calls frame_ with the lock held, then sleeps for the
 * interval unless stopped. The destructor sets ending_ and joins.
 */
#include "platform/desktop_dbus/icon_pulse.h"

#include <algorithm>
#include <cmath>

namespace kelvane::platform::desktop_dbus {

namespace {

// The ease-in-ease-out timing curve: the cubic Bézier through (0,0), (0.42,0), (0.58,1), (1,1),
// as progress y for time x (found by bisection: x grows with t).
double easeInEaseOut(double x) {
    auto bezier = [](double t, double p1, double p2) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    double low = 0, high = 1;
    // Forty halvings narrow t to within 2^-40 of the curve's parameter for x.
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (bezier(mid, 0.42, 0.58) < x ? low : high) = mid;
    }
    // The curve is symmetric: x = 0.5 gives t = 0.5 and progress 0.5.
    return bezier((low + high) / 2, 0.0, 1.0);
}

std::uint8_t mix(std::uint8_t under, std::uint8_t over, double weight) {
    return static_cast<std::uint8_t>(std::lround(under + (over - under) * weight));
}

}  // namespace

double pulseOpacity(const PulseAnimation& pulse, double seconds) {
    // A duration of zero or less is treated as one second.
    const double duration = pulse.durationSeconds > 0 ? pulse.durationSeconds : 1;
    const double cycle = pulse.autoreverses ? 2 * duration : duration;
    double at = std::max(seconds, 0.0);
    if (pulse.repeatsForever)
        at = std::fmod(at, cycle);
    else
        at = std::min(at, cycle);
    double progress = std::min(at, duration) / duration;
    // Example: duration 1 s, autoreversing and repeating, at 3.5 s. The cycle is 2, so at = 1.5,
    // and progress becomes 1 − 0.5 = 0.5 on the way back. A non-repeating pulse clamps to the
    // cycle's end, which is progress 0 when it autoreverses.
    if (pulse.autoreverses && at > duration) progress = 1 - (at - duration) / duration;
    return pulse.fromOpacity + (pulse.toOpacity - pulse.fromOpacity) * easeInEaseOut(progress);
}

std::vector<IconPixmap> blendPixmaps(const std::vector<IconPixmap>& under,
                                     const std::vector<IconPixmap>& over, double opacity) {
    std::vector<IconPixmap> frames;
    for (const auto& top : over)
        for (const auto& bottom : under) {
            const auto width = top.get<0>(), height = top.get<1>();
            const auto& topPixels = top.get<2>();
            const auto& bottomPixels = bottom.get<2>();
            if (bottom.get<0>() != width || bottom.get<1>() != height ||
                bottomPixels.size() != topPixels.size())
                continue;
            std::vector<std::uint8_t> pixels(topPixels.size());
            // Byte 0 of each group of four is alpha, because ARGB32 in network order puts it
            // first.
            for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
                // "over" with straight alpha: the top's weight is its alpha times the opacity.
                const double a = topPixels[i] / 255.0 * opacity, b = bottomPixels[i] / 255.0;
                const double alpha = a + b * (1 - a);
                pixels[i] = static_cast<std::uint8_t>(std::lround(alpha * 255));
                // Example: an opaque top at opacity 0.45 over an opaque bottom gives alpha 1 and
                // colour weight 0.45.
                const double weight = alpha > 0 ? a / alpha : 0;
                for (std::size_t c = 1; c < 4; ++c)
                    pixels[i + c] = mix(bottomPixels[i + c], topPixels[i + c], weight);
            }
            frames.emplace_back(width, height, std::move(pixels));
        }
    return frames;
}

IconPulse::IconPulse(PulseAnimation pulse, std::chrono::milliseconds interval, Frame frame)
    : pulse_(pulse), interval_(interval), frame_(std::move(frame)) {}

IconPulse::~IconPulse() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void IconPulse::start() {
    std::lock_guard lock(mutex_);
    if (pulsing_) return;
    pulsing_ = true;
    began_ = std::chrono::steady_clock::now();
    // The thread is made on the first start only and survives later stops; each start resets
    // began_.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_all();
}

void IconPulse::stop() {
    std::lock_guard lock(mutex_);
    pulsing_ = false;
    wake_.notify_all();
}

void IconPulse::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pulsing_ || ending_; });
        if (ending_) return;
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - began_;
        frame_(pulseOpacity(pulse_, since.count()));
        // Ends early on stop or ending, otherwise after the interval. frame_ therefore must not
        // call start() or stop(), which take this same mutex.
        wake_.wait_for(lock, interval_, [this] { return !pulsing_ || ending_; });
    }
}

}  // namespace kelvane::platform::desktop_dbus
