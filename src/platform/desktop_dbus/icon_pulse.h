#pragma once
// The pulse of the tray icon where the tray draws the pixels we send: while a drive is low the
// warning icon fades in and out over the plain one, frame by frame, as an opacity animation
// would (from 0.1 to 0.9 and back, easing in and out). Trays that draw icons by name show the
// attention icon instead and animate it their own way, or not at all.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "platform/desktop_dbus/bus_types.h"

namespace kelvane::platform::desktop_dbus {

// The opacity `seconds` after the animation began: eased from `fromOpacity` to `toOpacity`
// over `durationSeconds`, then back when it autoreverses, repeating.
double pulseOpacity(const PulseAnimation& pulse, double seconds);

// `over` drawn at `opacity` on top of `under`, pixel by pixel, for every size both have
// (ARGB32 in network byte order, straight alpha).
std::vector<IconPixmap> blendPixmaps(const std::vector<IconPixmap>& under,
                                     const std::vector<IconPixmap>& over, double opacity);

// Calls `frame` with the current opacity every `interval` between start() and stop(), on a
// thread of its own that sleeps while nothing pulses.
class IconPulse {
  public:
    using Frame = std::function<void(double opacity)>;
    IconPulse(PulseAnimation pulse, std::chrono::milliseconds interval, Frame frame);
    ~IconPulse();
    IconPulse(const IconPulse&) = delete;
    IconPulse& operator=(const IconPulse&) = delete;

    void start();  // begins at the animation's start; harmless while pulsing
    void stop();   // once it returns no frame comes any more; harmless when still

  private:
    void run();

    const PulseAnimation pulse_;
    const std::chrono::milliseconds interval_;
    const Frame frame_;
    std::mutex mutex_;  // held while a frame is made, so stop() waits for it
    std::condition_variable wake_;
    bool pulsing_ = false, ending_ = false;
    std::chrono::steady_clock::time_point began_;
    std::thread thread_;
};

}  // namespace kelvane::platform::desktop_dbus
